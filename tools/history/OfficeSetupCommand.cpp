/*
 * Sets up an office's PostgreSQL server for the stores named on the command line. RunOfficeSetup()
 * checks the connection string and cleans the store IDs before anything connects; Run() then holds
 * one administrator connection and hands it to SetUpStore() for one store after another, stopping
 * at the first that fails. StoreSetup does its server part over that connection and its database
 * part over a second one, opened to the store's own database. The lines of both parts go to
 * standard output, and the changes are summed for the closing line.
 */
#include "OfficeSetupCommand.h"

#include "CommandOptions.h"
#include "CommandOutput.h"

#include "StoreSetup.h"

#include "common/TextNumbers.h"
#include "history/file/HistoryFile.h"
#include "history/core/HistoryPlace.h"
#include "history/office/HistoryServer.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <cstdio>

namespace {

// Says the lines a step made, as they come, so a failure later leaves the record of what was done.
void Print(const QStringList& lines)
{
    for (const QString& line : lines)
        std::printf("%s\n", qPrintable(line));
    // Standard output is buffered when it goes to a file or a pipe; without the flush these lines
    // could appear after a later complaint on standard error.
    std::fflush(stdout);
}

// The two settings hold for this session alone, so other connections keep theirs. A
// statement_timeout of 0 means no limit.
bool OpenQuietly(const QString& database, const QString& connection, QSqlDatabase* db, QString* why)
{
    if (!HistoryServer::open(HistoryPlace::onServer(database, QString()), connection, db, why))
        return false;
    // The server's notices ("... does not exist, skipping") are no outcome of the setup.
    QSqlQuery(*db).exec(QStringLiteral("SET client_min_messages TO warning"));
    // Bringing a large history up to date may take a while; nobody else waits on the setup.
    QSqlQuery(*db).exec(QStringLiteral("SET statement_timeout = 0"));
    return true;
}

// The history's tables of the layout before a database per store, where the administrator's
// database held every store's rows: they are left as they are and no longer used.
void NoteSharedTables(QSqlDatabase& admin)
{
    QSqlQuery q(admin);
    if (q.exec(QStringLiteral("SELECT current_database(), to_regclass('ridewatch_stores') IS NOT NULL")) && q.next()
        && q.value(1).toBool())
        std::printf("%s\n", qPrintable(QStringLiteral("database %1: holds the shared tables of an earlier setup; each store"
                                                       " now keeps its history in a database of its own, and these are"
                                                       " no longer read or written (left as they are)")
                                            .arg(q.value(0).toString())));
}

// The role and the database are made first, since the second connection needs the database to
// exist. The lines are printed on failure too, so the steps that did succeed are on record.
int SetUpStore(QSqlDatabase& admin, const QString& database, const QString& id, int* changes)
{
    StoreSetup setup(id);
    if (!setup.onServer(admin)) {
        Print(setup.lines());
        return Complain(QStringLiteral("office-setup: store %1: %2").arg(id, setup.error()), kFailed);
    }
    // A name of its own keeps this connection apart from the administrator's, which stays open
    // meanwhile.
    const QString connection = HistoryFile::uniqueConnectionName("office-setup-store");
    bool ok = false;
    QString why;
    {
        // The handle lives in this block alone: QSqlDatabase::removeDatabase() wants no
        // QSqlDatabase object left that still uses the connection.
        QSqlDatabase store;
        const QString storeDatabase = HistoryServer::withDatabase(database, StoreSetup::nameOf(id));
        if (!OpenQuietly(storeDatabase, connection, &store, &why))
            why = QStringLiteral("cannot connect to the database %1: %2").arg(StoreSetup::nameOf(id), why);
        else if (!(ok = setup.inDatabase(store)))
            why = setup.error();
        store.close();
    }
    QSqlDatabase::removeDatabase(connection);
    Print(setup.lines());
    *changes += setup.changes();
    if (!ok)
        return Complain(QStringLiteral("office-setup: store %1: %2").arg(id, why), kFailed);
    return kDone;
}

int Run(const QString& database, const QStringList& stores)
{
    const QString connection = HistoryFile::uniqueConnectionName("office-setup");
    int status = kDone;
    {
        QSqlDatabase admin;
        QString why;
        int changes = 0;
        if (!OpenQuietly(database, connection, &admin, &why)) {
            // The connection string is shown without its password, as standard error may be kept
            // in a log.
            status = Complain(QStringLiteral("cannot connect to %1: %2").arg(HistoryServer::withoutPassword(database), why),
                              kFailed);
        } else {
            NoteSharedTables(admin);
            for (const QString& id : stores) {
                status = SetUpStore(admin, database, id, &changes);
                // Stores done before the failing one stay set up; those after it are not tried,
                // and the failure's status becomes the command's.
                if (status != kDone)
                    break;
            }
            if (status == kDone)
                std::printf("%s\n", changes > 0 ? qPrintable(QStringLiteral("done: %1 changes").arg(changes))
                                                : "done: nothing changed");
        }
        std::fflush(stdout);
        admin.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return status;
}

}  // namespace

// Only A to Z are shifted, each by 32 code units, so "Store_7" becomes "store_7"; a letter such as
// É is left alone and then refused by the shape. With an ID of 40 characters the name
// ridewatch_<ID> has 50, within the 63 bytes PostgreSQL keeps of an identifier.
std::optional<QString> OfficeStoreId(const QString& text)
{
    static const QRegularExpression shape(QStringLiteral("^[a-z0-9_]{1,40}$"));
    QString id = TrimText(text);
    for (QChar& c : id)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    if (!shape.match(id).hasMatch())
        return std::nullopt;
    return id;
}

int RunOfficeSetup(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Makes an office's PostgreSQL server ready for its stores' monitors: for each store a database of its own, "
        "ridewatch_<ID>, with the history's tables up to date, and a login role of the same name that may connect to "
        "that database only, owns nothing and holds only the rights a monitor needs. Run it as the server's "
        "administrator (a superuser, or a role with CREATEDB and CREATEROLE; the password from ~/.pgpass or "
        "PGPASSWORD); running it again changes nothing. A new role has no password: set one with psql's \\password "
        "and put it in the store's ~/.pgpass."));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("A database of the office's server to connect to first (postgres will do), as a libpq "
                       "connection string or URI, without a password."),
        QStringLiteral("url"));
    const QCommandLineOption store(
        QStringLiteral("store"),
        QStringLiteral("A store's login ID (trimmed, A-Z lower-cased: 1 to 40 of a-z, 0-9 and _); repeat for several."),
        QStringLiteral("id"));
    if (const std::optional<int> status =
            ParseArguments(parser, arguments, QStringLiteral("office-setup"), {database, store}, {&database, &store},
                           QStringLiteral("office-setup takes no argument but its options (see --help)")))
        return *status;
    // A string that cannot be used is refused here as a wrong argument, status 2, and not later as
    // a failed connection, status 1.
    if (const QString problem = HistoryServer::problemWith(parser.value(database), QStringLiteral("--database")); !problem.isEmpty())
        return Complain(problem, kWrongArguments);
    QStringList stores;
    // One bad ID ends the command before any store is touched.
    for (const QString& given : parser.values(store)) {
        const std::optional<QString> id = OfficeStoreId(given);
        if (!id)
            return Complain(QStringLiteral("--store \"%1\" is not a store's login ID: trimmed and with A-Z lower-cased, "
                                           "it must be 1 to 40 of a-z, 0-9 and _")
                                .arg(given),
                            kWrongArguments);
        // Compared after cleaning, so "Shop1" and "shop1" are one store and are set up once.
        if (!stores.contains(*id))
            stores << *id;
    }
    return Run(parser.value(database), stores);
}
