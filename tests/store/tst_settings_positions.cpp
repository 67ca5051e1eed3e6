// The map centre and the saved positions: reading with defaults and the zero rule, IniWrite
// beside the login's keys, storing a position at once, and the settings file's name in any case.

#include "store/Dmf.h"
#include "store/IniFile.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// "Minx" .. "Maxy" for the centre, "SAVEMAPn.KEY" for a slot value.
qint32 Field(const Tdmf& dmf, const QString& name)
{
    // The centre's names are in mixed case and the slots' in upper case, so "Minx" and
    // "SAVEMAP1.MINX" cannot be confused. A misspelt name is not reported: it falls through to the
    // slot lookup and ends at MAXY.
    if (name == QLatin1String("Minx")) return dmf.Minx;
    if (name == QLatin1String("Miny")) return dmf.Miny;
    if (name == QLatin1String("Maxx")) return dmf.Maxx;
    if (name == QLatin1String("Maxy")) return dmf.Maxy;
    const SavedPosition& slot = dmf.SaveMapArray[name.mid(7, 1).toInt()];
    const QString key = name.mid(9);
    if (key == QLatin1String("MINX")) return slot.MINX;
    if (key == QLatin1String("MINY")) return slot.MINY;
    if (key == QLatin1String("MAXX")) return slot.MAXX;
    return slot.MAXY;
}

// The values hold a comma, a semicolon, a quote and a backslash, which an INI writer with quoting
// or escaping rules would alter. Tests compare this text byte for byte at the start of the file,
// so it must stay first in whatever they write.
const QByteArray kLoginSection = "[ON]\r\nC_I=#86)C\r\nC_P2=a,b;\"c\\d\r\nC_P=\r\n\r\n";

}  // namespace

