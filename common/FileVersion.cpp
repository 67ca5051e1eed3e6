// Reads the version note that every executable of the project carries (section
// ".note.ridewatch.version", note name "ridewatch", two little-endian words
// major<<16|minor and release<<16|build) straight from the file, without running it.
// The file may be anything, so every offset and size is checked against the file's length.

#include "common/Dialogs.h"

#include <QFile>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view kSectionName = ".note.ridewatch.version";
// The length is spelled out because a note stores its name with the terminating zero and counts it
// in the name size; a view built without it would stop at nine characters and miss such a note.
constexpr std::string_view kNoteName{"ridewatch\0", 10};
constexpr std::uint32_t kNoteType = 0x5257;
constexpr std::uint32_t kSectionNoBits = 8;  // SHT_NOBITS: no bytes in the file

// A bounds-checked little-endian view of the file's bytes.
class Bytes {
public:
    // Borrows the bytes: the mapping or array behind data must outlive the view and its copies.
    Bytes(const uchar* data, std::uint64_t size) : data_(data), size_(size) {}

    bool has(std::uint64_t offset, std::uint64_t length) const
    {
        // Subtracting after the first test avoids offset + length, which could wrap for 64-bit
        // values taken from the file. With size_ 100, offset 96 and length 8, it compares 8 with 4
        // and refuses.
        return offset <= size_ && length <= size_ - offset;
    }

    std::optional<std::uint64_t> read(std::uint64_t offset, int width) const
    {
        if (!has(offset, std::uint64_t(width)))
            return std::nullopt;
        std::uint64_t value = 0;
        // Starts at the highest byte, so the bytes 34 12 come out as 0x1234 whatever the host's
        // byte order.
        for (int i = width - 1; i >= 0; --i)
            value = value << 8 | data_[offset + std::uint64_t(i)];
        return value;
    }

    // Does no check of its own; callers must have tested the range with has().
    const uchar* at(std::uint64_t offset) const { return data_ + offset; }

private:
    const uchar* data_;
    std::uint64_t size_;
};

// Header fields widened to 64 bits, so both ELF classes share the code that follows. The name is
// an offset into the name table, and offset and size are still unchecked against the file.
struct Section {
    std::uint64_t name = 0;
    std::uint64_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t link = 0;
};

struct Layout {
    bool wide = false;  // 64-bit ELF
    std::uint64_t table = 0;
    std::uint64_t entrySize = 0;
    std::uint64_t count = 0;
    std::uint64_t namesIndex = 0;
};

std::optional<Section> ReadSection(const Bytes& file, const Layout& layout, std::uint64_t index)
{
    if (index >= layout.count)
        return std::nullopt;
    const std::uint64_t base = layout.table + index * layout.entrySize;
    const int word = layout.wide ? 8 : 4;
    // sh_name, sh_type, sh_flags, sh_addr, sh_offset, sh_size, sh_link
    const auto name = file.read(base, 4);
    const auto type = file.read(base + 4, 4);
    // Flags and address, one word each, lie between type and offset, which puts the offset at byte
    // 16 of a 32-bit header and byte 24 of a 64-bit one.
    const auto offset = file.read(base + 8 + 2 * word, word);
    const auto size = file.read(base + 8 + 3 * word, word);
    const auto link = file.read(base + 8 + 4 * word, 4);
    if (!name || !type || !offset || !size || !link)
        return std::nullopt;
    return Section{*name, *type, *offset, *size, *link};
}

std::optional<Layout> ReadLayout(const Bytes& file)
{
    if (!file.has(0, 16) || std::memcmp(file.at(0), "\x7f" "ELF", 4) != 0)
        return std::nullopt;
    const uchar elfClass = *file.at(4);
    if (*file.at(5) != 1 || (elfClass != 1 && elfClass != 2))  // little-endian, 32 or 64 bit
        return std::nullopt;
    Layout layout;
    layout.wide = elfClass == 2;
    const auto table = layout.wide ? file.read(0x28, 8) : file.read(0x20, 4);
    const std::uint64_t fields = layout.wide ? 0x3a : 0x2e;
    const auto entrySize = file.read(fields, 2);
    const auto count = file.read(fields + 2, 2);
    const auto namesIndex = file.read(fields + 4, 2);
    if (!table || !entrySize || !count || !namesIndex)
        return std::nullopt;
    layout.table = *table;
    layout.entrySize = *entrySize;
    layout.count = *count;
    layout.namesIndex = *namesIndex;
    // Section headers take 40 or 64 bytes in the two classes, so a smaller step would make entries
    // overlap. A table offset of 0 means there is no section table.
    if (layout.table == 0 || layout.entrySize < (layout.wide ? 64u : 40u))
        return std::nullopt;
    // Files with very many sections keep the real count and name-table index in section 0.
    if (layout.count == 0 || layout.namesIndex == 0xffff) {
        // ReadSection refuses any index not below count, so a copy with count 1 lets it read entry
        // 0 while the real count may still be 0.
        Layout first = layout;
        first.count = 1;
        const auto zero = ReadSection(file, first, 0);
        if (!zero)
            return std::nullopt;
        if (layout.count == 0)
            layout.count = zero->size;
        if (layout.namesIndex == 0xffff)
            layout.namesIndex = zero->link;
    }
    // The cap is tested first to keep the product within 64 bits: 2^32 entries of at most 65535
    // bytes stay below 2^48.
    if (layout.count > (std::uint64_t(1) << 32) || !file.has(layout.table, layout.count * layout.entrySize))
        return std::nullopt;
    return layout;
}

