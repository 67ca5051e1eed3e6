// Cutting received text: fields, records, and bytes into decoded lines.

#include "link/LineFramer.h"
#include "link/WireCutting.h"

#include <QStringEncoder>
#include <QtTest>

// SplitFields and CutRecords are checked with one call per table row. LineFramer keeps bytes from
// one feed to the next, so its tests feed a single framer chunk by chunk and look at all the lines
// it gave.
class TestWireCutting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void splitFields_data();
    void splitFields();
    void cutRecords_data();
    void cutRecords();
    void framing_data();
    void framing();
    void overlongRunIsDiscardedAsItArrives();
};

void TestWireCutting::splitFields_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("fields");

    const QString bar = QStringLiteral("|");
    QTest::newRow("plain") << "a|b|c" << bar << QStringList{"a", "b", "c"};
    QTest::newRow("empty pieces dropped") << "|a||b|" << bar << QStringList{"a", "b"};
    QTest::newRow("spaces kept") << "a| |b " << bar << QStringList{"a", " ", "b "};
    // CR and LF cut like the separator, and the empty pieces between them are dropped. The space
    // before c is text and stays.
    QTest::newRow("CR LF cut and skipped") << "a\r\nb|\r\n c" << bar << QStringList{"a", "b", " c"};
    // A quote that is not closed protects the rest of the record, so the second bar does not cut.
    QTest::newRow("single quote to the end") << "a|b'c|d" << bar << QStringList{"a", "b'c|d"};
    QTest::newRow("double quotes closed") << "a|\"b|c\"|d" << bar << QStringList{"a", "\"b|c\"", "d"};
    QTest::newRow("closed quote then text") << "x'a|b'y|z" << bar << QStringList{"x'a|b'y", "z"};
    // Inside single quotes the double quote is ordinary text. The next single quote closes the
    // group, so the bar after it cuts again. The marks stay in the field.
    QTest::newRow("other mark inside stays") << "a'b\"c|d'|e" << bar << QStringList{"a'b\"c|d'", "e"};
    QTest::newRow("line breaks inside quotes") << "a'\r\nb|c" << bar << QStringList{"a'\r\nb|c"};
    QTest::newRow("empty record") << "" << bar << QStringList{};
    QTest::newRow("bars only") << "|||" << bar << QStringList{};
    // With LF as the separator a CR cuts as well, and the CR at the end adds no empty line.
    QTest::newRow("lines at LF and CR") << "a\nb\rc\r" << "\n" << QStringList{"a", "b", "c"};
    QTest::newRow("bar does not cut lines") << "a|b\r" << "\n" << QStringList{"a|b"};
    QTest::newRow("quote groups lines") << "a'b\rc" << "\n" << QStringList{"a'b\rc"};
}

void TestWireCutting::splitFields()
{
    QFETCH(QString, record);
    QFETCH(QString, separator);
    QFETCH(QStringList, fields);
    // Just the first character of the column is used, so a table row needs a separator that is not
    // empty.
    QCOMPARE(SplitFields(record, separator.at(0)), fields);
}

void TestWireCutting::cutRecords_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("header");
    QTest::addColumn<bool>("hasPayload");
    QTest::addColumn<QString>("payload");

    QTest::newRow("header and payload") << "ZM0002|x|1||314885|548917" << "ZM0002|x|1" << true << "314885|548917";
    QTest::newRow("no separator") << "ZM0002|x|1" << "ZM0002|x|1" << false << "";
    // A separator with nothing after it counts as no payload. In "a||||b" the second record is
    // just as empty, but another separator follows it, and there hasPayload is true.
    QTest::newRow("empty text after last") << "ZM0002|x|1||" << "ZM0002|x|1" << false << "";
    // The second "||" ends the payload; what follows it appears in neither part.
    QTest::newRow("third record ignored") << "CONN|a|1||a|1||extra" << "CONN|a|1" << true << "a|1";
    QTest::newRow("empty record between") << "a||||b" << "a" << true << "";
    // Separators are matched from the left: the first two bars cut, and the third belongs to the
    // payload.
    QTest::newRow("three bars") << "a|||b" << "a" << true << "|b";
    QTest::newRow("empty header") << "||x" << "" << true << "x";
}

void TestWireCutting::cutRecords()
{
    QFETCH(QString, line);
    QFETCH(QString, header);
    QFETCH(bool, hasPayload);
    QFETCH(QString, payload);
    const LineRecords r = CutRecords(line);
    QCOMPARE(r.header.toString(), header);
    QCOMPARE(r.hasPayload, hasPayload);
    QCOMPARE(r.payload.toString(), payload);
}

namespace {

QByteArray cp949(const QString& text)
{
    // CP949 is looked up by name, since it is not one of the encodings QStringConverter has built
    // in; Qt has to be built with support for it, usually through ICU. What encode returns refers
    // to the encoder, so it has to become a QByteArray here, while e still exists.
    QStringEncoder e("CP949");
    return e.encode(text);
}

} // namespace

