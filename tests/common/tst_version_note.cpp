// FileVersionText on the built monitor, on small hand-made ELF files and on damaged ones.

#include "common/Dialogs.h"
#include "tests/common/ProjectVersion.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>

namespace {

// What to damage in a hand-made ELF file.
enum class Damage {
    // The file is left intact, and its version must be read.
    None,
    BigEndian,
    NameOffsetPastTable,
    SectionPastEnd,
    NoteDescPastSection,
    WrongNoteName,
    // The file stays valid: a foreign note stands before the wanted one, and a reader has to step
    // over it.
    OtherNoteFirst,
    NoSectionTable,
    HugeSectionCount,
};

// Writes the lowest width bytes of value in little-endian order, so 0x5257 in 4 bytes becomes 57
// 52 00 00. The array grows with zeros when the field lies past its end, so an offset equal to the
// size appends.
void Put(QByteArray& bytes, qsizetype offset, std::uint64_t value, int width)
{
    if (bytes.size() < offset + width)
        bytes.resize(offset + width, '\0');
    for (int i = 0; i < width; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xff);
}

// Builds one ELF note: name length, description length and type, then the name and the description
// words. The lengths leave out the padding. With the 10-byte name, the header and name end at 22,
// the description starts at 24, and two words bring the note to 32 bytes.
QByteArray Note(const QByteArray& name, std::uint32_t type, const QList<std::uint32_t>& words)
{
    QByteArray note;
    Put(note, 0, std::uint32_t(name.size()), 4);
    Put(note, 4, std::uint32_t(words.size() * 4), 4);
    Put(note, 8, type, 4);
    note.append(name);
    while (note.size() % 4)
        note.append('\0');
    for (std::uint32_t word : words)
        Put(note, note.size(), word, 4);
    return note;
}

// A minimal ELF file: a null section, the section-name table and the version note section,
// the section table at the end, as a linker lays it out.
QByteArray MakeElf(bool wide, Damage damage)
{
    // The length is given so that the closing zero byte is part of the name, as ELF notes count
    // it.
    const QByteArray noteName("ridewatch\0", 10);
    QByteArray notes;
    if (damage == Damage::OtherNoteFirst)
        notes += Note(QByteArray("GNU\0", 4), 3, {0xdeadbeef, 0x12345678});
    // Each word holds two version numbers, the higher half first, which makes these two read as
    // 1.2.3.4.
    notes += Note(damage == Damage::WrongNoteName ? QByteArray("ridewatcx\0", 10) : noteName, 0x5257,
                  {0x00010002, 0x00030004});
    // Overwrites the description length of the first note with 4000, far more than the 32 bytes
    // the section holds.
    if (damage == Damage::NoteDescPastSection)
        Put(notes, 4, 4000, 4);
    // The first name and its zero byte take 10 bytes, so the note section's name starts at offset
    // 10, the value its table entry uses.
    const QByteArray names(".shstrtab\0.note.ridewatch.version\0", 34);

    const int header = wide ? 64 : 52;
    const int entry = wide ? 64 : 40;
    const int word = wide ? 8 : 4;
    QByteArray elf(header, '\0');
    elf[0] = 0x7f;
    elf[1] = 'E';
    elf[2] = 'L';
    elf[3] = 'F';
    elf[4] = char(wide ? 2 : 1);
    // Only the byte-order mark changes; Put() goes on writing little-endian fields.
    elf[5] = char(damage == Damage::BigEndian ? 2 : 1);
    elf[6] = 1;
    const qsizetype namesAt = elf.size();
    elf += names;
    const qsizetype notesAt = elf.size();
    elf += notes;
    while (elf.size() % 8)
        elf.append('\0');
    const qsizetype tableAt = elf.size();

    struct Entry {
        std::uint64_t name, type, offset, size;
    };
    const Entry sections[3] = {
        {0, 0, 0, 0},
        {1, 3, std::uint64_t(namesAt), std::uint64_t(names.size())},
        {damage == Damage::NameOffsetPastTable ? 5000u : 10u, 7,
         damage == Damage::SectionPastEnd ? 1u << 30 : std::uint64_t(notesAt), std::uint64_t(notes.size())},
    };
    for (int i = 0; i < 3; ++i) {
        const qsizetype base = tableAt + i * entry;
        Put(elf, base, sections[i].name, 4);
        Put(elf, base + 4, sections[i].type, 4);
        // The name and type take 8 bytes, and flags and address one word each, so the file offset
        // is at 24 in a 64-bit entry and at 16 in a 32-bit one. The size follows it.
        Put(elf, base + 8 + 2 * word, sections[i].offset, word);
        Put(elf, base + 8 + 3 * word, sections[i].size, word);
        // Touching the last byte of the entry makes the array grow to its full length. Without
        // this the last entry would end after its size field and the table would be cut short.
        Put(elf, base + entry - 1, 0, 1);
    }
    const qsizetype fields = wide ? 0x3a : 0x2e;
    Put(elf, wide ? 0x28 : 0x20, damage == Damage::NoSectionTable ? 0 : std::uint64_t(tableAt), word);
    Put(elf, fields, std::uint64_t(entry), 2);
    // The count claims 65534 entries where three exist, so the table would run past the end of the
    // file.
    Put(elf, fields + 2, damage == Damage::HugeSectionCount ? 0xfffe : 3, 2);
    Put(elf, fields + 4, 1, 2);
    return elf;
}

QString Monitor()
{
    return qEnvironmentVariable("RIDEWATCH_BIN_DIR") + QStringLiteral("/ridewatch");
}

} // namespace

