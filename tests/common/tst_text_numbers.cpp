// The text cutters and number filters against the cases the monitor relies on.

#include "common/TextNumbers.h"

#include <QtTest>

#include <limits>

// Checks the text and number functions of TextNumbers.h against tables of inputs and expected
// results. Qt Test pairs the slots by name: the one ending in _data fills a table, then its
// partner runs once for each row, and QFETCH picks the row's values by column name. A column's
// name and type must therefore be the same in both halves of a pair. Out-of-range inputs have
// pairs of their own, because a throw is checked with a different macro than a value. The rows
// share no data; the one piece of global state the tests change is the default locale, which they
// put back.
class TestTextNumbers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void trimText_data();
    void trimText();
    void tokenAt_data();
    void tokenAt();
    void textBefore_data();
    void textBefore();
    void splitBy_data();
    void splitBy();
    void digitsOnly_data();
    void digitsOnly();
    void decimalOnly_data();
    void decimalOnly();
    void integerText_data();
    void integerText();
    void numberText_data();
    void numberText();
    void toInt64_data();
    void toInt64();
    void toInt64OutOfRange_data();
    void toInt64OutOfRange();
    void toFloat_data();
    void toFloat();
    void floatToInt64_data();
    void floatToInt64();
    void floatToInt64OutOfRange_data();
    void floatToInt64OutOfRange();
    void dates_data();
    void dates();
    void coordText_data();
    void coordText();
    void htmlEscaped_data();
    void htmlEscaped();
};

// QString::trimmed() would not pass this table: it leaves \x01 in place, which Unicode does not
// count as white space, and it removes the no-break space, which has to stay.
void TestTextNumbers::trimText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("controls and spaces") << QStringLiteral("\t\r\n a b \x01") << QStringLiteral("a b");
    QTest::newRow("inner kept") << QStringLiteral("a \t b") << QStringLiteral("a \t b");
    QTest::newRow("no-break space kept") << QStringLiteral("\u00a0x") << QStringLiteral("\u00a0x");
    // Nothing but blanks trims down to nothing. Qt compares a null and an empty QString as equal,
    // so an expected QString() accepts either.
    QTest::newRow("all blank") << QStringLiteral(" \t ") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestTextNumbers::trimText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(TrimText(text), expected);
}

void TestTextNumbers::tokenAt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("expected");
    // The value streamed into a row must have exactly the column's type, so the separators are
    // QChar objects and not bare u'|' literals, which are char16_t.
    const QChar bar = u'|';
    // Two separators with nothing between them make no field and use up no index: in "a||b", a is
    // at 0 and b at 1.
    QTest::newRow("empty field not counted") << QStringLiteral("a||b") << 1 << bar << QStringLiteral("b");
    QTest::newRow("trimmed") << QStringLiteral("a | b") << 1 << bar << QStringLiteral("b");
    QTest::newRow("past the end") << QStringLiteral("a|b") << 5 << bar << QString();
    QTest::newRow("CR LF ends a field") << QStringLiteral("a\r\nb") << 1 << bar << QStringLiteral("b");
    // Whether a field counts is decided before trimming. In "a| |b" the space is a field of its
    // own: it takes index 1, is then trimmed to nothing, and b moves on to index 2.
    QTest::newRow("blank field counted") << QStringLiteral("a| |b") << 1 << bar << QString();
    QTest::newRow("after blank field") << QStringLiteral("a| |b") << 2 << bar << QStringLiteral("b");
    QTest::newRow("leading separator") << QStringLiteral("|a|") << 0 << bar << QStringLiteral("a");
    QTest::newRow("leading line breaks") << QStringLiteral("\r\n\r\na|b") << 0 << bar << QStringLiteral("a");
    // CR ends a field just as the bar does. Bar, CR and bar follow each other with nothing between
    // them, so b is still at index 1.
    QTest::newRow("CR then separator") << QStringLiteral("a|\r|b") << 1 << bar << QStringLiteral("b");
    QTest::newRow("LF inside field") << QStringLiteral("ab\ncd|e") << 1 << bar << QStringLiteral("cd");
    QTest::newRow("comma") << QStringLiteral("127.5,37.25") << 1 << QChar(u',') << QStringLiteral("37.25");
    QTest::newRow("bar is text with comma")
        << QStringLiteral("a|b,c") << 0 << QChar(u',') << QStringLiteral("a|b");
    // A double quote given as the separator does not cut: index 0 returns the whole text and index
    // 1 finds nothing. Line breaks still end a field, which is why c is found at index 1 of the
    // third quote row.
    QTest::newRow("quote as separator never ends")
        << QStringLiteral("a\"b\"c") << 0 << QChar(u'"') << QStringLiteral("a\"b\"c");
    QTest::newRow("quote as separator, second field")
        << QStringLiteral("a\"b\"c") << 1 << QChar(u'"') << QString();
    QTest::newRow("quote as separator, line break")
        << QStringLiteral("a\"b\nc") << 1 << QChar(u'"') << QStringLiteral("c");
    // Quotes do not protect a bar inside them. The text is cut at both bars, giving "a, then b",
    // then c, with the quote marks left in.
    QTest::newRow("quote is plain text") << QStringLiteral("\"a|b\"|c") << 1 << bar << QStringLiteral("b\"");
    // An index below 0 gives empty text, the same answer as one past the last field.
    QTest::newRow("negative index") << QStringLiteral("a|b") << -1 << bar << QString();
    QTest::newRow("empty text") << QString() << 0 << bar << QString();
}

