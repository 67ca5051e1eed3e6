#pragma once
// Whether a connection string would send the store's password to a server that has not shown
// who it is: a server that is not on this computer must be reached with sslmode=verify-full
// (TLS, the certificate checked against the root certificate and the host name). The
// settings are judged as libpq will use them: the string's own, then its service's (the
// service file), then the environment's.

#include <QString>

namespace ServerTrust {

// Why the connection string may not be used as named ("history_database", "--database"):
// a server elsewhere without sslmode=verify-full; empty when it may.
QString problemWith(const QString& database, const QString& named);

}  // namespace ServerTrust
