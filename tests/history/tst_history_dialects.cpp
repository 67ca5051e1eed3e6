// The SQLite file and the office's PostgreSQL database brought up to date from the one list of
// steps: the same tables with the same columns in the same order, the same NOT NULLs, the same
// indexes made by name, and the same version.

#include "history/core/HistorySchema.h"
#include "history/office/HistoryServer.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/history/OfficeTestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// A column as both databases can say it: its name, and whether it may hold no value.
QString Column(const QString& name, bool notNull)
{
    return notNull ? name + QStringLiteral(" NOT NULL") : name;
}

QStringList Strings(QSqlQuery& q)
{
    QStringList values;
    while (q.next())
        values << q.value(0).toString();
    return values;
}

}  // namespace

class TestHistoryDialects : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    QString m_file;
    PgTestServer m_server;
    QString m_office;  // the connection string of the migrated PostgreSQL database

    QStringList fileList(const QString& sql)
    {
        QStringList values;
        HistoryTest::WithConnection(m_file, [&](QSqlDatabase& db) {
            QSqlQuery q(db);
            if (q.exec(sql))
                values = Strings(q);
        });
        return values;
    }
    QStringList officeList(const QString& sql)
    {
        QStringList values;
        QString why;
        OfficeTest::WithConnection(
            m_office,
            [&](QSqlDatabase& db) {
                QSqlQuery q(db);
                if (q.exec(sql))
                    values = Strings(q);
            },
            &why);
        return values;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        m_file = m_folder.filePath(QStringLiteral("history.db"));
        bool migrated = false;
        HistoryTest::WithConnection(m_file, [&](QSqlDatabase& db) { migrated = HistorySchema::migrate(db, &why); });
        QVERIFY2(migrated, qPrintable(why));

        QVERIFY2(m_server.start(&why), qPrintable(why));
        QVERIFY2(m_server.createDatabase(QStringLiteral("office"), &why), qPrintable(why));
        m_office = m_server.connectionString(QStringLiteral("office"));
        migrated = false;
        QVERIFY2(OfficeTest::WithConnection(
                     m_office, [&](QSqlDatabase& db) { migrated = HistorySchema::migrate(db, &why); }, &why),
                 qPrintable(why));
        QVERIFY2(migrated, qPrintable(why));
    }

    void sameVersion()
    {
        QCOMPARE(HistoryTest::Scalar(m_file, QStringLiteral("PRAGMA user_version")), qint64(HistorySchema::currentVersion()));
        QCOMPARE(OfficeTest::Scalar(m_office, QStringLiteral("SELECT max(version) FROM ridewatch_schema")).toInt(),
                 HistorySchema::currentVersion());
    }

    void sameTablesAndIndexes()
    {
        // The office database keeps its version in a table, the file in its header; the lease
        // and the day tables of positions are the office's alone.
        const QStringList fileTables =
            fileList(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
        const QStringList officeTables =
            officeList(QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema ="
                                      " current_schema() AND table_name NOT LIKE 'ridewatch\\_%' AND table_name NOT IN"
                                      " (SELECT relname FROM pg_class WHERE relispartition) ORDER BY table_name"));
        QVERIFY(!fileTables.isEmpty());
        QCOMPARE(officeTables, fileTables);
        // The indexes the steps make by name; those of keys and UNIQUE are named by each database.
        QCOMPARE(officeList(QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = current_schema() AND"
                                           " indexname NOT IN (SELECT conname FROM pg_constraint) ORDER BY indexname")),
                 fileList(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"
                                         " ORDER BY name")));
    }

    void sameColumns_data()
    {
        QTest::addColumn<QString>("table");
        for (const QString& table : fileList(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
            QTest::newRow(qPrintable(table)) << table;
    }
    void sameColumns()
    {
        QFETCH(QString, table);
        // SQLite does not mark a key's columns NOT NULL; they are never null (a rowid, or a
        // key of a table without rowid), as PostgreSQL's are.
        QStringList fileColumns;
        HistoryTest::WithConnection(m_file, [&](QSqlDatabase& db) {
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT name, \"notnull\" OR pk > 0 FROM pragma_table_info('%1') ORDER BY cid")
                               .arg(table)));
            while (q.next())
                fileColumns << Column(q.value(0).toString(), q.value(1).toBool());
        });
        QStringList officeColumns;
        QString why;
        OfficeTest::WithConnection(
            m_office,
            [&](QSqlDatabase& db) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT column_name, is_nullable = 'NO' FROM information_schema.columns"
                                         " WHERE table_schema = current_schema() AND table_name = ?"
                                         " ORDER BY ordinal_position"));
                q.addBindValue(table);
                QVERIFY(q.exec());
                while (q.next())
                    officeColumns << Column(q.value(0).toString(), q.value(1).toBool());
            },
            &why);
        QVERIFY(!fileColumns.isEmpty());
        QCOMPARE(officeColumns, fileColumns);
    }
};

QTEST_GUILESS_MAIN(TestHistoryDialects)
#include "tst_history_dialects.moc"