void TestTextNumbers::tokenAt()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(QChar, separator);
    QFETCH(QString, expected);
    QCOMPARE(TokenAt(text, index, separator), expected);
}

void TestTextNumbers::textBefore_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("expected");
    const QChar colon = u':';
    QTest::newRow("display option") << QStringLiteral("34:보통") << colon << QStringLiteral("34");
    QTest::newRow("separator first") << QStringLiteral(":x") << colon << QString();
    // Text without a separator comes back whole, so the result alone does not show whether a
    // separator was there.
    QTest::newRow("no separator") << QStringLiteral("abc") << colon << QStringLiteral("abc");
    QTest::newRow("blank before separator") << QStringLiteral(" :x") << colon << QString();
    QTest::newRow("empty") << QString() << colon << QString();
    // QChar() is character 0, which the function takes as a request for its default separator, the
    // colon; 12:ab is therefore cut to 12.
    QTest::newRow("character 0 means colon") << QStringLiteral("12:ab") << QChar() << QStringLiteral("12");
    // The cut is at the first comma and the part before it is then trimmed at its ends; the space
    // between a and b stays.
    QTest::newRow("first occurrence") << QStringLiteral(" a b ,c,d") << QChar(u',') << QStringLiteral("a b");
}

void TestTextNumbers::textBefore()
{
    QFETCH(QString, text);
    QFETCH(QChar, separator);
    QFETCH(QString, expected);
    QCOMPARE(TextBefore(text, separator), expected);
}

void TestTextNumbers::splitBy_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    // Four bars are two separators with an empty entry between them, and that entry is kept,
    // unlike the empty fields of TokenAt. Only at the end of the text is it dropped, as the next
    // row shows.
    QTest::newRow("empty entry between") << QStringLiteral("a||||b") << QStringList{"a", "", "b"};
    QTest::newRow("trailing separator") << QStringLiteral("a||") << QStringList{"a"};
    QTest::newRow("empty text") << QString() << QStringList{};
    // Separators are matched from the left: the first two of the three bars are the separator and
    // the third begins the next entry.
    QTest::newRow("three bars") << QStringLiteral("a|||b") << QStringList{"a", "|b"};
    QTest::newRow("leading separator") << QStringLiteral("||a") << QStringList{"", "a"};
    QTest::newRow("no separator") << QStringLiteral("a|b") << QStringList{"a|b"};
    // Single bars are plain text here, so the line falls into two parts that can each be cut
    // further at the single bar.
    QTest::newRow("line") << QStringLiteral("ZM0001|x||010|홍길동|1|2|1") << QStringList{"ZM0001|x", "010|홍길동|1|2|1"};
}

