#pragma once
// Helpers for the tests of the office database: the ridewatch-history program run with a
// password in PGPASSWORD (never on its command line), and statements run on a connection of
// the test's own to a PgTestServer.

#include "history/file/HistoryFile.h"
#include "history/core/HistoryPlace.h"
#include "history/office/HistoryServer.h"
#include "tests/support/PgTestServer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace OfficeTest {

// A connection string to the server as user, without a password: what an office gives the
// program, which then finds the password where libpq looks for it.
inline QString Url(const PgTestServer& server, const QString& database, const QString& user)
{
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 connect_timeout=10")
        .arg(server.host())
        .arg(server.port())
        .arg(database, user);
}

struct ToolResult {
    int exitCode = -1;  // -1: it crashed or did not end
    QByteArray out;
    QByteArray err;
};

// Runs build/bin/ridewatch-history with args, PGPASSWORD set to password.
inline ToolResult RunHistoryTool(const QStringList& args, const QString& password)
{
    const QString program =
        qEnvironmentVariable("RIDEWATCH_BIN_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"))
        + QStringLiteral("/ridewatch-history");
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSWORD"), password);
    environment.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Seoul"));
    tool.setProcessEnvironment(environment);
    tool.start(program, args);
    ToolResult result;
    if (tool.waitForFinished(120000) && tool.exitStatus() == QProcess::NormalExit)
        result.exitCode = tool.exitCode();
    result.out = tool.readAllStandardOutput();
    result.err = tool.readAllStandardError();
    return result;
}

// Runs fn on a connection of its own to connectionString; false with why when it does not open.
inline bool WithConnection(const QString& connectionString, const std::function<void(QSqlDatabase&)>& fn,
                           QString* why)
{
    const QString name = HistoryFile::uniqueConnectionName("office-test");
    bool opened = false;
    {
        QSqlDatabase db;
        opened = HistoryServer::open(HistoryPlace::onServer(connectionString, QString()), name, &db, why);
        if (opened)
            fn(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return opened;
}

// Runs the statements in order; false with why at the first that fails.
inline bool Exec(const QString& connectionString, const QStringList& statements, QString* why)
{
    bool ok = false;
    const bool opened = WithConnection(
        connectionString,
        [&](QSqlDatabase& db) {
            QSqlQuery q(db);
            ok = true;
            for (const QString& sql : statements) {
                if (!q.exec(sql)) {
                    *why = sql + QStringLiteral(": ") + q.lastError().text();
                    ok = false;
                    return;
                }
            }
        },
        why);
    return opened && ok;
}

// The first value of sql's first row; an invalid QVariant when it fails or gives no row.
inline QVariant Scalar(const QString& connectionString, const QString& sql)
{
    QVariant value;
    QString why;
    WithConnection(
        connectionString,
        [&](QSqlDatabase& db) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                value = q.value(0);
        },
        &why);
    return value;
}

}  // namespace OfficeTest
