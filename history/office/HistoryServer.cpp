#include "history/office/HistoryServer.h"

#include "history/core/HistoryPlace.h"
#include "history/office/ServerTrust.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <libpq-fe.h>
#include <poll.h>

#include <cstring>
#include <vector>

#include <algorithm>
#include <memory>

namespace {

struct ParsedOptions {
    QList<std::pair<QString, QString>> values;  // keyword, value: the ones given
    QString error;
};

ParsedOptions Parse(const QString& database)
{
    ParsedOptions parsed;
    char* message = nullptr;
    const QByteArray text = database.toUtf8();
    PQconninfoOption* options = PQconninfoParse(text.constData(), &message);
    if (!options) {
        parsed.error = message ? QString::fromUtf8(message).trimmed() : QStringLiteral("not a connection string");
        PQfreemem(message);
        return parsed;
    }
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val && *o->val)
            parsed.values.append({QString::fromUtf8(o->keyword), QString::fromUtf8(o->val)});
    PQconninfoFree(options);
    return parsed;
}

// libpq's keepalives and user timeout, unless the connection string sets its own.
const std::pair<QString, QString> kClientKeepalives[] = {
    {QStringLiteral("keepalives"), QStringLiteral("1")},
    {QStringLiteral("keepalives_idle"), QStringLiteral("5")},
    {QStringLiteral("keepalives_interval"), QStringLiteral("2")},
    {QStringLiteral("keepalives_count"), QStringLiteral("3")},
    {QStringLiteral("tcp_user_timeout"), QStringLiteral("10000")},
};
// The session's settings on the server, in one round trip.
const char* const kSessionLimits =
    "SELECT set_config('tcp_keepalives_idle', '5', false), set_config('tcp_keepalives_interval', '2', false),"
    " set_config('tcp_keepalives_count', '3', false), set_config('tcp_user_timeout', '10000', false),"
    " set_config('lock_timeout', '5s', false), set_config('statement_timeout', '120s', false),"
    " set_config('idle_in_transaction_session_timeout', '5s', false)";