void TestTextNumbers::splitBy()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    // The list starts with an entry in it, so the test fails if SplitBy appends to the caller's
    // list instead of replacing its content. The empty-text row needs this most, as the list must
    // end up empty.
    QStringList list{QStringLiteral("left over")};
    SplitBy(text, list, QStringLiteral("||"));
    QCOMPARE(list, expected);
}

void TestTextNumbers::digitsOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The ends are trimmed before the sign is looked for, so the minus counts as leading in spite
    // of the space before it. The letter is dropped and the digits around it close up to 123.
    QTest::newRow("spaces around") << QStringLiteral(" -12a3 ") << QStringLiteral("-123");
    QTest::newRow("lone minus") << QStringLiteral("-") << QString();
    QTest::newRow("inner minus dropped") << QStringLiteral("1-2") << QStringLiteral("12");
    QTest::newRow("point dropped") << QStringLiteral("12.5") << QStringLiteral("125");
    QTest::newRow("inner space") << QStringLiteral("1 2") << QStringLiteral("12");
    // A minus is a sign only as the first character of the trimmed text. Behind a letter it is
    // dropped like any other character, and the number turns positive.
    QTest::newRow("minus after letter") << QStringLiteral("a-1") << QStringLiteral("1");
    QTest::newRow("controls trimmed") << QStringLiteral("\t-5\n") << QStringLiteral("-5");
    // These are Arabic-Indic digits. QChar::isDigit() accepts them, so the filter has to compare
    // with '0' to '9' instead.
    QTest::newRow("other digits") << QStringLiteral("١٢３") << QString();
    QTest::newRow("blank") << QStringLiteral("  ") << QString();
}

void TestTextNumbers::digitsOnly()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(DigitsOnly(text), expected);
}

void TestTextNumbers::decimalOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trailing letter") << QStringLiteral("-1.5x") << QStringLiteral("-1.5");
    // A second point makes the whole text invalid. The result is empty, not 1.2 or 1.23, so that a
    // malformed number is not taken for a valid one.
    QTest::newRow("two points") << QStringLiteral("1.2.3") << QString();
    // A result needs at least one digit: a point, a minus or both together give empty text, while
    // .5 and 5. pass unchanged.
    QTest::newRow("lone point") << QStringLiteral(".") << QString();
    QTest::newRow("minus point") << QStringLiteral("-.") << QString();
    QTest::newRow("lone minus") << QStringLiteral("-") << QString();
    QTest::newRow("leading point") << QStringLiteral(".5") << QStringLiteral(".5");
    QTest::newRow("trailing point") << QStringLiteral("5.") << QStringLiteral("5.");
    QTest::newRow("spaces around") << QStringLiteral(" 3.14 ") << QStringLiteral("3.14");
    // The sign is taken from the first character of the input and not from the character next to
    // the digits, so it survives when the letter after it is dropped.
    QTest::newRow("minus kept over letter") << QStringLiteral("-a.5") << QStringLiteral("-.5");
    QTest::newRow("comma dropped") << QStringLiteral("1,5") << QStringLiteral("15");
}

void TestTextNumbers::decimalOnly()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(DecimalOnly(text), expected);
}