void TestWireCutting::framing_data()
{
    // Lines come out as "1:text" (ended) or "0:text" (cut off at the limit).
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<int>("maxLineBytes");
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QStringList>("lines");

    // Three characters of three bytes each, so a cut after 4 bytes falls inside the second
    // character and one after 2 bytes inside the first.
    const QByteArray kim = QStringLiteral("김철수").toUtf8();
    QTest::newRow("utf-8 lines") << "utf-8" << 64 << QByteArrayList{"a\nb\n"} << QStringList{"1:a", "1:b"};
    QTest::newRow("utf-8 split inside a character")
        << "utf-8" << 64 << QByteArrayList{kim.left(4), kim.mid(4) + "\n"} << QStringList{"1:김철수"};
    QTest::newRow("cp949") << "cp949" << 64 << QByteArrayList{cp949(QStringLiteral("김철수|고객\n"))}
                           << QStringList{"1:김철수|고객"};
    // Two bytes per character here, so the first chunk ends after the lead byte of the second one.
    QTest::newRow("cp949 split inside a character")
        << "cp949" << 64 << QByteArrayList{cp949(QStringLiteral("김철")).left(3), cp949(QStringLiteral("김철")).mid(3) + "\n"}
        << QStringList{"1:김철"};
    // The literal is in two parts because a hex escape takes in as many hex digits as follow, and
    // a and b are hex digits.
    QTest::newRow("undecodable bytes replaced")
        << "utf-8" << 64 << QByteArrayList{"\xff\xfe" "ab\n"} << QStringList{QStringLiteral("1:\uFFFD\uFFFDab")};
    // The two bytes left of a broken character become two replacement characters. No decoder state
    // may carry over the LF, or "ok" would come out damaged.
    QTest::newRow("broken end does not reach the next line")
        << "utf-8" << 64 << QByteArrayList{kim.left(2) + "\nok\n"} << QStringList{QStringLiteral("1:\uFFFD\uFFFD"), "1:ok"};
    // The LF ends the line even right after a lead byte; it must not be taken as the second half
    // of the character.
    QTest::newRow("cp949 broken end replaced")
        << "cp949" << 64 << QByteArrayList{cp949(QStringLiteral("김철")).left(3) + "\nok\n"}
        << QStringList{QStringLiteral("1:김\uFFFD"), "1:ok"};
    QTest::newRow("CR kept for the dispatcher") << "utf-8" << 64 << QByteArrayList{"a\r\n"} << QStringList{"1:a\r"};
    QTest::newRow("empty line") << "utf-8" << 64 << QByteArrayList{"\n"} << QStringList{"1:"};
    QTest::newRow("no LF yet") << "utf-8" << 64 << QByteArrayList{"abc", "def"} << QStringList{};
    QTest::newRow("line across chunks") << "utf-8" << 64 << QByteArrayList{"ab", "c", "d\ne"} << QStringList{"1:abcd"};
    QTest::newRow("exactly the limit") << "utf-8" << 8 << QByteArrayList{"01234567\n"} << QStringList{"1:01234567"};
    // A full buffer is not yet too long. Whether the line is cut depends on the next byte, which
    // here is the LF.
    QTest::newRow("limit reached before LF chunk")
        << "utf-8" << 8 << QByteArrayList{"01234567", "\nok\n"} << QStringList{"1:01234567", "1:ok"};
    // The ninth byte makes the line too long: the first eight come out marked as cut off, and the
    // rest is dropped up to and including the LF.
    QTest::newRow("one over the limit")
        << "utf-8" << 8 << QByteArrayList{"012345678\nok\n"} << QStringList{"0:01234567", "1:ok"};
    // The limit is passed in the second chunk. The text before the LF in the last chunk still
    // belongs to the overlong line, so it must not come out as a line of its own.
    QTest::newRow("overlong across chunks, tail dropped")
        << "utf-8" << 8 << QByteArrayList{"0123", "456789ab", "cdef", "ZM|x||1\nok\n"}
        << QStringList{"0:01234567", "1:ok"};
}

void TestWireCutting::framing()
{
    QFETCH(QString, encoding);
    QFETCH(int, maxLineBytes);
    QFETCH(QByteArrayList, chunks);
    QFETCH(QStringList, lines);

    LineFramer framer(encoding, maxLineBytes);
    QList<FramedLine> out;
    for (const QByteArray& chunk : chunks)
        framer.feed(chunk, out);
    QStringList got;
    for (const FramedLine& l : out)
        got.append((l.lineEnd ? QStringLiteral("1:") : QStringLiteral("0:")) + l.text);
    QCOMPARE(got, lines);
}

void TestWireCutting::overlongRunIsDiscardedAsItArrives()
{
    LineFramer framer(QStringLiteral("utf-8"), 65536);
    QList<FramedLine> out;
    const QByteArray block(4096, 'x');
    qsizetype most = 0;
    // Sixteen blocks fill the 65,536 bytes exactly and the seventeenth goes over. The remaining
    // ones must be dropped as they come, so the pending bytes are measured after every feed.
    for (int i = 0; i < 256; ++i) {  // 1 MiB without a line feed
        framer.feed(block, out);
        most = std::max(most, framer.pendingBytes());
    }
    // The leading LF ends the run being dropped, and the text after it must come out whole.
    framer.feed("\nZM0001|x||good\n", out);
    QVERIFY(most <= 65536);
    QCOMPARE(framer.pendingBytes(), 0);
    QCOMPARE(out.size(), 2);
    QCOMPARE(out[0].lineEnd, false);
    // The limit counts bytes; x takes one byte in UTF-8, so here the characters come to the same
    // number.
    QCOMPARE(out[0].text.size(), 65536);
    QCOMPARE(out[1].lineEnd, true);
    QCOMPARE(out[1].text, QStringLiteral("ZM0001|x||good"));
}

QTEST_GUILESS_MAIN(TestWireCutting)
#include "tst_wire_cutting.moc"