// Every case works in a temporary folder of its own, so no settings file is carried from one to
// the next. Where the stored result matters, the file is read again through IniFile, as raw bytes
// or by a second Tdmf, because the first module's members would look right even if nothing had
// reached the disk.
class TestSettingsPositions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultsWithoutFile()
    {
        QTemporaryDir dir;
        Tdmf dmf(dir.path());
        dmf.IniRead();
        QCOMPARE(dmf.Minx, 314885);
        QCOMPARE(dmf.Miny, 548917);
        QCOMPARE(dmf.Maxx, 316885);
        QCOMPARE(dmf.Maxy, 550917);
        // Slots are numbered from 1 to 5. Index 0 of the array exists but has no section in the
        // file. An unset slot has the same defaults as the centre, a square of 2000 units: 314885
        // to 316885 and 548917 to 550917.
        for (int n = 1; n <= 5; ++n) {
            const SavedPosition& slot = dmf.SaveMapArray[n];
            QCOMPARE(slot.MINX, 314885);
            QCOMPARE(slot.MINY, 548917);
            QCOMPARE(slot.MAXX, 316885);
            QCOMPARE(slot.MAXY, 550917);
        }
        // Reading must not create the file as a side effect; it appears only when something is
        // stored.
        QVERIFY(!QFile::exists(dmf.iniPath()));
    }

    void reading_data()
    {
        // Qt Test stores a plain string literal in a row as QString, so the text columns are
        // declared QString, while the file content is wrapped in QByteArray explicitly. A mismatch
        // between column and value type stops the test.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("expected");
        QTest::newRow("centre value read") << QByteArray("[MAP]\nMINX=320000\n") << "Minx" << 320000;
        // For the centre 0 counts as unset, and each of the four values is judged alone: with
        // MINX=320000 and MAXY=0 only Maxy goes back to its default, 550917. Negative values are
        // kept, and they matter later because they stop IniWrite.
        QTest::newRow("centre 0 gets its default") << QByteArray("[MAP]\nMINX=0\n") << "Minx" << 314885;
        QTest::newRow("other centre 0 on its own") << QByteArray("[MAP]\nMINX=320000\nMAXY=0\n") << "Maxy" << 550917;
        QTest::newRow("centre negative stays") << QByteArray("[MAP]\nMINX=-5\n") << "Minx" << -5;
        // The zero rule belongs to the centre alone; a slot keeps a 0 that was read from the file.
        QTest::newRow("slot 0 stays 0") << QByteArray("[SAVEMAP2]\nMAXX=0\n") << "SAVEMAP2.MAXX" << 0;
        QTest::newRow("slot negative stays") << QByteArray("[SAVEMAP5]\nMINY=-7\n") << "SAVEMAP5.MINY" << -7;
        QTest::newRow("slot value read") << QByteArray("[SAVEMAP3]\nMAXY=551000\n") << "SAVEMAP3.MAXY" << 551000;
        QTest::newRow("letters give the default") << QByteArray("[MAP]\nMINY=abc\n") << "Miny" << 548917;
        QTest::newRow("decimal gives the default") << QByteArray("[MAP]\nMAXX=316885.5\n") << "Maxx" << 316885;
        // 4294967296 is 2 to the power of 32. Cut down to 32 bits it would become 0, which a slot
        // would keep, so the expected 314885 shows that the number is refused and not wrapped.
        QTest::newRow("beyond 32 bits gives the default") << QByteArray("[SAVEMAP1]\nMINX=4294967296\n") << "SAVEMAP1.MINX" << 314885;
        QTest::newRow("empty gives the default") << QByteArray("[SAVEMAP4]\nMAXX=\n") << "SAVEMAP4.MAXX" << 316885;
        // This row also covers blanks around the equals sign and CRLF line ends; the other rows
        // use bare LF.
        QTest::newRow("names in any case") << QByteArray("[map]\r\nmaxx = 317000\r\n") << "Maxx" << 317000;
        QTest::newRow("key of another section ignored") << QByteArray("[SAVEMAP1]\nMINX=1\n") << "Minx" << 314885;
    }
    void reading()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, field);
        QFETCH(int, expected);
        QTemporaryDir dir;
        WriteAll(dir.filePath(QStringLiteral("ridewatch.ini")), content);
        Tdmf dmf(dir.path());
        dmf.IniRead();
        QCOMPARE(Field(dmf, field), expected);
    }

    void iniWriteKeepsLoginKeys()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("ridewatch.ini"));
        WriteAll(file, kLoginSection + "[MAP]\r\nMINX=1\r\n");
        Tdmf dmf(dir.path());
        dmf.IniRead();
        // Four different numbers make swapped fields visible: MAXY must come out as 4 and, after
        // reading back, MAXX as 3.
        dmf.SaveMapArray[4] = SavedPosition{1, 2, 3, 4};
        // All four centre values are positive here, which IniWrite requires before it writes
        // anything.
        dmf.Minx = dmf.Maxx = 318000;
        dmf.Miny = dmf.Maxy = 551000;
        dmf.IniWrite();

        const QByteArray bytes = ReadAll(file);
        // The raw bytes are compared as well as the parsed values, since parsing alone would not
        // notice changed line ends, reordered keys or a lost blank line.
        QVERIFY2(bytes.startsWith(kLoginSection), bytes.constData());
        const IniFile ini = IniFile::load(file);
        QCOMPARE(ini.value(QStringLiteral("ON"), QStringLiteral("C_I")), QStringLiteral("#86)C"));
        QCOMPARE(ini.value(QStringLiteral("ON"), QStringLiteral("C_P2")), QStringLiteral("a,b;\"c\\d"));
        QCOMPARE(ini.value(QStringLiteral("MAP"), QStringLiteral("MINX")), QStringLiteral("318000"));
        QCOMPARE(ini.value(QStringLiteral("MAP"), QStringLiteral("MINY")), QStringLiteral("551000"));
        QCOMPARE(ini.value(QStringLiteral("MAP"), QStringLiteral("MAXX")), QStringLiteral("318000"));
        QCOMPARE(ini.value(QStringLiteral("MAP"), QStringLiteral("MAXY")), QStringLiteral("551000"));
        QCOMPARE(ini.value(QStringLiteral("SAVEMAP4"), QStringLiteral("MAXY")), QStringLiteral("4"));
        // IniWrite stores all five slots with all four keys, including the slots that were neither
        // in the file nor changed.
        for (int n = 1; n <= 5; ++n) {
            const QString section = QStringLiteral("SAVEMAP%1").arg(n);
            for (const char* key : {"MINX", "MINY", "MAXX", "MAXY"})
                QVERIFY2(ini.contains(section, QLatin1String(key)), qPrintable(section + QLatin1Char('.') + QLatin1String(key)));
        }

        // Read back by a new data module, the file gives the same values.
        Tdmf again(dir.path());
        again.IniRead();
        QCOMPARE(again.Minx, 318000);
        QCOMPARE(again.Maxy, 551000);
        QCOMPARE(again.SaveMapArray[4].MAXX, 3);
        QCOMPARE(again.SaveMapArray[1].MAXX, 316885);
    }

    void iniWriteNothingWithoutPositiveCentre_data()
    {
        QTest::addColumn<QByteArray>("content");
        // One negative value is enough to block the write, though the other three centre values
        // are positive defaults. A 0 in the file could not serve here, as reading replaces it with
        // the default.
        QTest::newRow("MINX -5 read from the file") << QByteArray("[MAP]\r\nMINX=-5\r\n");
        QTest::newRow("MAXY -1 read from the file") << QByteArray("[ON]\r\nC_I=x\r\n[MAP]\r\nMAXY=-1\r\n");
    }
    void iniWriteNothingWithoutPositiveCentre()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("ridewatch.ini"));
        WriteAll(file, content);
        Tdmf dmf(dir.path());
        dmf.IniRead();
        // The changed slot gives IniWrite something to save, so an unchanged file shows that the
        // centre check covers the slots too and not just the MAP section.
        dmf.SaveMapArray[1] = SavedPosition{9, 9, 9, 9};
        dmf.IniWrite();
        QCOMPARE(ReadAll(file), content);
    }

    void storeSavedPosition_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("stored");
        // Slots 1 and 5 are the ends of the valid range, and 0, 6 and -1 lie just outside it. A
        // refused number returns false and must change neither the array nor the file.
        QTest::newRow("slot 3") << 3 << true;
        QTest::newRow("slot 1") << 1 << true;
        QTest::newRow("slot 5") << 5 << true;
        QTest::newRow("number 0") << 0 << false;
        QTest::newRow("number 6") << 6 << false;
        QTest::newRow("number -1") << -1 << false;
    }
    void storeSavedPosition()
    {
        QFETCH(int, n);
        QFETCH(bool, stored);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("ridewatch.ini"));
        // The negative centre makes IniWrite refuse, so whatever reaches the file must come from
        // StoreSavedPosition itself.
        const QByteArray before = kLoginSection + "[MAP]\r\nMINX=-5\r\n";
        WriteAll(file, before);
        Tdmf dmf(dir.path());
        dmf.IniRead();
        const auto slotsBefore = dmf.SaveMapArray;

        // A saved position is a single point: 318123 goes into both MINX and MAXX, and 551456 into
        // both MINY and MAXY.
        QCOMPARE(dmf.StoreSavedPosition(n, 318123, 551456), stored);

        QCOMPARE(dmf.Minx, -5);
        // The loop starts at 0 so that a call with number 0 is also seen to leave the unused
        // element alone.
        for (int i = 0; i <= 5; ++i) {
            const SavedPosition& slot = dmf.SaveMapArray[i];
            if (stored && i == n) {
                QCOMPARE(slot.MINX, 318123);
                QCOMPARE(slot.MINY, 551456);
                QCOMPARE(slot.MAXX, 318123);
                QCOMPARE(slot.MAXY, 551456);
            } else {
                QCOMPARE(slot.MINX, slotsBefore[i].MINX);
                QCOMPARE(slot.MAXY, slotsBefore[i].MAXY);
            }
        }
        if (!stored) {
            QCOMPARE(ReadAll(file), before);
            return;
        }
        // On disk at once, even though the centre (-5) keeps IniWrite from writing anything;
        // only that slot's section is added.
        const QByteArray slot = QStringLiteral("[SAVEMAP%1]\r\nMINX=318123\r\nMINY=551456\r\nMAXX=318123\r\nMAXY=551456\r\n").arg(n).toUtf8();
        QCOMPARE(ReadAll(file), before + slot);
        Tdmf next(dir.path());
        next.IniRead();
        QCOMPARE(next.SaveMapArray[n].MAXX, 318123);
        QCOMPARE(next.SaveMapArray[n].MAXY, 551456);
    }

    void settingsFileName_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList{} << "ridewatch.ini";
        QTest::newRow("RIDEWATCH.Ini") << QStringList{"RIDEWATCH.Ini"} << "RIDEWATCH.Ini";
        QTest::newRow("RIDEWATCH.INI") << QStringList{"RIDEWATCH.INI", "other.ini"} << "RIDEWATCH.INI";
        // These names differ only in case, so the row needs a file system that tells them apart;
        // elsewhere they would be one file.
        QTest::newRow("exact name preferred") << QStringList{"RIDEWATCH.INI", "ridewatch.ini", "RideWatch.ini"} << "ridewatch.ini";
        // Upper-case letters sort before lower-case ones, so "RIDEWATCH.INI" precedes
        // "RideWatch.ini" at the second letter. The files are created in the opposite order, which
        // shows that creation order does not decide.
        QTest::newRow("first in sorted order") << QStringList{"RideWatch.ini", "RIDEWATCH.INI"} << "RIDEWATCH.INI";
        // The whole name has to match apart from case. With no match the result is the lower-case
        // name, although no such file exists yet.
        QTest::newRow("similar names ignored") << QStringList{"ridewatch.ini.bak", "xridewatch.ini"} << "ridewatch.ini";
    }
    void settingsFileName()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        for (const QString& name : present)
            WriteAll(dir.filePath(name), "[MAP]\r\nMINX=320000\r\n");
        QCOMPARE(FindSettingsFile(dir.path()), dir.filePath(expected));
    }

    void readsAndWritesTheFileInAnyCase()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("RIDEWATCH.Ini"));
        WriteAll(file, kLoginSection + "[MAP]\r\nMINX=320000\r\n");
        Tdmf dmf(dir.path());
        dmf.IniRead();
        QCOMPARE(dmf.Minx, 320000);
        QVERIFY(dmf.StoreSavedPosition(2, 1, 2));
        // The centre is positive in this file, so IniWrite really writes. Both ways of storing
        // must go to the file that was found, and the folder listing below would show a second,
        // lower-case file if either did not.
        dmf.IniWrite();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"RIDEWATCH.Ini"});
        QCOMPARE(IniFile::load(file).value(QStringLiteral("SAVEMAP2"), QStringLiteral("MAXY")), QStringLiteral("2"));
        QVERIFY(ReadAll(file).startsWith(kLoginSection));
    }
};

// No GUI application is needed. The moc file is included after the class because a Q_OBJECT class
// defined in a .cpp file needs its generated code in the same unit.
QTEST_GUILESS_MAIN(TestSettingsPositions)
#include "tst_settings_positions.moc"