void TestTextNumbers::integerText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("defaultText");
    QTest::addColumn<QString>("expected");
    const QString zero = QStringLiteral("0");
    QTest::newRow("fraction cut") << QStringLiteral("12.9") << zero << QStringLiteral("12");
    // The fraction is cut off and not rounded, which moves a negative number towards zero: -3.7
    // gives -3, where rounding or flooring would give -4.
    QTest::newRow("negative fraction") << QStringLiteral("-3.7") << zero << QStringLiteral("-3");
    QTest::newRow("inner space") << QStringLiteral("1 2") << zero << QStringLiteral("12");
    QTest::newRow("two points") << QStringLiteral("4.2.1") << zero << zero;
    QTest::newRow("letters") << QStringLiteral("abc") << zero << zero;
    // Nothing is left in front of the point, or only a minus in the next row, and that counts as
    // no number, so the default is returned.
    QTest::newRow("only fraction") << QStringLiteral(".5") << zero << zero;
    QTest::newRow("negative only fraction") << QStringLiteral("-.5") << zero << zero;
    // The result is text, so the sign of -0 stays. ToInt64 turns the same input into plain 0.
    QTest::newRow("negative zero kept") << QStringLiteral("-0") << zero << QStringLiteral("-0");
    // The default is handed back as it is, without passing through the digit filter, so it need
    // not be a number.
    QTest::newRow("other default") << QString() << QStringLiteral("x") << QStringLiteral("x");
}

void TestTextNumbers::integerText()
{
    QFETCH(QString, text);
    QFETCH(QString, defaultText);
    QFETCH(QString, expected);
    QCOMPARE(IntegerText(text, defaultText), expected);
}

void TestTextNumbers::numberText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("number") << QStringLiteral(" 1.5 ") << QStringLiteral("1.5");
    // The 7 is the default that numberText() passes for each row; it has to change in both places
    // together.
    QTest::newRow("default") << QStringLiteral("abc") << QStringLiteral("7");
    QTest::newRow("two points") << QStringLiteral("1.2.3") << QStringLiteral("7");
}

void TestTextNumbers::numberText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(NumberText(text, QStringLiteral("7")), expected);
}

void TestTextNumbers::toInt64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("empty") << QString() << qint64(0);
    QTest::newRow("spaces around") << QStringLiteral(" 42 ") << qint64(42);
    QTest::newRow("negative zero") << QStringLiteral("-0") << qint64(0);
    QTest::newRow("fraction cut") << QStringLiteral("12.9") << qint64(12);
    QTest::newRow("negative fraction cut") << QStringLiteral("-3.7") << qint64(-3);
    QTest::newRow("malformed") << QStringLiteral("x") << qint64(0);
    // The text has more digits than the largest qint64, yet its value is 12. The range must be
    // judged by value, not by length.
    QTest::newRow("leading zeros") << QStringLiteral("000000000000000000000000012") << qint64(12);
    QTest::newRow("largest") << QStringLiteral("9223372036854775807") << std::numeric_limits<qint64>::max();
    // The smallest value has no positive counterpart in qint64, so reading the digits first and
    // negating afterwards would overflow on this row.
    QTest::newRow("smallest") << QStringLiteral("-9223372036854775808") << std::numeric_limits<qint64>::min();
    QTest::newRow("KATEC") << QStringLiteral("314885") << qint64(314885);
}

void TestTextNumbers::toInt64()
{
    QFETCH(QString, text);
    QFETCH(qint64, expected);
    QCOMPARE(ToInt64(text), expected);
}

void TestTextNumbers::toInt64OutOfRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("one past largest") << QStringLiteral("9223372036854775808");
    QTest::newRow("one past smallest") << QStringLiteral("-9223372036854775809");
    QTest::newRow("many digits") << QStringLiteral("99999999999999999999999");
    // This is 2^64 + 1, which wraps round to 1 in 64-bit arithmetic. A check that only looks for a
    // changed sign would miss it and return 1.
    QTest::newRow("wraps to small") << QStringLiteral("18446744073709551617");
}

void TestTextNumbers::toInt64OutOfRange()
{
    QFETCH(QString, text);
    // The check fails both when nothing is thrown and when the exception is of a type other than
    // NumberRangeError.
    QVERIFY_THROWS_EXCEPTION(NumberRangeError, ToInt64(text));
}

