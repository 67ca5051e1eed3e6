#include "login/Uuencode.h"

#include <QByteArray>

namespace {

constexpr int kMaxLineBytes = 63;

char sixBits(int v)
{
    // A zero is written as '`' rather than a space, so the line never holds blanks that an
    // editor or a reader of the settings file might strip.
    return v == 0 ? '`' : char(32 + v);
}

// The six-bit value of a line character; -1 for a character no uuencoder writes.
int valueOf(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 32 || u > 96)
        return -1;
    return (u - 32) & 0x3F;
}

} // namespace

QString UuencodeLine(const QString& text)
{
    if (text.isEmpty())
        return {};
    QByteArray bytes;
    const int count = std::min<int>(int(text.size()), kMaxLineBytes);
    bytes.reserve(count + 2);
    for (int i = 0; i < count; ++i) {
        const char16_t u = text.at(i).unicode();
        bytes.append(u <= 0xFF ? char(u) : '?');
    }
    QString line;
    line.reserve(1 + (count + 2) / 3 * 4);
    line.append(QLatin1Char(sixBits(count)));
    bytes.append(2, '\0');   // fills the last group of three
    for (int i = 0; i < count; i += 3) {
        const auto b0 = uchar(bytes[i]), b1 = uchar(bytes[i + 1]), b2 = uchar(bytes[i + 2]);
        line.append(QLatin1Char(sixBits(b0 >> 2)));
        line.append(QLatin1Char(sixBits(((b0 & 0x03) << 4) | (b1 >> 4))));
        line.append(QLatin1Char(sixBits(((b1 & 0x0F) << 2) | (b2 >> 6))));
        line.append(QLatin1Char(sixBits(b2 & 0x3F)));
    }
    return line;
}

std::optional<QString> UudecodeLine(const QString& line)
{
    if (line.isEmpty())
        return QString();
    const int count = valueOf(line.at(0));
    if (count < 0 || count > kMaxLineBytes)
        return std::nullopt;
    const int groups = (count + 2) / 3;
    if (line.size() < 1 + groups * 4)
        return std::nullopt;
    QString text;
    text.reserve(groups * 3);
    for (int g = 0; g < groups; ++g) {
        int v[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = valueOf(line.at(1 + g * 4 + k));
            if (v[k] < 0)
                return std::nullopt;
        }
        const uchar bytes[3] = {uchar((v[0] << 2) | (v[1] >> 4)), uchar(((v[1] & 0x0F) << 4) | (v[2] >> 2)),
                                uchar(((v[2] & 0x03) << 6) | v[3])};
        for (uchar b : bytes)
            text.append(QChar(char16_t(b)));
    }
    text.truncate(count);
    return text;
}