class TestVersionNote : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void builtMonitor();
    void handMade_data();
    void handMade();
    void notAVersionedFile_data();
    void notAVersionedFile();

private:
    QString write(const QString& name, const QByteArray& bytes);

    QTemporaryDir folder_;
    QByteArray monitor_;
};

// Runs before the other slots, and a failure here skips them. notAVersionedFile_data() relies on
// monitor_ being filled when it cuts pieces from it.
void TestVersionNote::initTestCase()
{
    QVERIFY(folder_.isValid());
    QFile file(Monitor());
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(Monitor()));
    monitor_ = file.readAll();
}

// Returns an empty path if the file cannot be opened or is not written in full. An existing file
// is replaced, so handMade() can use one name for all its rows.
QString TestVersionNote::write(const QString& name, const QByteArray& bytes)
{
    const QString path = folder_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

void TestVersionNote::builtMonitor()
{
    const QString expected = ProjectVersion();
    QVERIFY(!expected.isEmpty());
    QCOMPARE(FileVersionText(Monitor()), expected);
}

void TestVersionNote::handMade_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("damage");
    QTest::addColumn<QString>("expected");
    const QString version = QStringLiteral("1.2.3.4");
    for (bool wide : {true, false}) {
        const char* bits = wide ? "64-bit" : "32-bit";
        auto row = [&](const char* what, Damage damage, const QString& expected) {
            QTest::addRow("%s, %s", bits, what) << wide << int(damage) << expected;
        };
        row("sound", Damage::None, version);
        row("after another note", Damage::OtherNoteFirst, version);
        row("big-endian", Damage::BigEndian, QString());
        row("section name offset past the name table", Damage::NameOffsetPastTable, QString());
        row("note section past the end", Damage::SectionPastEnd, QString());
        row("note description past its section", Damage::NoteDescPastSection, QString());
        row("other note name", Damage::WrongNoteName, QString());
        row("no section table", Damage::NoSectionTable, QString());
        row("section count past the end", Damage::HugeSectionCount, QString());
    }
}

void TestVersionNote::handMade()
{
    QFETCH(bool, wide);
    QFETCH(int, damage);
    QFETCH(QString, expected);
    const QString path = write(QStringLiteral("made.elf"), MakeElf(wide, Damage(damage)));
    QVERIFY(!path.isEmpty());
    QCOMPARE(FileVersionText(path), expected);
}

void TestVersionNote::notAVersionedFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing file") << folder_.filePath(QStringLiteral("missing"));
    QTest::newRow("folder") << folder_.path();
    QTest::newRow("empty file") << write(QStringLiteral("empty"), QByteArray());
    QTest::newRow("text file") << qEnvironmentVariable("RIDEWATCH_SOURCE_DIR") + QStringLiteral("/CMakeLists.txt");
    QTest::newRow("first 64 bytes") << write(QStringLiteral("head"), monitor_.first(64));
    // The header is whole but points to a section table that went with the second half.
    QTest::newRow("first half") << write(QStringLiteral("half"), monitor_.first(monitor_.size() / 2));
    QTest::newRow("ELF without the note") << QStringLiteral("/bin/true");
    QByteArray farTable = monitor_;
    // Replaces the section table offset of a 64-bit header. The value is 256 below 2^63, so adding
    // the size of only four 64-byte entries overflows a signed 64-bit sum.
    Put(farTable, 0x28, 0x7fffffffffffff00ull, 8);
    QTest::newRow("section table far past the end") << write(QStringLiteral("far"), farTable);
}

void TestVersionNote::notAVersionedFile()
{
    QFETCH(QString, path);
    // An empty path means write() failed. Without this check the row would pass for the wrong
    // reason, since an empty result is what it expects.
    QVERIFY(!path.isEmpty());
    QCOMPARE(FileVersionText(path), QString());
}

QTEST_GUILESS_MAIN(TestVersionNote)
#include "tst_version_note.moc"
