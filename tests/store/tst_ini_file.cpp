// The settings file codec: raw values, case-insensitive names, untouched lines kept byte for
// byte, line endings, and writes that never leave a half-written file.

#include "store/IniFile.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks IniFile by its effect on real files: a test writes bytes or starts with no file, loads,
// sets values in memory, saves, and compares the result byte for byte. The data tables carry most
// of the rules, each row naming one. Files live in a temporary folder shared by the whole run, so
// a test either overwrites its file or starts from a name not yet used. The failure test uses a
// folder of its own because it changes the permissions.
class TestIniFile : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString& name = QStringLiteral("ridewatch.ini")) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void rawValuesRoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("commas") << QStringLiteral("a,b,,c");
        QTest::newRow("double quotes") << QStringLiteral("\"quoted\"");
        QTest::newRow("single quotes") << QStringLiteral("'x'");
        QTest::newRow("semicolons") << QStringLiteral("a;b;");
        QTest::newRow("backslashes") << QStringLiteral("c:\\dir\\n\\");
        QTest::newRow("equals signs") << QStringLiteral("=a=b=");
        QTest::newRow("uuencoded id") << QStringLiteral("#86)C");
        QTest::newRow("everything") << QStringLiteral("a,b;\"c\\d'e=f#g[h]");
        QTest::newRow("Korean") << QStringLiteral("나눔고딕");
        QTest::newRow("empty") << QString();
    }
    void rawValuesRoundTrip()
    {
        QFETCH(QString, value);
        const QString file = path(QStringLiteral("roundtrip.ini"));
        // The same file serves every row. Without the removal, the exact bytes expected below
        // would depend on the row before.
        QFile::remove(file);
        IniFile ini = IniFile::load(file);
        ini.setValue(QStringLiteral("ON"), QStringLiteral("C_I"), value);
        QVERIFY(ini.save());

        // A file made from nothing gets CRLF line ends, and the value is written as plain UTF-8
        // with no quoting or escaping.
        QCOMPARE(ReadAll(file), QByteArray("[ON]\r\nC_I=") + value.toUtf8() + "\r\n");
        // Read back through a fresh load. The fallback "none" makes the empty row count: a key
        // that is there with no value must give an empty string, not the fallback.
        QCOMPARE(IniFile::load(file).value(QStringLiteral("ON"), QStringLiteral("C_I"), QStringLiteral("none")), value);
    }

    void reading_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // One file holds the awkward cases together: a key given twice, a section given twice in
        // different case, lines that are no entries, and an entry before any section. A row that
        // expects "default" says that the line must not be found.
        const QByteArray file = "top=before any section\n"
                                "[ON]\n"
                                "  C_I  =  a, b ;c  \n"
                                "C_P=x=y\n"
                                ";C_Q=commented out\n"
                                "no equals sign here\n"
                                "=no key\n"
                                "C_I=second occurrence\n"
                                "[ map ]\n"
                                "MinX=1\n"
                                "[on]\n"
                                "C_Z=in a later duplicate section\n";
        // Only the outer spaces go. The one after the comma stays, and the semicolon inside the
        // value starts no comment. It also shows that the first C_I wins over the second.
        QTest::newRow("spaces around key and value trimmed") << file << "ON" << "C_I" << "a, b ;c";
        QTest::newRow("value after the first equals sign") << file << "ON" << "C_P" << "x=y";
        QTest::newRow("section name any case") << file << "on" << "C_P" << "x=y";
        QTest::newRow("key name any case") << file << "ON" << "c_i" << "a, b ;c";
        QTest::newRow("spaces inside brackets") << file << "MAP" << "MINX" << "1";
        QTest::newRow("comment is no key") << file << "ON" << "C_Q" << "default";
        // An empty section name is no way to reach the entries above the first header.
        QTest::newRow("line before any section") << file << "" << "top" << "default";
        // C_Z stands only under the later [on]. The search ends with the first [ON], so the two
        // sections are not merged.
        QTest::newRow("first duplicate section counts") << file << "ON" << "C_Z" << "default";
        QTest::newRow("missing section") << file << "SAVEMAP1" << "MINX" << "default";
        QTest::newRow("key of another section") << file << "MAP" << "C_P" << "default";
        // The three bytes of the mark stand before the bracket; unless they are skipped, the first
        // line is no section header and MINX is not found.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[MAP]\r\nMINX=7\r\n") << "MAP" << "MINX" << "7";
        QTest::newRow("last line without line end") << QByteArray("[MAP]\nMINX=8") << "MAP" << "MINX" << "8";
    }
    void reading()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        WriteAll(path(), content);
        const IniFile ini = IniFile::load(path());
        // Distinguishes a key that is missing from a file that was not read at all, since both
        // would give the default.
        QVERIFY(ini.exists());
        QCOMPARE(ini.value(section, key, QStringLiteral("default")), expected);
    }

    void writing_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        // The two bytes in the comment are not valid UTF-8, so decoding and encoding the whole
        // file again would damage them. They must come through every save unchanged.
        const QByteArray crlf = "; settings \xB0\xA1 (not UTF-8)\r\n"
                                "[ON]\r\n"
                                "C_I=#86)C\r\n"
                                "C_P2 = a,b;\"c\\d\"  \r\n"
                                "\r\n"
                                "[map]\r\n"
                                "  MinX = 1\r\n"
                                "Extra=keep me\r\n"
                                "\r\n";
        // The entry is found in any case and keeps its spelling MinX, but its line is written
        // anew: the indent and the spaces around the equals sign go. The C_P2 line, which nobody
        // set, keeps its trailing spaces.
        QTest::newRow("replace keeps key spelling and every other line")
            << crlf << "MAP" << "MINX" << "318000"
            << QByteArray("; settings \xB0\xA1 (not UTF-8)\r\n[ON]\r\nC_I=#86)C\r\nC_P2 = a,b;\"c\\d\"  \r\n\r\n"
                          "[map]\r\nMinX=318000\r\nExtra=keep me\r\n\r\n");
        // C_P must not match C_P2, so a new line is added. It goes before the blank line that
        // closes the section, not after it.
        QTest::newRow("new key after the section's last entry")
            << crlf << "ON" << "C_P" << ""
            << QByteArray("; settings \xB0\xA1 (not UTF-8)\r\n[ON]\r\nC_I=#86)C\r\nC_P2 = a,b;\"c\\d\"  \r\nC_P=\r\n\r\n"
                          "[map]\r\n  MinX = 1\r\nExtra=keep me\r\n\r\n");
        QTest::newRow("new section at the end")
            << crlf << "SAVEMAP1" << "MAXX" << "316885"
            << crlf + "[SAVEMAP1]\r\nMAXX=316885\r\n";
        QTest::newRow("LF file stays LF")
            << QByteArray("[MAP]\nMINX=1\n") << "SAVEMAP2" << "MINY" << "5"
            << QByteArray("[MAP]\nMINX=1\n[SAVEMAP2]\nMINY=5\n");
        // The line end has to come before the new entry, or the two would run together as
        // MINX=1MINY=2. CRLF is taken from the line above.
        QTest::newRow("missing last line end added in the file's style")
            << QByteArray("[MAP]\r\nMINX=1") << "MAP" << "MINY" << "2"
            << QByteArray("[MAP]\r\nMINX=1\r\nMINY=2\r\n");
        QTest::newRow("replace keeps a missing last line end")
            << QByteArray("[MAP]\nMINX=1") << "MAP" << "minx" << "2"
            << QByteArray("[MAP]\nMINX=2");
        QTest::newRow("empty section gets its first key")
            << QByteArray("[ON]\n[MAP]\n") << "ON" << "C_I" << "x"
            << QByteArray("[ON]\nC_I=x\n[MAP]\n");
        // Each CR or LF becomes one space, so CR LF leaves two and the lone LF one. Written as it
        // is, the value would open a [MAP] section of its own.
        QTest::newRow("line break in a value adds no line")
            << QByteArray("[ON]\n") << "ON" << "C_I" << "a\r\n[MAP]\nMINX=1"
            << QByteArray("[ON]\nC_I=a  [MAP] MINX=1\n");
    }
    void writing()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        WriteAll(path(), before);
        IniFile ini = IniFile::load(path());
        ini.setValue(section, key, value);
        QVERIFY(ini.save());
        QCOMPARE(ReadAll(path()), after);
    }

    void missingFileIsCreatedOnSave()
    {
        const QString file = path(QStringLiteral("new.ini"));
        IniFile ini = IniFile::load(file);
        QVERIFY(!ini.exists());
        QCOMPARE(ini.value(QStringLiteral("ON"), QStringLiteral("C_I"), QStringLiteral("d")), QStringLiteral("d"));
        // Loading and reading a missing file must not create it; save() does that.
        QVERIFY(!QFile::exists(file));
        ini.setValue(QStringLiteral("ON"), QStringLiteral("C_I"), QString());
        ini.setValue(QStringLiteral("ON"), QStringLiteral("C_P"), QString());
        QVERIFY(ini.save());
        QVERIFY(ini.exists());
        // Setting an empty value still writes the key, and the second key joins the section made
        // for the first.
        QCOMPARE(ReadAll(file), QByteArray("[ON]\r\nC_I=\r\nC_P=\r\n"));
    }

    // A write that cannot complete must leave the old file as it was and report failure.
    void failedSaveKeepsOldFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("read-only folder") << QStringLiteral("readonly");
        QTest::newRow("no room for a temporary name beside it") << QStringLiteral("longname");
        QTest::newRow("file path is a folder") << QStringLiteral("folder");
    }
    void failedSaveKeepsOldFile()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        QString file = dir.filePath(QStringLiteral("ridewatch.ini"));
        // A name of 250 characters is allowed where names may have 255 bytes, but leaves almost no
        // room for the suffix of a temporary file.
        if (how == QLatin1String("longname"))
            file = dir.filePath(QString(250, QLatin1Char('r')));
        const QByteArray old = "[ON]\r\nC_I=#86)C\r\n";
        if (how == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ridewatch.ini")));
        } else {
            WriteAll(file, old);
        }
        IniFile ini = IniFile::load(file);
        ini.setValue(QStringLiteral("MAP"), QStringLiteral("MINX"), QStringLiteral("318000"));
        if (how == QLatin1String("readonly")) {
            // Done after the file is written and loaded. The file itself stays writable and only
            // the folder refuses new names, so a save that wrote straight into the old file would
            // succeed and fail this test.
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
            if (QFileInfo(dir.path()).isWritable()) {
                // QSKIP leaves the function, so the permissions are put back first; otherwise the
                // temporary folder might not be removable.
                QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                QSKIP("this user writes into read-only folders (root)");
            }
        }
        const bool saved = ini.save();
        // Restored before the checks for the same reason: a failing check returns at once.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!saved);
        if (how != QLatin1String("folder"))
            QCOMPARE(ReadAll(file), old);
        // Hidden files are counted too, so a temporary file left behind shows up. Only the old
        // file may remain; in the folder case the count is 0, because directories are not listed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), how == QLatin1String("folder") ? 0 : 1);
    }
};

// The codec needs no window system, so the tests run with a core application only.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_ini_file.moc"
