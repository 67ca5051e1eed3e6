// ridewatch-history office-setup on a real PostgreSQL server: run twice, by the superuser and by
// an administrator who may only make roles and databases, the second run changing nothing, each
// store in a database of its own that only its role may enter; roles that reach further refused;
// store IDs and arguments it refuses before touching the server; a login it cannot make.

#include "history/core/HistorySchema.h"
#include "tests/history/OfficeTestSupport.h"

#include <QRegularExpression>
#include <QtTest>

using OfficeTest::RunHistoryTool;
using OfficeTest::Scalar;
using OfficeTest::Url;

namespace {

QStringList Lines(const QByteArray& out)
{
    return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace

class TestOfficeSetup : public QObject {
    Q_OBJECT

    PgTestServer m_server;
    QString m_untouched;  // the database the refused runs name

    QVariant superScalar(const QString& database, const QString& sql)
    {
        return Scalar(m_server.connectionString(database), sql);
    }
    int storeRoles()
    {
        return superScalar(QStringLiteral("postgres"),
                           QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname LIKE 'ridewatch\\_%'"))
            .toInt();
    }
    int storeDatabases()
    {
        return superScalar(QStringLiteral("postgres"),
                           QStringLiteral("SELECT count(*) FROM pg_database WHERE datname LIKE 'ridewatch\\_%'"))
            .toInt();
    }
    OfficeTest::ToolResult setUp(const QStringList& stores, const QString& admin = QStringLiteral("postgres"),
                                 const QString& password = {})
    {
        QStringList args{QStringLiteral("office-setup"), QStringLiteral("--database"),
                         Url(m_server, QStringLiteral("postgres"), admin)};
        for (const QString& store : stores)
            args << QStringLiteral("--store") << store;
        return RunHistoryTool(args, password.isEmpty() ? m_server.superPassword() : password);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        QVERIFY2(m_server.start(&why), qPrintable(why));
        // An office's administrator who is no superuser: may make roles and databases.
        QVERIFY2(OfficeTest::Exec(m_server.connectionString(),
                                  {QStringLiteral("CREATE ROLE office_admin LOGIN CREATEROLE CREATEDB PASSWORD 'admin-pw'")},
                                  &why),
                 qPrintable(why));
        m_untouched = QStringLiteral("untouched");
        QVERIFY2(m_server.createDatabase(m_untouched, &why), qPrintable(why));
    }

    void twiceOnAFreshServer_data()
    {
        QTest::addColumn<QString>("admin");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("given");  // the --store values
        QTest::addColumn<QStringList>("stores");  // as cleaned
        QTest::newRow("superuser") << "postgres" << m_server.superPassword() << QStringList{" Gangnam_1 ", "mapo"}
                                   << QStringList{"gangnam_1", "mapo"};
        QTest::newRow("administrator") << "office_admin" << "admin-pw" << QStringList{"jongno", "JONGNO", "yongsan"}
                                       << QStringList{"jongno", "yongsan"};
    }
    void twiceOnAFreshServer()
    {
        QFETCH(QString, admin);
        QFETCH(QString, password);
        QFETCH(QStringList, given);
        QFETCH(QStringList, stores);

        const OfficeTest::ToolResult first = setUp(given, admin, password);
        QVERIFY2(first.exitCode == 0, first.err.constData());
        QVERIFY2(first.err.isEmpty(), first.err.constData());
        const QStringList said = Lines(first.out);
        for (const QString& store : stores) {
            const QString version = QString::number(HistorySchema::currentVersion());
            for (const QString& line : {QStringLiteral("role ridewatch_%1: created").arg(store),
                                        QStringLiteral("database ridewatch_%1: created").arg(store),
                                        QStringLiteral("database ridewatch_%1: schema version %2 (was 0)").arg(store, version)})
                QVERIFY2(said.contains(line), first.out.constData());
        }

        const OfficeTest::ToolResult second = setUp(given, admin, password);
        QVERIFY2(second.exitCode == 0, second.err.constData());
        QVERIFY2(second.err.isEmpty(), second.err.constData());
        const QStringList again = Lines(second.out);
        QCOMPARE(again.constLast(), QStringLiteral("done: nothing changed"));
        static const QRegularExpression change(QStringLiteral("created|granted|taken|set|may now|only|ends after|was"));
        for (const QString& line : again)
            QVERIFY2(!change.match(line).hasMatch(), qPrintable(line));

        for (const QString& store : stores) {
            const QString name = QStringLiteral("ridewatch_") + store;
            QCOMPARE(superScalar(name, QStringLiteral("SELECT max(version) FROM ridewatch_schema")).toInt(),
                     HistorySchema::currentVersion());
            // Its own database only, owned by the administrator; nothing owned, a bounded role.
            QCOMPARE(superScalar(QStringLiteral("postgres"),
                                 QStringLiteral("SELECT string_agg(datname, ',' ORDER BY datname) FROM pg_database"
                                                " WHERE datname LIKE 'ridewatch\\_%%' AND has_database_privilege('%1', oid, 'CONNECT')")
                                     .arg(name))
                         .toString(),
                     name);
            QCOMPARE(superScalar(QStringLiteral("postgres"),
                                 QStringLiteral("SELECT datdba::regrole::text FROM pg_database WHERE datname = '%1'").arg(name))
                         .toString(),
                     admin);
            QCOMPARE(superScalar(name, QStringLiteral("SELECT count(*) FROM pg_class WHERE relowner = '%1'::regrole").arg(name))
                         .toInt(),
                     0);
            QVERIFY(superScalar(QStringLiteral("postgres"),
                                QStringLiteral("SELECT rolcanlogin AND NOT rolsuper AND NOT rolbypassrls AND NOT rolcreaterole"
                                               " AND NOT rolcreatedb AND rolconnlimit = 16 FROM pg_roles WHERE rolname = '%1'")
                                    .arg(name))
                        .toBool());
            QVERIFY(superScalar(QStringLiteral("postgres"),
                                QStringLiteral("SELECT setconfig::text LIKE '%%idle_in_transaction_session_timeout=10s%%'"
                                               " FROM pg_db_role_setting WHERE setrole = '%1'::regrole")
                                    .arg(name))
                        .toBool());
            // Numbers the server hands out itself; no sequence the role may use.
            QCOMPARE(superScalar(name, QStringLiteral("SELECT string_agg(table_name || '.' || identity_generation, ','"
                                                      " ORDER BY table_name) FROM information_schema.columns"
                                                      " WHERE is_identity = 'YES'"))
                         .toString(),
                     QStringLiteral("events.ALWAYS,members.ALWAYS"));
            QCOMPARE(superScalar(name, QStringLiteral("SELECT count(*) FROM pg_class WHERE relkind = 'S'"
                                                      " AND has_sequence_privilege('%1', oid, 'USAGE')")
                                           .arg(name))
                         .toInt(),
                     0);
        }
    }

    // A role that could reach past its own store is not made a store's.
    void rolesThatReachFurtherRefused_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QStringList>("before");  // run as the superuser on the store's database, once it exists
        QTest::addColumn<QString>("message");
        QTest::newRow("superuser") << "su" << QStringList{"ALTER ROLE ridewatch_su SUPERUSER"} << "is a superuser";
        QTest::newRow("bypasses row security") << "rls" << QStringList{"ALTER ROLE ridewatch_rls BYPASSRLS"}
                                               << "bypasses row security";
        QTest::newRow("makes roles") << "cr" << QStringList{"ALTER ROLE ridewatch_cr CREATEROLE"} << "may create roles";
        QTest::newRow("member of the tables' owner")
            << "inh" << QStringList{"GRANT postgres TO ridewatch_inh"} << "is a member of postgres";
        QTest::newRow("owns a table") << "own" << QStringList{"ALTER TABLE events OWNER TO ridewatch_own"}
                                      << "owns events";
        QTest::newRow("owns its database") << "db" << QStringList{"ALTER DATABASE ridewatch_db OWNER TO ridewatch_db"}
                                           << "belongs to the role ridewatch_db";
    }
    void rolesThatReachFurtherRefused()
    {
        QFETCH(QString, store);
        QFETCH(QStringList, before);
        QFETCH(QString, message);
        const OfficeTest::ToolResult made = setUp({store});
        QVERIFY2(made.exitCode == 0, made.err.constData());
        QString why;
        QVERIFY2(OfficeTest::Exec(m_server.connectionString(QStringLiteral("ridewatch_") + store), before, &why),
                 qPrintable(why));
        const OfficeTest::ToolResult run = setUp({store});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
        QCOMPARE(run.err.count('\n'), 1);
    }

    void refusedBeforeTouchingTheDatabase_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("message");
        const QString notAnId = QStringLiteral("is not a store's login ID");
        QTest::newRow("empty") << "" << notAnId;
        QTest::newRow("only spaces") << "   " << notAnId;
        QTest::newRow("inner space") << "a b" << notAnId;
        QTest::newRow("statement") << "x;drop" << notAnId;
        QTest::newRow("quotation mark") << "x\"y" << notAnId;
        QTest::newRow("41 characters") << QString(41, u'a') << notAnId;
        QTest::newRow("hangul") << "강남" << notAnId;
    }
    void refusedBeforeTouchingTheDatabase()
    {
        QFETCH(QString, store);
        QFETCH(QString, message);
        const int rolesBefore = storeRoles();
        const int databasesBefore = storeDatabases();
        // A good store ahead of the bad one: nothing at all is made for it either.
        const OfficeTest::ToolResult run =
            RunHistoryTool({QStringLiteral("office-setup"), QStringLiteral("--database"),
                            Url(m_server, m_untouched, m_server.superUser()), QStringLiteral("--store"),
                            QStringLiteral("fine"), QStringLiteral("--store"), store},
                           m_server.superPassword());
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY(run.out.isEmpty());
        QCOMPARE(storeRoles(), rolesBefore);
        QCOMPARE(storeDatabases(), databasesBefore);
    }

    void argumentsRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        const QString url = Url(m_server, QStringLiteral("postgres"), m_server.superUser());
        const QString setup = QStringLiteral("office-setup");
        QTest::newRow("no store") << QStringList{setup, "--database", url} << "--store is required";
        QTest::newRow("no database") << QStringList{setup, "--store", "a"} << "--database is required";
        QTest::newRow("password in the connection string")
            << QStringList{setup, "--database", url + " password=visible", "--store", "a"} << "holds a password";
        QTest::newRow("password in the URI")
            << QStringList{setup, "--database", QStringLiteral("postgresql://postgres:visible@127.0.0.1:%1/postgres")
                                                    .arg(m_server.port()),
                           "--store", "a"}
            << "holds a password";
        QTest::newRow("not a connection string")
            << QStringList{setup, "--database", "host='unclosed", "--store", "a"} << "not a connection string";
        QTest::newRow("a stray word") << QStringList{setup, "now", "--database", url, "--store", "a"}
                                      << "takes no argument";
        const QStringList range{"--from", "2024-05-01 14:00", "--to", "2024-05-01 15:00"};
        QTest::newRow("export from both") << QStringList{"export", "--format", "csv", "--db", "history.db", "--database",
                                                         url} + range
                                          << "--db and --database";
        QTest::newRow("report from both") << QStringList{"report", "--format", "csv", "--from", "2024-05-01", "--db",
                                                         "history.db", "--database", url}
                                          << "--db and --database";
        QTest::newRow("export with a password")
            << QStringList{"export", "--format", "csv", "--database", url + " password=visible"} + range
            << "holds a password";
    }
    void argumentsRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const OfficeTest::ToolResult run = RunHistoryTool(args, m_server.superPassword());
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
        QVERIFY2(!run.err.contains("visible"), run.err.constData());
        QCOMPARE(run.err.count('\n'), 1);
    }

    void loginRefused()
    {
        const OfficeTest::ToolResult run =
            RunHistoryTool({QStringLiteral("office-setup"), QStringLiteral("--database"),
                            Url(m_server, m_untouched, m_server.superUser()), QStringLiteral("--store"),
                            QStringLiteral("fine")},
                           QStringLiteral("not-the-password"));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith("ridewatch-history: cannot connect to "), run.err.constData());
        QVERIFY2(run.err.contains("password authentication failed"), run.err.constData());
        QVERIFY(run.out.isEmpty());
    }

    void helpNamesTheOptions()
    {
        const OfficeTest::ToolResult run = RunHistoryTool({QStringLiteral("office-setup"), QStringLiteral("--help")}, {});
        QCOMPARE(run.exitCode, 0);
        for (const char* option : {"--database <url>", "--store <id>", "\\password"})
            QVERIFY2(run.out.contains(option), run.out.constData());
    }
};

QTEST_GUILESS_MAIN(TestOfficeSetup)
#include "tst_office_setup.moc"
