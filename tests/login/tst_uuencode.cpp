// The uuencoded form of the remembered ID: vectors, the 63-byte line, characters above
// U+00FF, and lines that do not decode.

#include "login/Uuencode.h"

#include <QTest>

class TestUuencode : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void encode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("decoded");  // what reading the line back gives

        QTest::newRow("abc") << "abc" << "#86)C" << "abc";
        QTest::newRow("empty") << "" << "" << "";
        // One byte: the group is filled up with zero bytes, written as '`'.
        QTest::newRow("one byte") << "a" << "!80``" << "a";
        QTest::newRow("two bytes") << "ab" << "\"86(`" << "ab";
        QTest::newRow("zero byte") << QString(QChar(0)) << "!````" << QString(QChar(0));
        QTest::newRow("latin-1 top") << QString(QChar(0xFF)) << "!_P``" << QString(QChar(0xFF));
        // Hangul has no byte of its own: each such character is kept as '?'.
        QTest::newRow("above U+00FF") << QStringLiteral("a가b") << "#83]B" << "a?b";
        const QString sixtyThree(63, QLatin1Char('x'));
        QTest::newRow("63 chars") << sixtyThree << QString() << sixtyThree;
        QTest::newRow("64 chars cut to 63") << QString(64, QLatin1Char('x')) << QString() << sixtyThree;
    }
    void encode()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        QFETCH(QString, decoded);
        const QString encoded = UuencodeLine(text);
        if (!line.isEmpty() || text.isEmpty())
            QCOMPARE(encoded, line);
        QVERIFY(!encoded.contains(QLatin1Char(' ')));
        QVERIFY(!encoded.contains(QLatin1Char('\n')));
        const auto back = UudecodeLine(encoded);
        QVERIFY(back.has_value());
        QCOMPARE(*back, decoded);
    }

    void longLine()
    {
        // 63 bytes: count '_' then 21 groups of four characters.
        const QString encoded = UuencodeLine(QString(100, QLatin1Char('x')));
        QCOMPARE(encoded.size(), 1 + 21 * 4);
        QCOMPARE(encoded.at(0), QLatin1Char('_'));
    }

    void undecodable_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("character below space") << "#86)\tC";
        QTest::newRow("lower-case letters") << "#86)c";
        QTest::newRow("too short for count") << "#86)";
        QTest::newRow("count beyond a line") << "~abc";
        QTest::newRow("hangul") << QStringLiteral("#가나다라");
    }
    void undecodable()
    {
        QFETCH(QString, line);
        QVERIFY(!UudecodeLine(line).has_value());
    }

    void spaceReadsAsZero()
    {
        // Older encoders wrote 0 as a space rather than '`'.
        const auto text = UudecodeLine(QStringLiteral("!80  "));
        QVERIFY(text.has_value());
        QCOMPARE(*text, QStringLiteral("a"));
    }
};

QTEST_GUILESS_MAIN(TestUuencode)
#include "tst_uuencode.moc"
