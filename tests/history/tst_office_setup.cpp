// ridewatch-history office-setup on a real PostgreSQL server: run twice on a fresh database, by
// the superuser and by an administrator who only owns the database, the second run changing
// nothing; store IDs and arguments it refuses before touching the database; a login it cannot
// make.

#include "history/HistorySchema.h"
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
    int m_databases = 0;
    QString m_untouched;  // the database the refused runs name

    // A database no test has used, owned by owner when one is given.
    QString freshDatabase(const QString& owner = {})
    {
        const QString name = QStringLiteral("office_%1").arg(++m_databases);
        QString why;
        if (!m_server.createDatabase(name, &why))
            qWarning("%s", qPrintable(why));
        if (!owner.isEmpty()
            && !OfficeTest::Exec(m_server.connectionString(),
                                 {QStringLiteral("ALTER DATABASE %1 OWNER TO %2").arg(name, owner)}, &why))
            qWarning("%s", qPrintable(why));
        return name;
    }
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

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        QVERIFY2(m_server.start(&why), qPrintable(why));
        // An office's administrator who is no superuser: may make roles, owns its database.
        QVERIFY2(OfficeTest::Exec(m_server.connectionString(),
                                  {QStringLiteral("CREATE ROLE office_admin LOGIN CREATEROLE PASSWORD 'admin-pw'")}, &why),
                 qPrintable(why));
        m_untouched = freshDatabase();
    }

    void twiceOnAFreshDatabase_data()
    {
        QTest::addColumn<QString>("admin");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("owner");  // who owns the database; empty: the superuser
        QTest::addColumn<QStringList>("given");  // the --store values
        QTest::addColumn<QStringList>("stores");  // as cleaned
        QTest::newRow("superuser") << "postgres" << m_server.superPassword() << ""
                                   << QStringList{" Gangnam_1 ", "mapo"} << QStringList{"gangnam_1", "mapo"};
        QTest::newRow("database owner") << "office_admin" << "admin-pw" << "office_admin"
                                        << QStringList{"jongno", "JONGNO", "yongsan"} << QStringList{"jongno", "yongsan"};
    }
    void twiceOnAFreshDatabase()
    {
        QFETCH(QString, admin);
        QFETCH(QString, password);
        QFETCH(QString, owner);
        QFETCH(QStringList, given);
        QFETCH(QStringList, stores);
        const QString database = freshDatabase(owner);
        QStringList args{QStringLiteral("office-setup"), QStringLiteral("--database"), Url(m_server, database, admin)};
        for (const QString& store : given)
            args << QStringLiteral("--store") << store;

        const OfficeTest::ToolResult first = RunHistoryTool(args, password);
        QVERIFY2(first.exitCode == 0, first.err.constData());
        QVERIFY2(first.err.isEmpty(), first.err.constData());
        const QStringList said = Lines(first.out);
        QVERIFY2(said.contains(QStringLiteral("schema: version %1 (was 0)").arg(HistorySchema::currentVersion())),
                 first.out.constData());
        for (const QString& store : stores) {
            QVERIFY2(said.contains(QStringLiteral("role ridewatch_%1: created").arg(store)), first.out.constData());
            QVERIFY2(said.contains(QStringLiteral("store %1: account added (role ridewatch_%1)").arg(store)),
                     first.out.constData());
        }
        QVERIFY2(said.contains(QStringLiteral("policies: created on members, events, rounds, event_handled, positions,"
                                              " member_states, ridewatch_stores")),
                 first.out.constData());

        const OfficeTest::ToolResult second = RunHistoryTool(args, password);
        QVERIFY2(second.exitCode == 0, second.err.constData());
        QVERIFY2(second.err.isEmpty(), second.err.constData());
        const QStringList again = Lines(second.out);
        QCOMPARE(again.constFirst(), QStringLiteral("schema: version %1, up to date").arg(HistorySchema::currentVersion()));
        QCOMPARE(again.constLast(), QStringLiteral("done: nothing changed"));
        static const QRegularExpression change(QStringLiteral("created|granted|added|turned on|updated|may now"));
        for (const QString& line : again)
            QVERIFY2(!change.match(line).hasMatch(), qPrintable(line));
        for (const QString& store : stores) {
            QVERIFY2(again.contains(QStringLiteral("role ridewatch_%1: exists").arg(store)), second.out.constData());
            QVERIFY2(again.contains(QStringLiteral("role ridewatch_%1: rights in place").arg(store)),
                     second.out.constData());
        }

        QCOMPARE(superScalar(database, QStringLiteral("SELECT max(version) FROM ridewatch_schema")).toInt(),
                 HistorySchema::currentVersion());
        QCOMPARE(superScalar(database, QStringLiteral("SELECT string_agg(store || '=' || role, ',' ORDER BY store)"
                                                      " FROM ridewatch_stores"))
                     .toString(),
                 QStringLiteral("%1=ridewatch_%1,%2=ridewatch_%2").arg(stores.at(0), stores.at(1)));
        QCOMPARE(superScalar(database, QStringLiteral("SELECT count(*) FROM pg_class WHERE relrowsecurity AND relname IN"
                                                      " ('members', 'events', 'rounds', 'event_handled', 'positions',"
                                                      " 'member_states', 'ridewatch_stores')"))
                     .toInt(),
                 7);
        for (const QString& store : stores)
            QVERIFY(superScalar(database, QStringLiteral("SELECT rolcanlogin AND NOT rolsuper AND NOT rolbypassrls"
                                                         " FROM pg_roles WHERE rolname = 'ridewatch_%1'")
                                              .arg(store))
                        .toBool());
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
        QCOMPARE(superScalar(m_untouched, QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"))
                     .toInt(),
                 0);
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
