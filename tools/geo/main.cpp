// ridewatch-geo FROM TO: converts points read from standard input, one "X Y" a line,
// from one coordinate system to another and writes "X Y" a line to standard output.
// FROM and TO are ELLIPSOID:SYSTEM. Degrees are written with 10 decimals, metres with 4.
// A blank line is copied as a blank line, so output line N always answers input line N.

#include "geo/DecimalReader.h"
#include "geo/FixedDecimal.h"
#include "geo/GeoConv.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kProgram = "ridewatch-geo";

struct CoordSystem {
    GeoEllips ellips;
    GeoSystem system;
};

void PrintUsage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: %s FROM TO\n"
                 "  FROM, TO  ELLIPSOID:SYSTEM\n"
                 "  ELLIPSOID bessel | wgs84\n"
                 "  SYSTEM    geographic | tmwest | tmmid | tmeast | katec | utm52 | utm51\n"
                 "Reads one point a line from standard input, \"X Y\" separated by white space:\n"
                 "longitude and latitude in degrees, or easting and northing in metres.\n"
                 "Writes the converted point, \"X Y\", one a line.\n",
                 kProgram);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    }
    return true;
}

std::optional<CoordSystem> ParseCoordSystem(std::string_view text)
{
    static constexpr struct { std::string_view name; GeoEllips value; } ellipsoids[] = {
        {"bessel", GEO_BESSEL1984}, {"wgs84", GEO_WGS84}};
    static constexpr struct { std::string_view name; GeoSystem value; } systems[] = {
        {"geographic", GEO_GEOGRAPHIC}, {"tmwest", GEO_TMWEST}, {"tmmid", GEO_TMMID},
        {"tmeast", GEO_TMEAST},         {"katec", GEO_KATEC},   {"utm52", GEO_UTM52},
        {"utm51", GEO_UTM51}};

    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view ellipsName = text.substr(0, colon);
    const std::string_view systemName = text.substr(colon + 1);

    std::optional<GeoEllips> ellips;
    for (const auto& e : ellipsoids) {
        if (EqualsIgnoringCase(ellipsName, e.name))
            ellips = e.value;
    }
    std::optional<GeoSystem> system;
    for (const auto& s : systems) {
        if (EqualsIgnoringCase(systemName, s.name))
            system = s.value;
    }
    if (!ellips || !system)
        return std::nullopt;
    return CoordSystem{*ellips, *system};
}

inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

inline const char* SkipBlanks(const char* p, const char* end)
{
    while (p != end && IsBlank(*p))
        ++p;
    return p;
}

// Reads one finite decimal number at p; nullptr when there is none. DecimalFromChars reads
// what std::from_chars (general) reads, only faster on the tool's usual numbers.
inline const char* ParseNumber(const char* p, const char* end, double& value)
{
    if (p != end && *p == '+' && p + 1 != end && *(p + 1) != '-')
        ++p;
    const auto [next, ec] = DecimalFromChars(p, end, value);
    if (ec != std::errc() || !std::isfinite(value))
        return nullptr;
    return next;
}

enum class LineKind { Point, Blank, Invalid };

// A line holds exactly two numbers with white space between them and around them.
LineKind ParseLine(const char* p, const char* end, double& x, double& y)
{
    p = SkipBlanks(p, end);
    if (p == end)
        return LineKind::Blank;
    p = ParseNumber(p, end, x);
    if (!p || p == end || !IsBlank(*p))
        return LineKind::Invalid;
    p = SkipBlanks(p, end);
    p = ParseNumber(p, end, y);
    if (!p)
        return LineKind::Invalid;
    return SkipBlanks(p, end) == end ? LineKind::Point : LineKind::Invalid;
}

// Collects the output and hands it to stdout in large blocks.
class OutputBuffer {
public:
    OutputBuffer() { m_buffer.resize(kCapacity); }

