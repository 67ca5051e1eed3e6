// Info.log entries and the statement runners on a real in-memory SQLite store.

#include "common/QueryLog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Anchored at both ends, so a time line may carry nothing but the time. Only the digit layout is
// checked, not the ranges.
const QRegularExpression kTimeLine(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));

} // namespace

// All tests share one in-memory database and one log folder. Qt Test calls initTestCase once, then
// init before and cleanup after each test function and each of its data rows, so every run starts
// with an empty SETUP table and no log.
class TestQueryLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void writeLogCreatesAndAppends();
    void writeLogToMissingFolderIsIgnored();
    void failingStatementsAreLogged_data();
    void failingStatementsAreLogged();
    void openQueryLeavesFirstRow();
    void openQueryWithoutRowsIsNotAFailure();
    void valuesAreBoundNotSpliced();
    void repeatedStatementRebindsEveryValue();
    void failedPreparationIsRetried();
    void tooFewValuesFail();

private:
    QStringList logLines() const;
    QByteArray logBytes() const;

    QTemporaryDir folder_;
};

void TestQueryLog::initTestCase()
{
    QVERIFY(folder_.isValid());
    // An in-memory SQLite database belongs to its connection and lasts while that stays open, so
    // the tables made in init are visible only to queries on this same connection.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("MEMORY"));
    db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(db.open());
    SetLogDirectory(folder_.path());
    QCOMPARE(LogDirectory(), folder_.path());
}

void TestQueryLog::init()
{
    QSqlQuery query = MemoryQuery();
    // The primary key is what makes the duplicate key case fail.
    QVERIFY(query.exec(QStringLiteral("CREATE TABLE SETUP (구분 TEXT PRIMARY KEY NOT NULL, 값1 TEXT)")));
}

void TestQueryLog::cleanup()
{
    QSqlQuery query = MemoryQuery();
    query.exec(QStringLiteral("DROP TABLE IF EXISTS SETUP"));
    // Only failedPreparationIsRetried creates LATER, hence IF EXISTS.
    query.exec(QStringLiteral("DROP TABLE IF EXISTS LATER"));
    // The tests count log lines from the start of the file, so entries left by an earlier test
    // would break them.
    QFile::remove(QDir(folder_.path()).filePath(QStringLiteral("Info.log")));
    // Undoes the change made by writeLogToMissingFolderIsIgnored, even if that test fails halfway.
    SetLogDirectory(folder_.path());
}