void TestTextNumbers::toFloat_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("expected");
    // Rounding to 6 decimals would end in 457; cutting leaves 456.
    QTest::newRow("cut, not rounded") << QStringLiteral("37.12345678") << 6 << 37.123456;
    QTest::newRow("cut after 6") << QStringLiteral("127.1234567") << 6 << 127.123456;
    QTest::newRow("letters") << QStringLiteral("x") << 6 << 0.0;
    QTest::newRow("lone minus") << QStringLiteral("-") << 6 << 0.0;
    QTest::newRow("trailing point") << QStringLiteral("5.") << 6 << 5.0;
    QTest::newRow("leading point") << QStringLiteral(".5") << 6 << 0.5;
    QTest::newRow("negative leading point") << QStringLiteral("-.5") << 6 << -0.5;
    QTest::newRow("comma is not a point") << QStringLiteral("1,5") << 6 << 15.0;
    QTest::newRow("no decimals") << QStringLiteral("3.9") << 0 << 3.0;
    QTest::newRow("negative") << QStringLiteral("-126.9999999") << 6 << -126.999999;
    // A 1 with 400 zeros is far above the largest double, about 1.8e308. ToFloat answers with
    // infinity here, while ToInt64 throws for values it cannot hold.
    QTest::newRow("huge") << (QStringLiteral("1") + QString(400, u'0')) << 6
                          << std::numeric_limits<double>::infinity();
}

void TestTextNumbers::toFloat()
{
    QFETCH(QString, text);
    QFETCH(int, decimals);
    QFETCH(double, expected);
    // The point is "." whatever the regional settings say.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const double value = ToFloat(text, decimals);
    // The default locale is put back before the comparison, because a failing QCOMPARE returns
    // from the function at once and would leave German settings to the tests that follow.
    QLocale::setDefault(QLocale::c());
    // QCOMPARE allows doubles a relative difference of about 1e-12. That is far less than one unit
    // in the sixth decimal, so a rounded result still fails.
    QCOMPARE(value, expected);
}

void TestTextNumbers::floatToInt64_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("KATEC") << 314885.99 << qint64(314885);
    QTest::newRow("negative half") << -0.5 << qint64(0);
    QTest::newRow("tiny") << 0.00001 << qint64(0);
    QTest::newRow("negative") << -12.9 << qint64(-12);
    // A double cannot hold this odd number above 2^53. The literal itself already becomes
    // 9007199254740992, so the function has nothing left to lose.
    QTest::newRow("beyond 2^53") << 9007199254740993.0 << qint64(9007199254740992);
    QTest::newRow("1e18") << 1e18 << qint64(1000000000000000000);
    // Doubles just below 2^63 lie 1024 apart, so this is 2^63 - 1024, the largest one that fits in
    // qint64.
    QTest::newRow("largest below 2^63") << 9223372036854774784.0 << qint64(9223372036854774784);
    QTest::newRow("-2^63") << -9223372036854775808.0 << std::numeric_limits<qint64>::min();
    // Below 2^52 a double can still hold a half. The cut goes towards zero, to 495, where rounding
    // could give 496.
    QTest::newRow("negative large fraction") << -4503599627370495.5 << qint64(-4503599627370495);
}

void TestTextNumbers::floatToInt64()
{
    QFETCH(double, value);
    QFETCH(qint64, expected);
    QCOMPARE(FloatToInt64(value), expected);
}

void TestTextNumbers::floatToInt64OutOfRange_data()
{
    QTest::addColumn<double>("value");
    // The largest qint64 is 2^63 - 1, which becomes 2^63 when converted to double. A test for
    // "greater than the maximum" would therefore let this value through; the bound has to exclude
    // 2^63 itself.
    QTest::newRow("2^63") << 9223372036854775808.0;
    QTest::newRow("below -2^63") << -9223372036854777856.0;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    // NaN compares false with every number, so a range check passes it unless it is written to
    // accept only values proven to be inside.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
}

void TestTextNumbers::floatToInt64OutOfRange()
{
    QFETCH(double, value);
    QVERIFY_THROWS_EXCEPTION(NumberRangeError, FloatToInt64(value));
}