    // FixedToChars writes what std::to_chars (fixed, precision) writes, only faster.
    void AppendPoint(double x, double y, int precision)
    {
        if (kCapacity - m_used < kMaxLine)
            Flush();
        char* p = m_buffer.data() + m_used;
        char* const end = m_buffer.data() + kCapacity;
        p = FixedToChars(p, end, x, precision).ptr;
        *p++ = ' ';
        p = FixedToChars(p, end, y, precision).ptr;
        *p++ = '\n';
        m_used = static_cast<std::size_t>(p - m_buffer.data());
    }

    void AppendNewline()
    {
        if (m_used == kCapacity)
            Flush();
        m_buffer[m_used++] = '\n';
    }

    void Flush()
    {
        if (m_used && std::fwrite(m_buffer.data(), 1, m_used, stdout) != m_used)
            m_failed = true;
        m_used = 0;
    }

    // Flushes what is left; false when any of the output could not be written.
    bool Finish()
    {
        Flush();
        if (std::fflush(stdout) != 0)
            m_failed = true;
        return !m_failed;
    }

private:
    static constexpr std::size_t kCapacity = 1 << 16;
    // The longest a line can get: two doubles in fixed notation (up to 309 integer digits,
    // sign, point and decimals each), a space and a newline.
    static constexpr std::size_t kMaxLine = 2 * 330 + 2;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
    bool m_failed = false;
};

int Fail(OutputBuffer& out, long long lineNumber, const char* what)
{
    // The lines before the failing one were converted correctly: let them out first.
    out.Finish();
    std::fprintf(stderr, "%s: line %lld: %s\n", kProgram, lineNumber, what);
    return 1;
}

int Run(const TGeoConv& conv, int precision)
{
    OutputBuffer out;
    std::vector<char> in(1 << 16);
    std::size_t pending = 0; // bytes of an unfinished line kept at the front of `in`
    long long lineNumber = 0;
    bool atEnd = false;

    while (!atEnd) {
        if (pending == in.size())
            in.resize(in.size() * 2); // a line longer than the buffer
        const std::size_t got = std::fread(in.data() + pending, 1, in.size() - pending, stdin);
        if (got == 0) {
            if (std::ferror(stdin))
                return Fail(out, lineNumber + 1, "cannot read standard input");
            atEnd = true;
        }
        const char* const data = in.data();
        const char* const end = data + pending + got;
        const char* lineStart = data;
        for (;;) {
            const char* newline = static_cast<const char*>(
                std::memchr(lineStart, '\n', static_cast<std::size_t>(end - lineStart)));
            if (!newline) {
                // At the end of the input, a last line without a newline still counts.
                if (!atEnd || lineStart == end)
                    break;
                newline = end;
            }
            ++lineNumber;
            double x, y;
            switch (ParseLine(lineStart, newline, x, y)) {
            case LineKind::Blank:
                out.AppendNewline();
                break;
            case LineKind::Invalid:
                return Fail(out, lineNumber, "expected two numbers \"X Y\"");
            case LineKind::Point:
                try {
                    conv.Conv(x, y, x, y);
                } catch (const GeoConvergenceError& e) {
                    return Fail(out, lineNumber, e.what());
                }
                out.AppendPoint(x, y, precision);
                break;
            }
            if (newline == end) {
                lineStart = end;
                break;
            }
            lineStart = newline + 1;
        }
        pending = static_cast<std::size_t>(end - lineStart);
        std::memmove(in.data(), lineStart, pending);
    }

    if (!out.Finish()) {
        std::fprintf(stderr, "%s: cannot write standard output\n", kProgram);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintUsage(stdout);
        return 0;
    }
    if (argc != 3) {
        PrintUsage(stderr);
        return 2;
    }
    const std::optional<CoordSystem> from = ParseCoordSystem(argv[1]);
    const std::optional<CoordSystem> to = ParseCoordSystem(argv[2]);
    if (!from || !to) {
        std::fprintf(stderr, "%s: unknown coordinate system \"%s\"\n", kProgram, !from ? argv[1] : argv[2]);
        PrintUsage(stderr);
        return 2;
    }

    const TGeoConv conv(from->ellips, from->system, to->ellips, to->system);
    return Run(conv, to->system == GEO_GEOGRAPHIC ? 10 : 4);
}