// A value as libpq's key=value form wants it: in single quotes, with \ and ' escaped.
QString Quoted(QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

// How a failed login's sentence carries the server's SQLSTATE.
const char* const kStateMark = "SQLSTATE ";

// The server's SQLSTATE for a login that failed, asked for on a connection of libpq's own with
// the same options, whose answer is written with its state; empty when there is none (the
// server never answered) or the login now succeeds.
QString LoginState(const QList<std::pair<QString, QString>>& given, const QStringList& added, const QString& password)
{
    QList<QByteArray> keys;
    QList<QByteArray> values;
    for (const auto& [key, value] : given) {
        keys << key.toUtf8();
        values << (key == QLatin1String("password") && !password.isEmpty() ? password : value).toUtf8();
    }
    for (const QString& option : added) {
        const qsizetype eq = option.indexOf(QLatin1Char('='));
        keys << option.left(eq).toUtf8();
        QString value = option.mid(eq + 1);
        if (value.startsWith(QLatin1Char('\'')))
            value = value.mid(1, value.size() - 2).replace(QLatin1String("\\'"), QLatin1String("'"))
                        .replace(QLatin1String("\\\\"), QLatin1String("\\"));
        values << value.toUtf8();
    }
    if (!password.isEmpty() && !keys.contains("password")) {
        keys << "password";
        values << password.toUtf8();
    }
    std::vector<const char*> k;
    std::vector<const char*> v;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        k.push_back(keys.at(i).constData());
        v.push_back(values.at(i).constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    PGconn* conn = PQconnectStartParams(k.data(), v.data(), 0);
    if (!conn)
        return {};
    PQsetErrorVerbosity(conn, PQERRORS_SQLSTATE);
    QString state;
    PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
    QDeadlineTimer deadline(10000);
    while (PQstatus(conn) != CONNECTION_BAD && polled != PGRES_POLLING_OK && polled != PGRES_POLLING_FAILED
           && !deadline.hasExpired()) {
        pollfd fd{PQsocket(conn), short(polled == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (fd.fd >= 0 && ::poll(&fd, 1, int(qMin<qint64>(deadline.remainingTime(), 1000))) < 0)
            break;
        polled = PQconnectPoll(conn);
    }
    if (polled == PGRES_POLLING_FAILED || PQstatus(conn) == CONNECTION_BAD) {
        static const QRegularExpression answer(QStringLiteral("(?:FATAL|ERROR):  ([0-9A-Z]{5})"));
        const QRegularExpressionMatch m = answer.match(QString::fromUtf8(PQerrorMessage(conn)));
        if (m.hasMatch())
            state = m.captured(1);
    }
    PQfinish(conn);
    return state;
}

}  // namespace

QString HistoryPlace::shown() const
{
    return isServer() ? HistoryServer::withoutPassword(database) : QDir::toNativeSeparators(file);
}

namespace HistoryServer {

void withSessionAttrs(QList<std::pair<QString, QString>>* values, Use use)
{
    int hosts = 1;
    for (const QString& key : {QStringLiteral("host"), QStringLiteral("hostaddr")})
        for (const auto& [given, value] : *values)
            if (given == key)
                hosts = qMax(hosts, int(value.split(QLatin1Char(',')).size()));
    if (hosts < 2)
        return;
    const QString key = QStringLiteral("target_session_attrs");
    const auto given = std::find_if(values->begin(), values->end(), [&](const auto& v) { return v.first == key; });
    if (use == Use::Reads) {
        // A read goes to a standby of the list when one answers, so that a month's report does
        // not load the server that records; to any server of it otherwise.
        if (given != values->end())
            given->second = QStringLiteral("prefer-standby");
        else
            values->append({key, QStringLiteral("prefer-standby")});
    } else if (given == values->end()) {
        // A write must reach the primary: a standby of the list refuses it.
        values->append({key, QStringLiteral("read-write")});
    }
}

bool parses(const QString& database, QString* why)
{
    const ParsedOptions parsed = Parse(database);
    if (parsed.error.isEmpty())
        return true;
    *why = parsed.error;
    return false;
}

QString withoutPassword(const QString& database)
{
    const ParsedOptions parsed = Parse(database);
    if (!parsed.error.isEmpty())
        return QStringLiteral("(a connection string libpq cannot read)");
    QStringList parts;
    for (const auto& [key, value] : parsed.values)
        parts << key + QLatin1Char('=') + (key == QLatin1String("password") ? QStringLiteral("***") : Quoted(value));
    return parts.join(QLatin1Char(' '));
}

QString withDatabase(const QString& database, const QString& name)
{
    QStringList parts;
    for (const auto& [key, value] : Parse(database).values)
        if (key != QLatin1String("dbname"))
            parts << key + QLatin1Char('=') + Quoted(value);
    parts << QStringLiteral("dbname=") + Quoted(name);
    return parts.join(QLatin1Char(' '));
}

bool open(const HistoryPlace& place, const QString& name, QSqlDatabase* db, QString* why, const QString& password,
          Use use)
{
    *db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    if (!db->isValid()) {
        *why = QStringLiteral("the PostgreSQL driver of Qt SQL is not installed (libqt6sql6-psql)");
        return false;
    }
    ParsedOptions parsed = Parse(place.database);
    if (!parsed.error.isEmpty()) {
        *why = QStringLiteral("history_database is not a connection string: %1").arg(parsed.error);
        return false;
    }
    withSessionAttrs(&parsed.values, use);
    // Everything but the password goes to libpq as the connection string gives it: Qt's own
    // host and port fields hold one server, and a list of them (a primary and its standby)
    // must reach libpq whole. Qt's driver turns ';' into spaces and adds its options last.
    QStringList options;
    QStringList added;
    bool hasTimeout = false;
    bool hasName = false;
    for (const auto& [key, value] : parsed.values) {
        if (key == QLatin1String("password"))
            db->setPassword(value);
        else
            options << key + QLatin1Char('=') + Quoted(value);
        hasTimeout = hasTimeout || key == QLatin1String("connect_timeout");
        hasName = hasName || key == QLatin1String("application_name");
    }
    if (!password.isEmpty())
        db->setPassword(password);
    // A server that does not answer must not hold the writer for libpq's default of forever.
    if (!hasTimeout)
        added << QStringLiteral("connect_timeout=5");
    if (!hasName)
        added << QStringLiteral("application_name=ridewatch");
    // A server that vanishes (a cable pulled, a PC asleep) is noticed within seconds, not the
    // kernel's two hours: probes on an idle link, and unacknowledged data given up on.
    for (const auto& [key, value] : kClientKeepalives)
        if (!std::any_of(parsed.values.cbegin(), parsed.values.cend(), [&](const auto& given) { return given.first == key; }))
            added << key + QLatin1Char('=') + value;
    db->setConnectOptions((options + added).join(QLatin1Char(';')));
    if (db->open()) {
        // The server's side of the same, and bounds on any one wait: a lock held by a frozen
        // monitor, a statement that never ends, a transaction left open.
        QSqlQuery session(*db);
        if (session.exec(QString::fromLatin1(kSessionLimits)))
            return true;
        *why = session.lastError().text().trimmed();
        db->close();
        return false;
    }
    *why = db->lastError().text().trimmed();
    if (why->isEmpty())
        *why = QStringLiteral("cannot connect to %1").arg(withoutPassword(place.database));
    // Qt's driver gives no state for a login it could not make: the server's answer is
    // asked for again, with its state, so that it can be judged by it.
    if (const QString state = LoginState(parsed.values, added, password); !state.isEmpty())
        *why += QStringLiteral(" [%1%2]").arg(kStateMark, state);
    return false;
}

bool holdsPassword(const QString& database)
{
    for (const auto& option : Parse(database).values)
        if (option.first == QLatin1String("password"))
            return true;
    return false;
}

QString problemWith(const QString& database, const QString& named)
{
    QString why;
    if (!parses(database, &why))
        return QStringLiteral("%1 is not a connection string libpq can read (%2)").arg(named, why);
    if (holdsPassword(database))
        return QStringLiteral("%1 holds a password; keep it in ~/.pgpass, a service file or PGPASSWORD instead").arg(named);
    return ServerTrust::problemWith(database, named);
}

bool refusedLogin(const QString& why)
{
    const qsizetype mark = why.lastIndexOf(QLatin1String(kStateMark));
    if (mark >= 0) {
        const QString state = why.mid(mark + qsizetype(std::strlen(kStateMark)), 5);
        // 28: who we are (a wrong password, no such role, a pg_hba.conf line); 3D000: no such
        // database; 42501: no right to connect. Anything else (53300, too many connections;
        // 57P03, starting up) passes.
        return state.startsWith(QLatin1String("28")) || state == QLatin1String("3D000")
               || state == QLatin1String("42501");
    }
    // Said by libpq itself, before or without the server's answer: a setting to change.
    for (const char* words : {"no password supplied", "does not support SSL", "certificate", "root certificate"})
        if (why.contains(QLatin1String(words)))
            return true;
    return false;
}

}  // namespace HistoryServer
