// The in-memory tables SETUP and OFFICEMAN: definition and constraints, loading the table
// files (size rule, failures, read-only), staff rows marked disconnected, and the SETUP
// table component.

#include "common/QueryLog.h"
#include "store/Dmf.h"
#include "store/SetupTable.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The columns carry no constraints, so a table file can hold the duplicate phone that the
// in-memory table must refuse. The INSERT statements below give no column list and depend on this
// order. The text is UTF-8 and has to go through QString::fromUtf8.
const char* const kManColumns =
    "\"직원전화\" TEXT, \"직원이름\" TEXT, \"접속시간\" TEXT, \"X\" TEXT, \"Y\" TEXT, \"접속여부\" TEXT";

// Writes an SQLite file with the given statements, as a table file is made.
void MakeSqliteFile(const QString& path, const QStringList& statements)
{
    {
        // The connection has a name of its own, so the default connection is not replaced. The
        // inner block ends the lives of the query and the database handle before removeDatabase,
        // which otherwise warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        for (const QString& statement : statements)
            QVERIFY2(query.exec(statement), qPrintable(statement + QLatin1String(": ") + query.lastError().text()));
        db.close();
    }
    // Removing the connection frees the name "maker" for the next call; some tests make two files
    // in a row.
    QSqlDatabase::removeDatabase(QStringLiteral("maker"));
}

// Builds a file by kind name, so data rows can describe files as plain text. QVERIFY and QFAIL
// return from the function they stand in, which is why this helper returns void; a failure is
// recorded, but the calling test goes on to its next line.
void MakeFile(const QString& path, const QString& kind)
{
    if (kind == QLatin1String("none"))
        return;
    // The digits after "junk" are the size in bytes: "junk127" writes 127 letters. "junk0" still
    // creates the file, only empty, which differs from "none".
    if (kind.startsWith(QLatin1String("junk"))) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(kind.mid(4).toInt(), 'j'));
        return;
    }
    // This kind gives two rows, the number the tests count after a successful load. Columns left
    // out of an INSERT are NULL.
    if (kind == QLatin1String("setup"))
        MakeSqliteFile(path, {
            // Columns in another order and one more: they are taken by name.
            QStringLiteral("CREATE TABLE SETUP (extra TEXT, \"값11\" TEXT, \"값10\" TEXT, \"값9\" TEXT, \"값8\" TEXT, "
                           "\"값7\" TEXT, \"값6\" TEXT, \"값5\" TEXT, \"값4\" TEXT, \"값3\" TEXT, \"값2\" TEXT, "
                           "\"값1\" TEXT, \"구분\" TEXT)"),
            QStringLiteral("INSERT INTO SETUP (\"구분\", \"값1\", \"값5\", \"값6\", \"값11\", extra) "
                           "VALUES ('기본설정', 'kim', '314885', '548917', 'http://map/', 'x')"),
            QStringLiteral("INSERT INTO SETUP (\"구분\", \"값1\") VALUES ('모니터설정', '34')")});
    else if (kind == QLatin1String("man"))
        MakeSqliteFile(path, {
            QStringLiteral("CREATE TABLE OFFICEMAN (%1)").arg(QString::fromUtf8(kManColumns)),
            QStringLiteral("INSERT INTO OFFICEMAN VALUES ('01000000001', 'Kim', '2020-05-13 14:05:09', '314885', '548917', '1')"),
            QStringLiteral("INSERT INTO OFFICEMAN VALUES ('01000000002', 'Lee', '', '0', '0', '1')")});
    else if (kind == QLatin1String("man-duplicate"))
        MakeSqliteFile(path, {
            QStringLiteral("CREATE TABLE OFFICEMAN (%1)").arg(QString::fromUtf8(kManColumns)),
            QStringLiteral("INSERT INTO OFFICEMAN VALUES ('01000000001', 'Kim', '', '1', '1', '1')"),
            QStringLiteral("INSERT INTO OFFICEMAN VALUES ('01000000001', 'Park', '', '2', '2', '1')")});
    else if (kind == QLatin1String("setup-other-table"))
        MakeSqliteFile(path, {QStringLiteral("CREATE TABLE OFFICEMAN (%1)").arg(QString::fromUtf8(kManColumns))});
    else if (kind == QLatin1String("setup-missing-column"))
        MakeSqliteFile(path, {QStringLiteral("CREATE TABLE SETUP (\"구분\" TEXT, \"값1\" TEXT)"),
                              QStringLiteral("INSERT INTO SETUP VALUES ('기본설정', 'kim')")});
    else
        QFAIL(qPrintable(QLatin1String("unknown file kind ") + kind));
}