QByteArray TestQueryLog::logBytes() const
{
    QFile file(QDir(folder_.path()).filePath(QStringLiteral("Info.log")));
    // A log that was never written reads as empty bytes, which openQueryLeavesFirstRow relies on.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList TestQueryLog::logLines() const
{
    const QString text = QString::fromUtf8(logBytes());
    // Every line ends in CR LF, so the split leaves an empty last piece, dropped below. An empty
    // log also splits into one empty piece and so gives no lines.
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void TestQueryLog::writeLogCreatesAndAppends()
{
    WriteLog(QStringLiteral("첫째"));
    WriteLog(QStringLiteral("second"));
    const QByteArray bytes = logBytes();
    QVERIFY(bytes.endsWith("\r\n"));
    QCOMPARE(bytes.count("\n"), bytes.count("\r\n"));  // no bare line feeds
    const QStringList lines = logLines();
    // Each entry is a time line followed by its text line, so two entries make four lines.
    QCOMPARE(lines.size(), 4);
    QVERIFY2(kTimeLine.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    QCOMPARE(lines[1], QStringLiteral("첫째"));
    QVERIFY2(kTimeLine.match(lines[2]).hasMatch(), qPrintable(lines[2]));
    QCOMPARE(lines[3], QStringLiteral("second"));
}

void TestQueryLog::writeLogToMissingFolderIsIgnored()
{
    const QString missing = QDir(folder_.path()).filePath(QStringLiteral("no/such/folder"));
    SetLogDirectory(missing);
    WriteLog(QStringLiteral("lost"));
    QVERIFY(!QFile::exists(QDir(missing).filePath(QStringLiteral("Info.log"))));
}

void TestQueryLog::failingStatementsAreLogged_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QVariantList>("values");
    QTest::newRow("exec, missing table")
        << false << QStringLiteral("INSERT INTO MISSING (a) VALUES (?)") << QVariantList{QStringLiteral("secret-value")};
    QTest::newRow("exec, syntax") << false << QStringLiteral("INSERT INTO SETUP VALUES (") << QVariantList{};
    // Unlike the missing table and the syntax error, this statement prepares well and fails only
    // when it runs, against the row the test inserts first.
    QTest::newRow("exec, duplicate key")
        << false << QStringLiteral("INSERT INTO SETUP (구분, 값1) VALUES ('기본설정', ?)")
        << QVariantList{QStringLiteral("secret-value")};
    QTest::newRow("open, missing column")
        << true << QStringLiteral("SELECT 값99 FROM SETUP WHERE 구분 = ?") << QVariantList{QStringLiteral("secret-value")};
}

void TestQueryLog::failingStatementsAreLogged()
{
    QFETCH(bool, open);
    QFETCH(QString, statement);
    QFETCH(QVariantList, values);
    QSqlQuery query = MemoryQuery();
    QVERIFY(query.exec(QStringLiteral("INSERT INTO SETUP (구분, 값1) VALUES ('기본설정', '1')")));
    const bool result = open ? OpenQuery(query, statement, QStringLiteral("SaveSetup:"), values)
                             : ExecQuery(query, statement, QStringLiteral("SaveSetup:"), values);
    QVERIFY(!result);
    const QStringList lines = logLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY(kTimeLine.match(lines[0]).hasMatch());
    // The log holds the caption and the statement with its placeholders, joined without a
    // separator.
    QCOMPARE(lines[1], QStringLiteral("SaveSetup:") + statement);
    // Bound values must stay out of the log, as they can hold private data.
    QVERIFY(!logBytes().contains("secret-value"));
}

void TestQueryLog::openQueryLeavesFirstRow()
{
    QSqlQuery query = MemoryQuery();
    for (const char* key : {"a", "b", "c"})
        QVERIFY(ExecQuery(query, QStringLiteral("INSERT INTO SETUP (구분, 값1) VALUES (?, ?)"), QStringLiteral("x:"),
                          {QString::fromLatin1(key), QString(QStringLiteral("v_") + QString::fromLatin1(key))}));
    QVERIFY(OpenQuery(query, QStringLiteral("SELECT 값1 FROM SETUP WHERE 구분 >= ? ORDER BY 구분"), QStringLiteral("x:"),
                      {QStringLiteral("b")}));
    // OpenQuery already stands on the first row, so the value is read without next(). A caller
    // looping over the rows must use the current row before calling next(), or it loses v_b.
    QCOMPARE(query.value(0).toString(), QStringLiteral("v_b"));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("v_c"));
    QVERIFY(logBytes().isEmpty());
}

void TestQueryLog::openQueryWithoutRowsIsNotAFailure()
{
    QSqlQuery query = MemoryQuery();
    QVERIFY(!OpenQuery(query, QStringLiteral("SELECT * FROM SETUP WHERE 구분 = ?"), QStringLiteral("x:"),
                       {QStringLiteral("none")}));
    // False means either a failure or no rows; only a failure writes to the log.
    QVERIFY(!QFile::exists(QDir(folder_.path()).filePath(QStringLiteral("Info.log"))));
}

void TestQueryLog::valuesAreBoundNotSpliced()
{
    // Spliced into the statement, the quote and bracket would end the literal and the rest would
    // run as SQL.
    const QString hostile = QStringLiteral("x'); DROP TABLE SETUP; --\"");
    QSqlQuery query = MemoryQuery();
    QVERIFY(ExecQuery(query, QStringLiteral("INSERT INTO SETUP (구분, 값1) VALUES (?, ?)"), QStringLiteral("x:"),
                      {QStringLiteral("k"), hostile}));
    QSqlQuery reader = MemoryQuery();
    QVERIFY(OpenQuery(reader, QStringLiteral("SELECT 값1 FROM SETUP WHERE 값1 = ?"), QStringLiteral("x:"), {hostile}));
    QCOMPARE(reader.value(0).toString(), hostile);
}

void TestQueryLog::repeatedStatementRebindsEveryValue()
{
    // The same statement run again on the same query must carry the new values, not the last ones.
    QSqlQuery query = MemoryQuery();
    const QString insert = QStringLiteral("INSERT INTO SETUP (구분, 값1) VALUES (?, ?)");
    // Reusing the key of the previous run would break the primary key on the second pass.
    for (int i = 0; i < 50; ++i)
        QVERIFY(ExecQuery(query, insert, QStringLiteral("x:"), {QString::number(i), QStringLiteral("v%1").arg(i)}));
    QVERIFY(ExecQuery(query, QStringLiteral("UPDATE SETUP SET 값1 = ? WHERE 구분 = ?"), QStringLiteral("x:"),
                      {QStringLiteral("changed"), QStringLiteral("7")}));
    // The concatenation binds tighter than the comparison, which gives 1 where the value is still
    // v plus the key. Key 7 now holds "changed" instead of v7, so the sum is 49 of 50.
    QVERIFY(OpenQuery(query, QStringLiteral("SELECT COUNT(*), SUM(값1 = 'v' || 구분) FROM SETUP"), QStringLiteral("x:")));
    QCOMPARE(query.value(0).toInt(), 50);
    QCOMPARE(query.value(1).toInt(), 49);
    QVERIFY(OpenQuery(query, QStringLiteral("SELECT 값1 FROM SETUP WHERE 구분 = ?"), QStringLiteral("x:"),
                      {QStringLiteral("7")}));
    QCOMPARE(query.value(0).toString(), QStringLiteral("changed"));
}

void TestQueryLog::failedPreparationIsRetried()
{
    QSqlQuery query = MemoryQuery();
    const QString insert = QStringLiteral("INSERT INTO LATER (a) VALUES (?)");
    // The table does not exist yet, so SQLite already refuses to prepare the statement.
    QVERIFY(!ExecQuery(query, insert, QStringLiteral("x:"), {1}));
    QSqlQuery other = MemoryQuery();
    QVERIFY(other.exec(QStringLiteral("CREATE TABLE LATER (a INTEGER)")));
    // Same query object and same text as the failed run: the earlier failure must not be
    // remembered as a usable or a hopeless preparation.
    QVERIFY(ExecQuery(query, insert, QStringLiteral("x:"), {1}));
    QVERIFY(OpenQuery(other, QStringLiteral("SELECT COUNT(*) FROM LATER"), QStringLiteral("x:")));
    QCOMPARE(other.value(0).toInt(), 1);
}

void TestQueryLog::tooFewValuesFail()
{
    // A missing value must not silently reuse the one bound by the previous run.
    QSqlQuery query = MemoryQuery();
    const QString insert = QStringLiteral("INSERT INTO SETUP (구분, 값1) VALUES (?, ?)");
    QVERIFY(ExecQuery(query, insert, QStringLiteral("x:"), {QStringLiteral("a"), QStringLiteral("1")}));
    // One value for two placeholders; the run before left "1" bound to the second.
    QVERIFY(!ExecQuery(query, insert, QStringLiteral("Short:"), {QStringLiteral("b")}));
    // The first insert logged nothing, so index 1 is the text line of this failure. value() gives
    // an empty string if the line is absent.
    QCOMPARE(logLines().value(1), QStringLiteral("Short:") + insert);
    QVERIFY(!OpenQuery(query, QStringLiteral("SELECT * FROM SETUP WHERE 구분 = 'b'"), QStringLiteral("x:")));
}

// No widgets are used, so the tests run without a display.
QTEST_GUILESS_MAIN(TestQueryLog)
#include "tst_query_log.moc"
