#pragma once
// `ridewatch-history office-setup`: makes an office's PostgreSQL database ready for the
// monitors of its stores. The history's tables are brought up to date; each store gets a login
// role (ridewatch_<ID>) with the rights a monitor needs; and row-level security keeps every
// role to its own store's rows, reading and writing. Run by the office's administrator, whose
// password libpq finds in ~/.pgpass or PGPASSWORD; running it again changes nothing.

#include <QString>
#include <QStringList>

#include <optional>

// A store's account as the setup takes it: the login ID cleaned as the login dialog cleans it
// (trimmed, A-Z lower-cased), when a role can be named after it (1 to 40 of a-z, 0-9 and _);
// nothing otherwise.
std::optional<QString> OfficeStoreId(const QString& text);

// The exit status: 0 done, 1 the database could not be reached or refused a step (nothing of
// the setup is then changed but the schema's steps already committed), 2 wrong arguments.
int RunOfficeSetup(const QStringList& arguments);
