#include "OfficeSetupCommand.h"

#include "CommandOptions.h"
#include "CommandOutput.h"

#include "common/TextNumbers.h"
#include "history/HistoryDialect.h"
#include "history/HistoryFile.h"
#include "history/HistoryPlace.h"
#include "history/HistorySchema.h"
#include "history/HistoryServer.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cstdio>

namespace {

// The history's tables whose rows name their store, and those whose rows belong to a member
// (and so to the member's store).
const QStringList kStoreTables{QStringLiteral("members"), QStringLiteral("events"), QStringLiteral("rounds"),
                               QStringLiteral("event_handled")};
const QStringList kMemberTables{QStringLiteral("positions"), QStringLiteral("member_states")};
// The tables whose row numbers (id) the database hands out from a sequence.
const QStringList kNumberedTables{QStringLiteral("members"), QStringLiteral("events")};
// Which store a role is, and the function the policies ask it of.
const QString kStoresTable = QStringLiteral("ridewatch_stores");
const QString kStoreFunction = QStringLiteral("ridewatch_store");
const QString kRolePrefix = QStringLiteral("ridewatch_");
// The one policy of each table. The policies are made when missing and never replaced: an
// expression that changes takes a policy of a new name.
const QString kPolicy = QStringLiteral("ridewatch_store_rows");

// The caller's store. The search path is fixed, with pg_temp last: otherwise a role could put
// a temporary ridewatch_stores of its own in front of the real one and claim another store.
const QString kStoreFunctionBody = QStringLiteral("SELECT store FROM ridewatch_stores WHERE role = current_user");

// One right a store's role holds by a grant of its own (not through PUBLIC, which an office
// may take away): the privilege, on what (as GRANT names it), and the query giving the
// object's access list, with its values.
struct Right {
    QString privilege;
    QString on;
    QString aclSql;
    QVariantList aclValues;
};

// The setup's statements on one connection, inside its one transaction. Each step adds the
// lines it has to say; nothing is said until the transaction has committed.
class OfficeSetup {
public:
    explicit OfficeSetup(const QSqlDatabase& db) : m_db(db) {}

    bool readNames();
    bool storeTable();
    bool storeFunction();
    bool rowSecurity();
    bool store(const QString& id);

    const QStringList& lines() const { return m_lines; }
    int changes() const { return m_changes; }
    QString error() const { return m_error; }

private:
    // Runs sql (a statement with ? for values, or one without values such as DDL, which
    // PostgreSQL does not prepare); false with error set to what failed and why.
    bool exec(QSqlQuery& q, const QString& what, const QString& sql, const QVariantList& values = {});
    // The first value of the first row: an invalid QVariant when there is no row, nothing on failure.
    std::optional<QVariant> value(const QString& what, const QString& sql, const QVariantList& values = {});
    // A name quoted as an identifier; false (error set) for one the driver would not quote as
    // a single name (it reads a dot as a schema's and leaves text in quotes as it is).
    bool quoted(const QString& name, QString* out);
    QString inSchema(const QString& quotedName) const { return m_schemaId + u'.' + quotedName; }
    bool relationExists(const QString& name, bool* exists);
    bool grantMissing(const QString& role, const QString& roleId, int* granted);
    QList<Right> rights();
    void say(const QString& line, bool changed)
    {
        m_lines << line;
        m_changes += changed ? 1 : 0;
    }

