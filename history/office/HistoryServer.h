#pragma once
// Opening a connection to the office's PostgreSQL database of a history place. The setting is
// a libpq connection string or URI; libpq reads it, so every form libpq knows works (a service
// name, sslmode, a host list) and the password comes from where libpq finds it (the password
// file, the service file, PGPASSWORD) or from the secret store, never from ridewatch.conf.

#include <QList>
#include <QString>

#include <utility>

class QSqlDatabase;
struct HistoryPlace;

namespace HistoryServer {

// What a connection is for. With a list of servers (a primary and its standby, as
// pg_auto_failover's URI names them), writes go to the one that takes them
// (target_session_attrs=read-write unless the setting says otherwise) and reads to a standby
// when one answers (prefer-standby), to the primary when none does.
enum class Use { Writes, Reads };

// Adds a QPSQL connection named name for the place's database and opens it; false with why
// (the server's own sentence) when it does not open. The connection is added either way:
// remove it with QSqlDatabase::removeDatabase. password, when not empty, is the one the
// secret store holds for this database.
bool open(const HistoryPlace& place, const QString& name, QSqlDatabase* db, QString* why,
          const QString& password = {}, Use use = Use::Writes);
// The options as a connection for use takes them: target_session_attrs set as above when the
// options name more than one server.
void withSessionAttrs(QList<std::pair<QString, QString>>* values, Use use);
// The connection string with any password in it replaced by "***", for messages.
QString withoutPassword(const QString& database);
// The same connection (host, user, TLS and the rest) to another database of the server, as a
// key=value connection string.
QString withDatabase(const QString& database, const QString& name);
// False with why when the text is not a connection string or URI libpq can read.
bool parses(const QString& database, QString* why);
// True when the connection string carries a password of its own.
bool holdsPassword(const QString& database);
// Why a connection string given as named ("history_database", "--database") cannot be used:
// text libpq cannot read, a password in it (a settings file or a command line is read by
// others on the computer), or a server elsewhere without sslmode=verify-full (ServerTrust);
// empty when it can.
QString problemWith(const QString& database, const QString& named);
// True when why says the server refused who we are (a wrong password, no such role, no
// right to connect): trying again will not help until someone changes a setting.
bool refusedLogin(const QString& why);

}  // namespace HistoryServer