bool NameIs(const Bytes& file, const Section& names, std::uint64_t nameOffset)
{
    if (nameOffset >= names.size)
        return false;
    const std::uint64_t available = names.size - nameOffset;
    // The extra byte is the terminator: it keeps a longer name with the same beginning from
    // matching. VersionOf has already checked the table's range, so the comparison stays inside
    // the file.
    if (available < kSectionName.size() + 1)
        return false;
    const uchar* name = file.at(names.offset + nameOffset);
    return std::memcmp(name, kSectionName.data(), kSectionName.size()) == 0 && name[kSectionName.size()] == 0;
}

// Rounds up to a multiple of four: 10 becomes 12, 8 stays 8.
std::uint64_t Padded(std::uint64_t length) { return (length + 3) & ~std::uint64_t(3); }

QString VersionFromNotes(const Bytes& file, const Section& notes)
{
    std::uint64_t pos = notes.offset;
    const std::uint64_t end = notes.offset + notes.size;
    // Each pass advances by at least the 12-byte note header, so the walk ends even when both
    // sizes are 0.
    while (pos + 12 <= end) {
        const auto nameSize = file.read(pos, 4);
        const auto descSize = file.read(pos + 4, 4);
        const auto type = file.read(pos + 8, 4);
        if (!nameSize || !descSize || !type)
            return {};
        const std::uint64_t name = pos + 12;
        const std::uint64_t desc = name + Padded(*nameSize);
        const std::uint64_t next = desc + Padded(*descSize);
        if (next > end || !file.has(name, *nameSize) || !file.has(desc, *descSize))
            return {};
        // The test for 8 descriptor bytes is what allows the two reads below to be dereferenced
        // unchecked.
        if (*type == kNoteType && *nameSize == kNoteName.size() && *descSize >= 8
            && std::memcmp(file.at(name), kNoteName.data(), kNoteName.size()) == 0) {
            const std::uint64_t high = *file.read(desc, 4);
            const std::uint64_t low = *file.read(desc + 4, 4);
            return QStringLiteral("%1.%2.%3.%4")
                .arg(high >> 16)
                .arg(high & 0xffff)
                .arg(low >> 16)
                .arg(low & 0xffff);
        }
        pos = next;
    }
    return {};
}

QString VersionOf(const Bytes& file)
{
    const auto layout = ReadLayout(file);
    if (!layout)
        return {};
    const auto names = ReadSection(file, *layout, layout->namesIndex);
    if (!names || !file.has(names->offset, names->size))
        return {};
    for (std::uint64_t i = 0; i < layout->count; ++i) {
        const auto section = ReadSection(file, *layout, i);
        if (!section)
            return {};
        if (!NameIs(file, *names, section->name))
            continue;
        if (section->type == kSectionNoBits || !file.has(section->offset, section->size))
            return {};
        // The first section with the name decides; later ones are not tried if it holds no
        // matching note.
        return VersionFromNotes(file, *section);
    }
    return {};
}

} // namespace

QString FileVersionText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    if (size <= 0)
        return {};
    // Mapped rather than read: executables built with debug information are large and
    // only a few pages of them are looked at.
    uchar* data = file.map(0, size);
    if (data) {
        const QString version = VersionOf(Bytes(data, std::uint64_t(size)));
        file.unmap(data);
        return version;
    }
    // When the file cannot be mapped, the same parsing runs over a copy in memory.
    const QByteArray bytes = file.readAll();
    return VersionOf(Bytes(reinterpret_cast<const uchar*>(bytes.constData()), std::uint64_t(bytes.size())));
}