    QSqlDatabase m_db;
    QString m_schema;
    QString m_schemaId;    // quoted
    QString m_databaseId;  // quoted
    QStringList m_sequenceIds;  // quoted and with their schema, one a numbered table
    QStringList m_lines;
    int m_changes = 0;
    QString m_error;
};

bool OfficeSetup::exec(QSqlQuery& q, const QString& what, const QString& sql, const QVariantList& values)
{
    bool ok = true;
    if (values.isEmpty()) {
        ok = q.exec(sql);
    } else {
        ok = q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        ok = ok && q.exec();
    }
    if (!ok)
        m_error = QStringLiteral("%1: %2").arg(what, q.lastError().text().trimmed());
    return ok;
}

std::optional<QVariant> OfficeSetup::value(const QString& what, const QString& sql, const QVariantList& values)
{
    QSqlQuery q(m_db);
    if (!exec(q, what, sql, values))
        return std::nullopt;
    return q.next() ? q.value(0) : QVariant();
}

bool OfficeSetup::quoted(const QString& name, QString* out)
{
    if (name.isEmpty() || name.contains(u'.') || name.startsWith(u'"') || name.endsWith(u'"')) {
        m_error = QStringLiteral("the name \"%1\" cannot be used in the setup's statements: rename it without dots or"
                                 " quotation marks at its ends")
                      .arg(name);
        return false;
    }
    *out = m_db.driver()->escapeIdentifier(name, QSqlDriver::TableName);
    return true;
}

bool OfficeSetup::readNames()
{
    QSqlQuery q(m_db);
    if (!exec(q, QStringLiteral("reading where the tables are"),
              QStringLiteral("SELECT current_schema(), current_database()"))
        || !q.next())
        return false;
    // The tables are where the migration made them: the first schema of the search path.
    m_schema = q.value(0).toString();
    if (q.value(0).isNull()) {
        m_error = QStringLiteral("the connection has no schema to keep the tables in (its search_path is empty)");
        return false;
    }
    if (!quoted(m_schema, &m_schemaId) || !quoted(q.value(1).toString(), &m_databaseId))
        return false;
    for (const QString& table : kNumberedTables) {
        QSqlQuery sequence(m_db);
        // Named by the table they number: a table renamed by a migration keeps its
        // sequence's first name.
        if (!exec(sequence, QStringLiteral("finding the sequence of %1").arg(table),
                  QStringLiteral("SELECT n.nspname, c.relname FROM pg_class c JOIN pg_namespace n"
                                 " ON n.oid = c.relnamespace WHERE c.oid = pg_get_serial_sequence(?, 'id')::regclass"),
                  {inSchema(m_db.driver()->escapeIdentifier(table, QSqlDriver::TableName))}))
            return false;
        QString schemaId;
        QString sequenceId;
        if (!sequence.next()) {
            m_error = QStringLiteral("%1.id has no sequence: the table is not the history's").arg(table);
            return false;
        }
        if (!quoted(sequence.value(0).toString(), &schemaId) || !quoted(sequence.value(1).toString(), &sequenceId))
            return false;
        m_sequenceIds << schemaId + u'.' + sequenceId;
    }
    return true;
}

bool OfficeSetup::relationExists(const QString& name, bool* exists)
{
    const std::optional<QVariant> found =
        value(QStringLiteral("looking for %1").arg(name),
              QStringLiteral("SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                             " WHERE n.nspname = ? AND c.relname = ?"),
              {m_schema, name});
    *exists = found && found->isValid();
    return found.has_value();
}

bool OfficeSetup::storeTable()
{
    bool exists = false;
    if (!relationExists(kStoresTable, &exists))
        return false;
    QSqlQuery q(m_db);
    if (!exists
        && !exec(q, QStringLiteral("creating %1").arg(kStoresTable),
                 QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (store TEXT PRIMARY KEY, role NAME NOT NULL UNIQUE)")
                     .arg(inSchema(kStoresTable))))
        return false;
    say(QStringLiteral("store table: %1").arg(exists ? QStringLiteral("exists") : QStringLiteral("created")), !exists);
    return true;
}

bool OfficeSetup::storeFunction()
{
    // The definition as the server gives it back, before and after: replacing it with the
    // same is no change.
    const QString definitionSql = QStringLiteral(
        "SELECT pg_get_functiondef(p.oid) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace"
        " WHERE n.nspname = ? AND p.proname = ? AND p.pronargs = 0");
    const std::optional<QVariant> before =
        value(QStringLiteral("reading %1()").arg(kStoreFunction), definitionSql, {m_schema, kStoreFunction});
    if (!before)
        return false;
    const QString function = inSchema(kStoreFunction) + QStringLiteral("()");
    QSqlQuery q(m_db);
    if (!exec(q, QStringLiteral("creating %1()").arg(kStoreFunction),
              QStringLiteral("CREATE OR REPLACE FUNCTION %1 RETURNS text LANGUAGE sql STABLE SET search_path = %2,"
                             " pg_temp AS $body$%3$body$")
                  .arg(function, m_schemaId, kStoreFunctionBody)))
        return false;
    // Only the roles granted it ask it; a new function is anyone's to call.
    if (!before->isValid()
        && !exec(q, QStringLiteral("limiting %1()").arg(kStoreFunction),
                 QStringLiteral("REVOKE ALL ON FUNCTION %1 FROM PUBLIC").arg(function)))
        return false;
    const std::optional<QVariant> after =
        value(QStringLiteral("reading %1()").arg(kStoreFunction), definitionSql, {m_schema, kStoreFunction});
    if (!after)
        return false;
    const QString state = !before->isValid()                          ? QStringLiteral("created")
                          : before->toString() != after->toString() ? QStringLiteral("updated")
                                                                      : QStringLiteral("in place");
    say(QStringLiteral("function %1(): %2").arg(kStoreFunction, state), state != QLatin1String("in place"));
    return true;
}

bool OfficeSetup::rowSecurity()
{
    QString storeFunctionId;
    QString membersId;
    if (!quoted(kStoreFunction, &storeFunctionId) || !quoted(QStringLiteral("members"), &membersId))
        return false;
    const QString storeTest = QStringLiteral("store = %1()").arg(inSchema(storeFunctionId));
    struct Table {
        QString name;
        QString policy;  // the part of CREATE POLICY after the table's name
    };
    QList<Table> tables;
    for (const QString& name : kStoreTables)
        tables.append({name, QStringLiteral("USING (%1) WITH CHECK (%1)").arg(storeTest)});
    for (const QString& name : kMemberTables) {
        QString tableId;
        if (!quoted(name, &tableId))
            return false;
        // The member's row is there only when members' own policy lets the role see it.
        const QString memberTest =
            QStringLiteral("EXISTS (SELECT 1 FROM %1 m WHERE m.id = %2.member)").arg(inSchema(membersId), tableId);
        tables.append({name, QStringLiteral("USING (%1) WITH CHECK (%1)").arg(memberTest)});
    }
    // A role reads which store it is, and no other store's row.
    tables.append({kStoresTable, QStringLiteral("FOR SELECT USING (role = current_user)")});

    QStringList enabled;
    QStringList created;
    QString policyId;
    if (!quoted(kPolicy, &policyId))
        return false;
    for (const Table& table : tables) {
        QString tableId;
        if (!quoted(table.name, &tableId))
            return false;
        const std::optional<QVariant> secured =
            value(QStringLiteral("reading the row security of %1").arg(table.name),
                  QStringLiteral("SELECT c.relrowsecurity FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                                 " WHERE n.nspname = ? AND c.relname = ?"),
                  {m_schema, table.name});
        if (!secured)
            return false;
        if (!secured->isValid()) {
            m_error = QStringLiteral("the table %1 is missing from schema %2").arg(table.name, m_schema);
            return false;
        }
        QSqlQuery q(m_db);
        if (!secured->toBool()) {
            if (!exec(q, QStringLiteral("turning on row-level security on %1").arg(table.name),
                      QStringLiteral("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY").arg(inSchema(tableId))))
                return false;
            enabled << table.name;
        }
        const std::optional<QVariant> policy =
            value(QStringLiteral("reading the policies of %1").arg(table.name),
                  QStringLiteral("SELECT 1 FROM pg_policies WHERE schemaname = ? AND tablename = ? AND policyname = ?"),
                  {m_schema, table.name, kPolicy});
        if (!policy)
            return false;
        if (!policy->isValid()) {
            if (!exec(q, QStringLiteral("creating the policy of %1").arg(table.name),
                      QStringLiteral("CREATE POLICY %1 ON %2 %3").arg(policyId, inSchema(tableId), table.policy)))
                return false;
            created << table.name;
        }
    }
    say(enabled.isEmpty() ? QStringLiteral("row-level security: on")
                          : QStringLiteral("row-level security: turned on for %1").arg(enabled.join(QStringLiteral(", "))),
        !enabled.isEmpty());
    say(created.isEmpty() ? QStringLiteral("policies: in place")
                          : QStringLiteral("policies: created on %1").arg(created.join(QStringLiteral(", "))),
        !created.isEmpty());
    return true;
}

QList<Right> OfficeSetup::rights()
{
    const QString relationAcl = QStringLiteral(
        "(SELECT c.relacl FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
        " WHERE n.nspname = ? AND c.relname = ?)");
    QList<Right> all;
    all.append({QStringLiteral("CONNECT"), QStringLiteral("DATABASE ") + m_databaseId,
                QStringLiteral("(SELECT datacl FROM pg_database WHERE datname = current_database())"), {}});
    all.append({QStringLiteral("USAGE"), QStringLiteral("SCHEMA ") + m_schemaId,
                QStringLiteral("(SELECT nspacl FROM pg_namespace WHERE nspname = ?)"), {m_schema}});
    for (const QString& table : kStoreTables + kMemberTables)
        for (const char* privilege : {"SELECT", "INSERT", "UPDATE", "DELETE"})
            all.append({QString::fromLatin1(privilege),
                        QStringLiteral("TABLE ") + inSchema(m_db.driver()->escapeIdentifier(table, QSqlDriver::TableName)),
                        relationAcl, {m_schema, table}});
    for (const QString& table : {QStringLiteral("ridewatch_schema"), kStoresTable})
        all.append({QStringLiteral("SELECT"),
                    QStringLiteral("TABLE ") + inSchema(m_db.driver()->escapeIdentifier(table, QSqlDriver::TableName)),
                    relationAcl, {m_schema, table}});
    for (const QString& sequence : m_sequenceIds)
        all.append({QStringLiteral("USAGE"), QStringLiteral("SEQUENCE ") + sequence,
                    QStringLiteral("(SELECT relacl FROM pg_class WHERE oid = ?::regclass)"), {sequence}});
    all.append({QStringLiteral("EXECUTE"),
                QStringLiteral("FUNCTION %1()").arg(inSchema(m_db.driver()->escapeIdentifier(kStoreFunction,
                                                                                            QSqlDriver::TableName))),
                QStringLiteral("(SELECT p.proacl FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace"
                               " WHERE n.nspname = ? AND p.proname = ? AND p.pronargs = 0)"),
                {m_schema, kStoreFunction}});
    return all;
}

bool OfficeSetup::grantMissing(const QString& role, const QString& roleId, int* granted)
{
    *granted = 0;
    for (const Right& right : rights()) {
        const std::optional<QVariant> held =
            value(QStringLiteral("reading the rights of %1").arg(role),
                  QStringLiteral("SELECT EXISTS (SELECT 1 FROM aclexplode(%1) a WHERE a.privilege_type = ?"
                                 " AND a.grantee = (SELECT oid FROM pg_roles WHERE rolname = ?))")
                      .arg(right.aclSql),
                  right.aclValues + QVariantList{right.privilege, role});
        if (!held)
            return false;
        if (held->toBool())
            continue;
        QSqlQuery q(m_db);
        if (!exec(q, QStringLiteral("granting %1 on %2 to %3").arg(right.privilege, right.on, role),
                  QStringLiteral("GRANT %1 ON %2 TO %3").arg(right.privilege, right.on, roleId)))
            return false;
        ++*granted;
    }
    return true;
}

bool OfficeSetup::store(const QString& id)
{
    const QString role = kRolePrefix + id;
    QString roleId;
    if (!quoted(role, &roleId))
        return false;
    QSqlQuery q(m_db);
    if (!exec(q, QStringLiteral("looking for the role %1").arg(role),
              QStringLiteral("SELECT rolcanlogin, rolsuper OR rolbypassrls,"
                             " EXISTS (SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                             "  WHERE n.nspname = ? AND c.relname = 'members' AND c.relowner = r.oid)"
                             " FROM pg_roles r WHERE rolname = ?"),
              {m_schema, role}))
        return false;
    if (!q.next()) {
        // No password: the office sets one (psql's \password) and puts it in each PC's ~/.pgpass.
        if (!exec(q, QStringLiteral("creating the role %1").arg(role), QStringLiteral("CREATE ROLE %1 LOGIN").arg(roleId)))
            return false;
        say(QStringLiteral("role %1: created").arg(role), true);
    } else {
        // Row-level security does not hold for these: the store's monitors would see every store.
        if (q.value(1).toBool() || q.value(2).toBool()) {
            m_error = QStringLiteral("the role %1 %2, so row-level security does not keep it to store %3's rows;"
                                     " take that from it, or drop the role, and run the setup again")
                          .arg(role,
                               q.value(1).toBool() ? QStringLiteral("is a superuser or has BYPASSRLS")
                                                   : QStringLiteral("owns the history's tables"),
                               id);
            return false;
        }
        const bool canLogin = q.value(0).toBool();
        if (!canLogin
            && !exec(q, QStringLiteral("letting %1 log in").arg(role), QStringLiteral("ALTER ROLE %1 LOGIN").arg(roleId)))
            return false;
        say(QStringLiteral("role %1: %2").arg(role, canLogin ? QStringLiteral("exists")
                                                             : QStringLiteral("exists, may now log in")),
            !canLogin);
    }
    int granted = 0;
    if (!grantMissing(role, roleId, &granted))
        return false;
    say(granted > 0 ? QStringLiteral("role %1: %2 rights granted").arg(role).arg(granted)
                    : QStringLiteral("role %1: rights in place").arg(role),
        granted > 0);

    const QString stores = inSchema(m_db.driver()->escapeIdentifier(kStoresTable, QSqlDriver::TableName));
    const std::optional<QVariant> known = value(QStringLiteral("reading the account of store %1").arg(id),
                                                QStringLiteral("SELECT role FROM %1 WHERE store = ?").arg(stores), {id});
    if (!known)
        return false;
    if (known->isValid() && known->toString() == role) {
        say(QStringLiteral("store %1: account in place").arg(id), false);
        return true;
    }
    if (!exec(q, QStringLiteral("adding the account of store %1").arg(id),
              QStringLiteral("INSERT INTO %1 (store, role) VALUES (?, ?) ON CONFLICT (store) DO UPDATE"
                             " SET role = excluded.role")
                  .arg(stores),
              {id, role}))
        return false;
    say(QStringLiteral("store %1: account added (role %2)").arg(id, role), true);
    return true;
}

// Brings the tables up to date; the migration commits step by step itself.
bool Migrate(QSqlDatabase& db, QString* error, QString* line)
{
    const int was = HistorySchema::versionOf(db, error);
    if (was < 0)
        return false;
    if (was > HistorySchema::currentVersion()) {
        *error = QStringLiteral("the office database was set up by a newer version of the program (schema %1, this one"
                                " knows %2)")
                     .arg(was)
                     .arg(HistorySchema::currentVersion());
        return false;
    }
    if (!HistorySchema::migrate(db, error)) {
        *error = QStringLiteral("bringing the tables up to date: %1").arg(error->trimmed());
        return false;
    }
    const int now = HistorySchema::versionOf(db, error);
    if (now < 0)
        return false;
    *line = now == was ? QStringLiteral("schema: version %1, up to date").arg(now)
                       : QStringLiteral("schema: version %1 (was %2)").arg(now).arg(was);
    return true;
}

// Everything but the migration, in one transaction: all of it or, on a failure, none.
bool SetUp(QSqlDatabase& db, const QStringList& stores, QStringList* lines, int* changes, QString* error)
{
    if (!db.transaction()) {
        *error = db.lastError().text().trimmed();
        return false;
    }
    OfficeSetup setup(db);
    // Two setups at once wait for each other, as migrations do.
    QString lockError;
    const bool locked = HistorySql::lockForMigration(db, &lockError);
    bool ok = locked && setup.readNames() && setup.storeTable() && setup.storeFunction() && setup.rowSecurity();
    for (const QString& id : stores)
        ok = ok && setup.store(id);
    if (!ok)
        *error = locked ? setup.error() : QStringLiteral("waiting for other setups: %1").arg(lockError);
    if (ok && !db.commit()) {
        *error = QStringLiteral("committing: %1").arg(db.lastError().text().trimmed());
        ok = false;
    }
    if (!ok) {
        db.rollback();
        return false;
    }
    *lines = setup.lines();
    *changes = setup.changes();
    return true;
}

int Run(const QString& database, const QStringList& stores)
{
    const QString connection = HistoryFile::uniqueConnectionName("office-setup");
    int status = kDone;
    {
        QSqlDatabase db;
        QString why;
        QString schemaLine;
        QStringList lines;
        int changes = 0;
        if (!HistoryServer::open(HistoryPlace::onServer(database, QString()), connection, &db, &why)) {
            status = Complain(QStringLiteral("cannot connect to %1: %2").arg(HistoryServer::withoutPassword(database), why),
                              kFailed);
        } else {
            // The server's notices ("... does not exist, skipping") are no outcome of the setup.
            QSqlQuery(db).exec(QStringLiteral("SET client_min_messages TO warning"));
            if (!Migrate(db, &why, &schemaLine)) {
                status = Complain(QStringLiteral("office-setup: %1").arg(why), kFailed);
            } else {
                std::printf("%s\n", qPrintable(schemaLine));
                if (!SetUp(db, stores, &lines, &changes, &why)) {
                    status = Complain(QStringLiteral("office-setup: %1 (rolled back: nothing but the schema changed)").arg(why), kFailed);
                } else {
                    for (const QString& line : lines)
                        std::printf("%s\n", qPrintable(line));
                    std::printf("%s\n", changes > 0 ? qPrintable(QStringLiteral("done: %1 changes").arg(changes))
                                                    : "done: nothing changed");
                }
            }
        }
        std::fflush(stdout);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return status;
}

}  // namespace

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
        "Makes an office's PostgreSQL database ready for its stores' monitors: brings the history's tables up to "
        "date, makes each store's login role ridewatch_<ID> with the rights a monitor needs, and turns on row-level "
        "security so that each role reads and writes its own store's rows only. Run it as the database's "
        "administrator (the password from ~/.pgpass or PGPASSWORD); running it again changes nothing. A new role has "
        "no password: set one with psql's \\password and put it in the store's ~/.pgpass."));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("The office's database as a libpq connection string or URI, without a password."),
        QStringLiteral("url"));
    const QCommandLineOption store(
        QStringLiteral("store"),
        QStringLiteral("A store's login ID (trimmed, A-Z lower-cased: 1 to 40 of a-z, 0-9 and _); repeat for several."),
        QStringLiteral("id"));
    if (const std::optional<int> status =
            ParseArguments(parser, arguments, QStringLiteral("office-setup"), {database, store}, {&database, &store},
                           QStringLiteral("office-setup takes no argument but its options (see --help)")))
        return *status;
    if (const QString problem = HistoryServer::problemWith(parser.value(database), QStringLiteral("--database")); !problem.isEmpty())
        return Complain(problem, kWrongArguments);
    QStringList stores;
    for (const QString& given : parser.values(store)) {
        const std::optional<QString> id = OfficeStoreId(given);
        if (!id)
            return Complain(QStringLiteral("--store \"%1\" is not a store's login ID: trimmed and with A-Z lower-cased, "
                                           "it must be 1 to 40 of a-z, 0-9 and _")
                                .arg(given),
                            kWrongArguments);
        if (!stores.contains(*id))
            stores << *id;
    }
    return Run(parser.value(database), stores);
}
