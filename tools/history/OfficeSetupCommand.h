#pragma once
// `ridewatch-history office-setup`: makes an office's PostgreSQL server ready for the monitors
// of its stores. Each store gets a database of its own (ridewatch_<ID>), with the history's
// tables up to date, and a login role of the same name that may connect to that database
// only, owns nothing, and holds the rights a monitor needs and no more; so one store's locks,
// rows, numbers, notices and statistics are out of another's reach by the server's own
// boundary. Run by the office's administrator, whose password libpq finds in ~/.pgpass or
// PGPASSWORD; running it again changes nothing.

#include <QString>
#include <QStringList>

#include <optional>

// A store's account as the setup takes it: the login ID cleaned as the login dialog cleans it
// (trimmed, A-Z lower-cased), when a role and a database can be named after it (1 to 40 of
// a-z, 0-9 and _); nothing otherwise.
std::optional<QString> OfficeStoreId(const QString& text);

// The exit status: 0 done, 1 the server could not be reached or refused a step (the stores
// before the failing one are set up; the failing store's rights are left as they were), 2
// wrong arguments.
int RunOfficeSetup(const QStringList& arguments);
