/*
 * Judges a connection string by where libpq would connect and how. Effective() gathers the options
 * in one map, from the string, the service file and the environment in that order, and a key
 * already present is not replaced. problemWith() then splits the host list, sets aside the entries
 * IsLocal() accepts, and returns a message when others remain without sslmode=verify-full.
 */
#include "history/office/ServerTrust.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <libpq-fe.h>

namespace {

using Options = QHash<QString, QString>;

// A string that libpq cannot parse gives an empty map, and Effective() goes on with the service
// and the environment.
Options Given(const QString& database)
{
    Options given;
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(database.toUtf8().constData(), &message);
    PQfreemem(message);
    if (!options)
        return given;
    // The array ends at a null keyword. Options not in the string have a null value; these and
    // empty ones are left out, so that a later source can fill them.
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val && *o->val)
            given.insert(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
    PQconninfoFree(options);
    return given;
}

// The options of a service in one service file (INI form: [name], then key=value lines).
bool ReadService(const QString& path, const QString& service, Options* into)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool inService = false;
    bool found = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inService = line == QLatin1Char('[') + service + QLatin1Char(']');
            found = found || inService;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (inService && eq > 0) {
            const QString key = line.left(eq).trimmed();
            // The first value wins: sslmode=require in the string stays, even if the service says
            // verify-full, and so does the first of two equal keys in a section.
            if (!into->contains(key))
                into->insert(key, line.mid(eq + 1).trimmed());
        }
    }
    // True once the section is there, even with no options in it; Effective() then leaves the
    // system's file unread.
    return found;
}

// Options as libpq fills them: the given ones, then the service's, then the environment's.
Options Effective(const QString& database)
{
    Options options = Given(database);
    const QString service = options.value(QStringLiteral("service"), qEnvironmentVariable("PGSERVICE"));
    if (!service.isEmpty()) {
        // The user's file first; the system's only when the service is not in it.
        const QString userFile = qEnvironmentVariable("PGSERVICEFILE", QDir::homePath() + QStringLiteral("/.pg_service.conf"));
        const QString systemFile = qEnvironmentVariable("PGSYSCONFDIR", QStringLiteral("/etc/postgresql-common"))
                                   + QStringLiteral("/pg_service.conf");
        if (!ReadService(userFile, service, &options))
            ReadService(systemFile, service, &options);
    }
    for (const auto& [key, variable] : {std::pair{"host", "PGHOST"}, std::pair{"hostaddr", "PGHOSTADDR"},
                                        std::pair{"sslmode", "PGSSLMODE"}, std::pair{"requiressl", "PGREQUIRESSL"}}) {
        const QString name = QString::fromLatin1(key);
        if (!options.contains(name) && qEnvironmentVariableIsSet(variable))
            options.insert(name, qEnvironmentVariable(variable));
    }
    return options;
}

// A host of libpq's list that is this computer: a socket folder, the loopback name or address.
bool IsLocal(const QString& host)
{
    // An empty host means libpq's default, a local socket; a leading @ names a socket in the
    // abstract namespace.
    if (host.isEmpty() || host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@'))
        || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Anchored at both ends, so a host name that merely begins like a loopback address does not
    // match.
    static const QRegularExpression loopback(
        QStringLiteral("^(127\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}|::1|0:0:0:0:0:0:0:1|::ffff:127\\.[0-9.]+)$"));
    return loopback.match(host).hasMatch();
}

}  // namespace

namespace ServerTrust {

QString problemWith(const QString& database, const QString& named)
{
    const Options options = Effective(database);
    // libpq connects to hostaddr where it is given, to host otherwise.
    const QString hosts = options.value(QStringLiteral("hostaddr"), options.value(QStringLiteral("host")));
    QStringList elsewhere;
    // One entry elsewhere is enough, as libpq may try each host in turn: "localhost,db1" leaves
    // db1. With no host set, the split gives one empty entry, which counts as local.
    for (const QString& host : hosts.split(QLatin1Char(',')))
        if (!IsLocal(host.trimmed()))
            elsewhere << host.trimmed();
    // Only verify-full passes for a server elsewhere: require and verify-ca do not check the host
    // name, and a missing sslmode compares as empty.
    if (elsewhere.isEmpty() || options.value(QStringLiteral("sslmode")) == QLatin1String("verify-full"))
        return {};
    return QStringLiteral("%1 names a server that is not this computer (%2) without sslmode=verify-full, so the store's"
                          " password could go to whoever answers there; add sslmode=verify-full and give this computer"
                          " the server's root certificate (~/.postgresql/root.crt)")
        .arg(named, elsewhere.join(QStringLiteral(", ")));
}

}  // namespace ServerTrust