void TestTextNumbers::dates_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("dateTime");
    QTest::addColumn<QString>("date");
    const QDateTime may(QDate(2020, 5, 13), QTime(14, 5, 9));
    const QDateTime midnight(QDate(2021, 1, 2), QTime(0, 0, 0));
    QTest::newRow("compact") << may << QString() << QStringLiteral("20200513140509") << QStringLiteral("20200513");
    QTest::newRow("separated") << may << QStringLiteral("-") << QStringLiteral("2020-05-13 14:05:09")
                               << QStringLiteral("2020-05-13");
    // The style is only tested for being empty. Any other text selects the separated form, and its
    // characters do not appear in the result: x gives hyphens and colons just as - does.
    QTest::newRow("any style text") << may << QStringLiteral("x") << QStringLiteral("2020-05-13 14:05:09")
                                    << QStringLiteral("2020-05-13");
    QTest::newRow("midnight") << midnight << QString() << QStringLiteral("20210102000000")
                              << QStringLiteral("20210102");
}

void TestTextNumbers::dates()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, style);
    QFETCH(QString, dateTime);
    QFETCH(QString, date);
    QCOMPARE(DateTimeText(style, when), dateTime);
    QCOMPARE(DateText(style, when), date);
}

void TestTextNumbers::coordText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    // The input has 16 significant digits and the last one is rounded away. The digits in front of
    // the point count too, so a value of 127 keeps 12 decimals.
    QTest::newRow("15 significant digits") << 127.0346565370123 << QStringLiteral("127.034656537012");
    QTest::newRow("short") << 37.5 << QStringLiteral("37.5");
    QTest::newRow("small, no exponent") << 1e-7 << QStringLiteral("0.0000001");
    QTest::newRow("large, no exponent") << 1e20 << QStringLiteral("100000000000000000000");
    // Rounding to 15 significant digits also reaches whole numbers: 345678 at the end becomes
    // 346000, with zeros filling the places.
    QTest::newRow("large, rounded") << 123456789012345678.0 << QStringLiteral("123456789012346000");
    QTest::newRow("negative") << -0.5 << QStringLiteral("-0.5");
    QTest::newRow("binary fraction noise") << 0.1 + 0.2 << QStringLiteral("0.3");
    QTest::newRow("whole") << 127.0 << QStringLiteral("127");
    QTest::newRow("zero") << 0.0 << QStringLiteral("0");
    // Ordinary formatting writes negative zero as -0, so the sign has to be removed separately.
    QTest::newRow("negative zero") << -0.0 << QStringLiteral("0");
    QTest::newRow("small negative") << -1.25e-5 << QStringLiteral("-0.0000125");
}

void TestTextNumbers::coordText()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    // Formatting by the default locale would write 37.5 as 37,5 under German settings. The old
    // default returns before the comparison, for the same reason as in toFloat().
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = CoordText(value);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(text, expected);
}

void TestTextNumbers::htmlEscaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The ampersand must be replaced before the other characters, or the & of a fresh &lt; would
    // be escaped again. The apostrophe is covered as well, which QString::toHtmlEscaped() leaves
    // alone.
    QTest::newRow("markup") << QStringLiteral("<a href=\"x\">Tom & Jerry's</a>")
                            << QStringLiteral("&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;");
    // Existing entities are not recognised, so text must be escaped once only; a second pass would
    // show &amp; to the reader.
    QTest::newRow("already escaped") << QStringLiteral("&amp;") << QStringLiteral("&amp;amp;");
    QTest::newRow("plain Korean") << QStringLiteral("저장되었습니다.") << QStringLiteral("저장되었습니다.");
    QTest::newRow("empty") << QString() << QString();
}

void TestTextNumbers::htmlEscaped()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(HtmlEscaped(text), expected);
}

QTEST_GUILESS_MAIN(TestTextNumbers)
#include "tst_text_numbers.moc"