// Returns -1 when the query fails, for instance because the table does not exist, so an expected 0
// means a table that is there and empty. The table name is joined into the statement because SQL
// cannot bind identifiers.
int Count(const char* table)
{
    QSqlQuery query = MemoryQuery();
    if (!query.exec(QLatin1String("SELECT COUNT(*) FROM ") + QLatin1String(table)) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// Hashes the whole content, so a rewrite that keeps the size is noticed too. The result is empty
// if the file cannot be opened.
QByteArray Digest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Reads one value with plain SQL, independently of SetupTable, so that the component's writes can
// be checked from outside. The column is an identifier and is placed in the text; the key is
// bound.
QString Setup(const QString& key, const char* column)
{
    QSqlQuery query = MemoryQuery();
    query.prepare(QStringLiteral("SELECT \"%1\" FROM SETUP WHERE \"구분\" = ?").arg(QString::fromUtf8(column)));
    query.addBindValue(key);
    // A missing row gives a marker text, while a NULL value gives an empty string, so the two
    // cannot be mistaken for each other.
    if (!query.exec() || !query.next())
        return QStringLiteral("<no row>");
    return query.value(0).toString();
}

}  // namespace

// Each case builds a Tdmf on temporary folders, but the tables themselves lie in one in-memory
// database shared by the data modules, the SetupTable objects and the queries from MemoryQuery.
// Tests can therefore change rows by plain SQL and look at them through the components, or the
// other way round.
class TestTables : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after every test function and after each data row, also when the case
    // failed.
    void cleanup()
    {
        // The in-memory database outlives each data module; every case starts without tables.
        QSqlQuery query = MemoryQuery();
        query.exec(QStringLiteral("DROP TABLE IF EXISTS SETUP"));
        // IF EXISTS matters for markAllStaffDisconnected, which drops this table itself.
        query.exec(QStringLiteral("DROP TABLE IF EXISTS OFFICEMAN"));
    }

    void noTableFiles()
    {
        QTemporaryDir dir;
        Tdmf dmf(dir.path());
        // The constructor alone opens nothing; the tables exist only after DataModuleCreate.
        // Absent table files are no error and leave both tables empty.
        QVERIFY(!dmf.tablesOpen());
        dmf.DataModuleCreate();
        QVERIFY(dmf.tablesOpen());
        QCOMPARE(Count("SETUP"), 0);
        QCOMPARE(Count("OFFICEMAN"), 0);
        QSqlQuery query = MemoryQuery();
        QVERIFY(ExecQuery(query, QStringLiteral("INSERT INTO OFFICEMAN (직원이름, 직원전화, 접속시간, X, Y, 접속여부) VALUES (?, ?, ?, ?, ?, ?)"),
                          QStringLiteral("test:"), {"Kim", "01000000001", "2020-05-13 14:05:09", "314885", "548917", "1"}));
        QCOMPARE(Count("OFFICEMAN"), 1);
        // Rows added at run time stay in memory; no table file is created for them.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("SQLMTSetup.bin"))));
    }

    // Only a file of at least one whole block of 128 bytes is loaded; shorter is absent.
    void sizeRule_data()
    {
        QTest::addColumn<QString>("kind");
        // Here "loaded" means that loading is attempted, not that it succeeds. The 128 bytes of
        // junk pass the size rule and are then refused by SQLite, so that row expects an
        // exception, whereas 127 bytes are passed over without one.
        QTest::addColumn<bool>("loaded");
        QTest::newRow("empty file") << "junk0" << false;
        QTest::newRow("127 bytes") << "junk127" << false;
        QTest::newRow("128 bytes") << "junk128" << true;
        QTest::newRow("real table file") << "setup" << true;
    }
    void sizeRule()
    {
        QFETCH(QString, kind);
        QFETCH(bool, loaded);
        QTemporaryDir dir;
        MakeFile(dir.filePath(QStringLiteral("SQLMTSetup.bin")), kind);
        Tdmf dmf(dir.path());
        bool threw = false;
        try {
            dmf.DataModuleCreate();
        } catch (const TableFileError&) {
            threw = true;
        }
        // Junk that is loaded fails; a real file fills the table.
        QCOMPARE(threw, loaded && kind.startsWith(QLatin1String("junk")));
        QCOMPARE(dmf.tablesOpen(), !threw);
        // The count is 0 and not -1 even after a failed load, so the SETUP table must already have
        // been created when its file is read.
        QCOMPARE(Count("SETUP"), kind == QLatin1String("setup") ? 2 : 0);
    }

    void loadsTableFilesAndNeverWritesThem()
    {
        QTemporaryDir dir;
        const QString setupFile = dir.filePath(QStringLiteral("SQLMTSetup.bin"));
        const QString manFile = dir.filePath(QStringLiteral("SQLMTMan.bin"));
        MakeFile(setupFile, QStringLiteral("setup"));
        MakeFile(manFile, QStringLiteral("man"));
        const QByteArray setupDigest = Digest(setupFile);
        const QByteArray manDigest = Digest(manFile);
        // The listing is compared at the end as well, so a journal or other side file left next to
        // the table files would be noticed.
        const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files);

        Tdmf dmf(dir.path());
        dmf.DataModuleCreate();
        QCOMPARE(Count("SETUP"), 2);
        QCOMPARE(Count("OFFICEMAN"), 2);
        // The file holds its columns in reverse order behind an extra one. Copying by position
        // would put other values here.
        QCOMPARE(Setup(QStringLiteral("기본설정"), "값5"), QStringLiteral("314885"));
        QCOMPARE(Setup(QStringLiteral("기본설정"), "값11"), QStringLiteral("http://map/"));
        QCOMPARE(Setup(QStringLiteral("모니터설정"), "값1"), QStringLiteral("34"));

        // A run changes rows ...
        dmf.MarkAllStaffDisconnected();
        QSqlQuery query = MemoryQuery();
        QVERIFY(query.exec(QStringLiteral("DELETE FROM SETUP WHERE 구분 = '모니터설정'")));
        // ... and the next start shows the files' rows again; the files are untouched.
        Tdmf next(dir.path());
        // The second module is created while the first still exists, on the same database. The
        // counts must be 2 again, not 4, and the deleted row must be back, so old rows are
        // replaced and not added to.
        next.DataModuleCreate();
        QCOMPARE(Count("SETUP"), 2);
        // Both staff rows were set to '0' above; finding '1' in both proves that they came from
        // the file again.
        QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM OFFICEMAN WHERE 접속여부 = '1'")) && query.next());
        QCOMPARE(query.value(0).toInt(), 2);
        QCOMPARE(Digest(setupFile), setupDigest);
        QCOMPARE(Digest(manFile), manDigest);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), filesBefore);
    }

    void failingTableFile_data()
    {
        QTest::addColumn<QString>("setupKind");
        QTest::addColumn<QString>("manKind");
        // The messages are fragments of SQLite's own error texts, so each row also shows that
        // loading failed for the intended reason.
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("setupRows");
        // 200 bytes are above the limit of 128, so the file counts as present and its content is
        // what fails.
        QTest::newRow("corrupt 200 bytes") << "junk200" << "man" << "file is not a database" << 0;
        QTest::newRow("table missing") << "setup-other-table" << "man" << "no such table" << 0;
        QTest::newRow("column missing") << "setup-missing-column" << "man" << "no such column" << 0;
        // SETUP is loaded first and keeps its 2 rows although the staff file then fails. The
        // duplicate is the second row of that file, so the first one must not stay behind either.
        QTest::newRow("duplicate staff key") << "setup" << "man-duplicate" << "UNIQUE" << 2;
    }
    void failingTableFile()
    {
        QFETCH(QString, setupKind);
        QFETCH(QString, manKind);
        QFETCH(QString, message);
        QFETCH(int, setupRows);
        QTemporaryDir dir;
        MakeFile(dir.filePath(QStringLiteral("SQLMTSetup.bin")), setupKind);
        MakeFile(dir.filePath(QStringLiteral("SQLMTMan.bin")), manKind);
        Tdmf dmf(dir.path());
        // Stays empty if nothing is thrown, in which case the check for the message fails as well.
        QString what;
        try {
            dmf.DataModuleCreate();
        } catch (const TableFileError& error) {
            what = QString::fromStdString(error.what());
        }
        QVERIFY2(what.contains(message), qPrintable(what));
        QVERIFY(!dmf.tablesOpen());
        QCOMPARE(Count("SETUP"), setupRows);
        // A failing SETUP file keeps OFFICEMAN's file from loading; a failing OFFICEMAN file
        // loads none of its rows.
        QCOMPARE(Count("OFFICEMAN"), 0);

        // The database goes on working: the file was detached.
        QSqlQuery query = MemoryQuery();
        QVERIFY(query.exec(QStringLiteral("INSERT INTO OFFICEMAN (직원전화) VALUES ('1')")));
        QVERIFY(query.exec(QStringLiteral("PRAGMA database_list")));
        int databases = 0;
        while (query.next())
            ++databases;
        QCOMPARE(databases, 1);
    }

    // An installed program looks in its own folder, then the system folder; each file is
    // taken from the first folder where it counts as present.
    void tableFileFromTheFirstFolderHoldingIt_data()
    {
        QTest::addColumn<QString>("programKind");
        QTest::addColumn<QString>("systemKind");
        QTest::addColumn<bool>("threw");
        QTest::addColumn<int>("setupRows");
        QTest::newRow("neither") << "none" << "none" << false << 0;
        // The junk in the system folder would raise an error if it were opened, so a quiet load of
        // 2 rows shows that the search stopped at the first folder.
        QTest::newRow("program folder's, the other unread") << "setup" << "junk200" << false << 2;
        QTest::newRow("system folder's") << "none" << "setup" << false << 2;
        // 100 bytes are below 128, so the size rule also decides which folder is used, and the
        // search goes on to the system folder.
        QTest::newRow("a short file counts as absent") << "junk100" << "setup" << false << 2;
        // A file of sufficient size ends the search even if it cannot be loaded. There is no
        // falling back to the intact file in the system folder; the error is raised and SETUP
        // stays empty.
        QTest::newRow("a broken program folder's file still counts") << "junk200" << "setup" << true << 0;
    }
    void tableFileFromTheFirstFolderHoldingIt()
    {
        QFETCH(QString, programKind);
        QFETCH(QString, systemKind);
        QFETCH(bool, threw);
        QFETCH(int, setupRows);
        QTemporaryDir root;
        const QString program = root.filePath(QStringLiteral("program"));
        const QString system = root.filePath(QStringLiteral("etc"));
        const QString settings = root.filePath(QStringLiteral("config"));
        for (const QString& dir : {program, system, settings})
            QVERIFY(QDir().mkpath(dir));
        MakeFile(QDir(program).filePath(QStringLiteral("SQLMTSetup.bin")), programKind);
        MakeFile(QDir(system).filePath(QStringLiteral("SQLMTSetup.bin")), systemKind);

        // The second argument lists the folders for table files in search order. The first remains
        // the settings folder, and the last check makes sure that the INI path does not follow the
        // table folders.
        Tdmf dmf(settings, {program, system});
        bool raised = false;
        try {
            dmf.DataModuleCreate();
        } catch (const TableFileError&) {
            raised = true;
        }
        QCOMPARE(raised, threw);
        QCOMPARE(Count("SETUP"), setupRows);
        QCOMPARE(QFileInfo(dmf.iniPath()).absolutePath(), settings);
    }

    // The folder's path is bound, never put into the statement.
    void pathWithQuotesLoads()
    {
        QTemporaryDir dir;
        // Besides both kinds of quote, the name holds "%20", "?" and "#", which would be taken as
        // an escape, a query and a fragment if SQLite read the path as a URI. The file system has
        // to allow these characters in names.
        const QString folder = dir.filePath(QStringLiteral("it's \"a\" 50%20 ?#x 폴더"));
        QVERIFY(QDir().mkpath(folder));
        MakeFile(QDir(folder).filePath(QStringLiteral("SQLMTSetup.bin")), QStringLiteral("setup"));
        MakeFile(QDir(folder).filePath(QStringLiteral("SQLMTMan.bin")), QStringLiteral("man"));
        Tdmf dmf(folder);
        dmf.DataModuleCreate();
        QCOMPARE(Count("SETUP"), 2);
        QCOMPARE(Count("OFFICEMAN"), 2);
    }

    void constraints_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<bool>("accepted");
        // A typed null is bound as SQL NULL. An empty string is a different value and meets a
        // different constraint, hence the separate rows for the two.
        const QVariant null = QVariant(QMetaType::fromType<QString>());
        const QString man = QStringLiteral("INSERT INTO OFFICEMAN (직원전화, 직원이름) VALUES (?, ?)");
        const QString setup = QStringLiteral("INSERT INTO SETUP (구분, 값1) VALUES (?, ?)");
        QTest::newRow("staff phone already present") << man << QVariantList{"01000000001", "Park"} << false;
        // The seeded phone ends in a small "a", this one in a capital "A". Keys are compared with
        // case, so both may stand side by side; the same holds for "Abc" and "abc" in SETUP.
        QTest::newRow("staff phone in other case") << man << QVariantList{"0100000000A", "Park"} << true;
        QTest::newRow("staff without phone") << man << QVariantList{null, "Park"} << false;
        QTest::newRow("setting without 구분") << setup << QVariantList{null, "x"} << false;
        QTest::newRow("setting with empty 구분") << setup << QVariantList{"", "x"} << false;
        QTest::newRow("setting key already present") << setup << QVariantList{"Abc", "x"} << false;
        QTest::newRow("setting key in other case") << setup << QVariantList{"abc", "x"} << true;
        // Neither the key nor the value has a length limit that 300 characters would exceed.
        QTest::newRow("long text") << setup << QVariantList{QString(300, QLatin1Char('k')), QString(300, QLatin1Char('v'))} << true;
    }
    void constraints()
    {
        QFETCH(QString, statement);
        QFETCH(QVariantList, values);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        Tdmf dmf(dir.path());
        dmf.DataModuleCreate();
        QSqlQuery query = MemoryQuery();
        // The rows of constraints_data depend on these keys and on "Abc" below. Changing a key
        // here would turn the expected refusals into accepted inserts.
        QVERIFY(query.exec(QStringLiteral("INSERT INTO OFFICEMAN (직원전화, 직원이름) VALUES ('01000000001', 'Kim'), ('0100000000a', 'Lee')")));
        QVERIFY(query.exec(QStringLiteral("INSERT INTO SETUP (구분) VALUES ('Abc')")));
        query.prepare(statement);
        for (const QVariant& value : values)
            query.addBindValue(value);
        QCOMPARE(query.exec(), accepted);
    }

    void caseSensitiveLookUp()
    {
        QTemporaryDir dir;
        Tdmf dmf(dir.path());
        dmf.DataModuleCreate();
        QSqlQuery query = MemoryQuery();
        QVERIFY(query.exec(QStringLiteral("INSERT INTO SETUP (구분, 값1) VALUES ('Abc', 'upper')")));
        QVERIFY(!OpenQuery(query, QStringLiteral("SELECT * FROM SETUP WHERE 구분 = ?"), QStringLiteral("test:"), {"abc"}));
        // SQLite's LIKE ignores the case of ASCII letters by default, so this line holds only if
        // the connection has been set to compare with case.
        QVERIFY(!OpenQuery(query, QStringLiteral("SELECT * FROM SETUP WHERE 구분 LIKE ?"), QStringLiteral("test:"), {"abc"}));
        QVERIFY(OpenQuery(query, QStringLiteral("SELECT * FROM SETUP WHERE 구분 = ?"), QStringLiteral("test:"), {"Abc"}));
        QVERIFY(!dmf.SQLMTSetup->FindKey(QStringLiteral("abc")));
        QVERIFY(dmf.SQLMTSetup->FindKey(QStringLiteral("Abc")));
        // FieldByName reads from the row that the last successful FindKey made current.
        QCOMPARE(dmf.SQLMTSetup->FieldByName(QStringLiteral("값1")), QStringLiteral("upper"));
    }

    void markAllStaffDisconnected()
    {
        QTemporaryDir dir;
        // The log folder is pointed at the temporary folder before anything runs, so an entry
        // written by the failing call below would appear there as Info.log.
        SetLogDirectory(dir.path());
        Tdmf dmf(dir.path());
        dmf.DataModuleCreate();
        QSqlQuery query = MemoryQuery();
        // The three rows cover connected, disconnected and never set. NULL has to become '0' as
        // well, which an update limited to rows equal to '1' would not achieve.
        QVERIFY(query.exec(QStringLiteral("INSERT INTO OFFICEMAN (직원전화, 접속여부) VALUES ('1', '1'), ('2', '0'), ('3', NULL)")));
        dmf.MarkAllStaffDisconnected();
        QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM OFFICEMAN WHERE 접속여부 = '0'")) && query.next());
        QCOMPARE(query.value(0).toInt(), 3);

        // Without the table the failure is neither raised nor logged.
        QVERIFY(query.exec(QStringLiteral("DROP TABLE OFFICEMAN")));
        dmf.MarkAllStaffDisconnected();
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Info.log"))));
    }

    void setupTableAppendFindEdit()
    {
        QTemporaryDir dir;
        Tdmf dmf(dir.path());
        dmf.DataModuleCreate();
        SetupTable& table = *dmf.SQLMTSetup;

        QVERIFY(!table.FindKey(QStringLiteral("모니터설정")));
        // A known column without a current row reads as empty and does not throw; setupTableMisuse
        // shows that an unknown column does.
        QCOMPARE(table.FieldByName(QStringLiteral("값1")), QString());
        // Append starts a new row, SetFieldByName fills it, and Post stores it. The order is
        // fixed: setting a field without Append or Edit throws.
        table.Append();
        table.SetFieldByName(QStringLiteral("구분"), QStringLiteral("모니터설정"));
        table.SetFieldByName(QStringLiteral("값1"), QStringLiteral("34"));
        // The quote and the SQL text must come back unchanged, which requires values to be bound
        // and not joined into the statement.
        table.SetFieldByName(QStringLiteral("값2"), QStringLiteral("it's; DROP TABLE SETUP;--"));
        table.Post();
        QCOMPARE(Count("SETUP"), 1);
        // After Post the new row is the current one, so it can be read without another FindKey.
        QCOMPARE(table.FieldByName(QStringLiteral("값1")), QStringLiteral("34"));

        QVERIFY(table.FindKey(QStringLiteral("모니터설정")));
        QCOMPARE(table.FieldByName(QStringLiteral("값2")), QStringLiteral("it's; DROP TABLE SETUP;--"));
        QCOMPARE(table.FieldByName(QStringLiteral("값5")), QString());
        // Edit works on the current row, so FindKey has to succeed first. Post then changes that
        // row and adds none: 값1 and 값3 take the new values, 값2 keeps its old text and the count
        // stays 1.
        table.Edit();
        table.SetFieldByName(QStringLiteral("값1"), QStringLiteral("40"));
        table.SetFieldByName(QStringLiteral("값3"), QStringLiteral("12"));
        table.Post();

        QVERIFY(table.FindKey(QStringLiteral("모니터설정")));
        QCOMPARE(table.FieldByName(QStringLiteral("값1")), QStringLiteral("40"));
        QCOMPARE(table.FieldByName(QStringLiteral("값2")), QStringLiteral("it's; DROP TABLE SETUP;--"));
        QCOMPARE(table.FieldByName(QStringLiteral("값3")), QStringLiteral("12"));
        QCOMPARE(Setup(QStringLiteral("모니터설정"), "값3"), QStringLiteral("12"));
        QCOMPARE(Count("SETUP"), 1);

        // A second table component sees the same rows.
        SetupTable other;
        QVERIFY(other.FindKey(QStringLiteral("모니터설정")));
        QCOMPARE(other.FieldByName(QStringLiteral("값1")), QStringLiteral("40"));
    }

    void setupTableRefusals_data()
    {
        // The marker keeps "field never set", which reaches the table as NULL, apart from "field
        // set to an empty string".
        QTest::addColumn<QString>("key");     // 구분 of the appended row; "<unset>" for none
        QTest::addColumn<QString>("message"); // a fragment of the engine's message
        QTest::newRow("no 구분") << "<unset>" << "NOT NULL";
        QTest::newRow("empty 구분") << "" << "CHECK";
        QTest::newRow("구분 already present") << "기본설정" << "UNIQUE";
    }
    void setupTableRefusals()
    {
        QFETCH(QString, key);
        QFETCH(QString, message);
        QTemporaryDir dir;
        Tdmf dmf(dir.path());
        dmf.DataModuleCreate();
        SetupTable& table = *dmf.SQLMTSetup;
        // The first row is valid and supplies the key that the third data row repeats.
        table.Append();
        table.SetFieldByName(QStringLiteral("구분"), QStringLiteral("기본설정"));
        table.Post();

        table.Append();
        if (key != QLatin1String("<unset>"))
            table.SetFieldByName(QStringLiteral("구분"), key);
        table.SetFieldByName(QStringLiteral("값1"), QStringLiteral("x"));
        QString what;
        try {
            // Constraints are checked here and not in SetFieldByName: the fields take any text,
            // and Post raises the engine's refusal as an exception.
            table.Post();
        } catch (const std::runtime_error& error) {
            what = QString::fromStdString(error.what());
        }
        QVERIFY2(what.contains(message), qPrintable(what));
        QCOMPARE(Count("SETUP"), 1);
        // The refused row carried "x" in 값1. An empty value here shows that the row already
        // present was not overwritten by the append with the same key.
        QCOMPARE(Setup(QStringLiteral("기본설정"), "값1"), QString());
    }

    void setupTableMisuse()
    {
        QTemporaryDir dir;
        Tdmf dmf(dir.path());
        dmf.DataModuleCreate();
        SetupTable& table = *dmf.SQLMTSetup;
        // The value columns end at 값11. An unknown name throws even though no row is current.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, table.FieldByName(QStringLiteral("값12")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, table.SetFieldByName(QStringLiteral("값1"), QStringLiteral("x")));
        QVERIFY(!table.FindKey(QStringLiteral("none")));
        // The failed FindKey just before leaves no current row, so there is nothing to edit.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, table.Edit());
        table.Append();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, table.SetFieldByName(QStringLiteral("nope"), QStringLiteral("x")));
        // Append alone writes nothing; without Post the started row never reaches the table.
        QCOMPARE(Count("SETUP"), 0);
    }
};

QTEST_GUILESS_MAIN(TestTables)
#include "tst_tables.moc"
