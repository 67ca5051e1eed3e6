/*
 * Brings one store's role and database on a PostgreSQL server to the state a monitor needs,
 * changing what differs from it. onServer() comes first, over the administrator's connection: the
 * role, its idle timeout, the database and who may connect. inDatabase() follows over a connection
 * to that database: the schema, then the check of ownership and the rights in one transaction.
 * Roles and rights are read from the server's catalogs before they are altered, so a second run
 * finds them in place. exec() and value() leave the reason of a failure in m_error, and the work
 * stops there.
 */
#include "StoreSetup.h"

#include "history/core/HistoryDialect.h"
#include "history/core/HistorySchema.h"

#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Idle in a transaction this long, a session of a store's role is ended by the server: a
// monitor frozen or cut off in the middle of a write holds no row of the lease for longer.
const QString kIdleTimeout = QStringLiteral("10s");

// The rights a monitor needs in its store's database, by table; nothing else is left to it.
struct TableRights {
    const char* table;
    QStringList privileges;
};
// The list binds both ways: rights() grants what is here and takes away what the role holds beyond
// it, so a new table needs an entry before a monitor can use it. ridewatch_lease has no INSERT or
// DELETE, so a monitor can change its rows but neither add nor remove any. events and
// event_handled have no UPDATE: their rows are added or deleted, not altered.
const QList<TableRights> kTableRights = {
    {"members", {"SELECT", "INSERT", "UPDATE"}},
    {"positions", {"SELECT", "INSERT", "UPDATE", "DELETE"}},
    {"member_states", {"SELECT", "INSERT", "UPDATE", "DELETE"}},
    {"events", {"SELECT", "INSERT", "DELETE"}},
    {"rounds", {"SELECT", "INSERT", "UPDATE", "DELETE"}},
    {"event_handled", {"SELECT", "INSERT", "DELETE"}},
    {"ridewatch_schema", {"SELECT"}},
    {"ridewatch_lease", {"SELECT", "UPDATE"}},
};
// The functions through which the role makes and drops the days of positions.
const QStringList kFunctions = {QStringLiteral("ridewatch_add_days(bigint[])"),
                                QStringLiteral("ridewatch_drop_days(bigint)")};

// Names in CREATE, ALTER, GRANT and REVOKE are identifiers, where a bound value is not allowed, so
// they are quoted into the text.
QString Quoted(const QSqlDatabase& db, const QString& name)
{
    return db.driver()->escapeIdentifier(name, QSqlDriver::TableName);
}

}  // namespace

// On failure m_error becomes what was being done, a colon and the server's text. Statements
// without values go straight to exec(), since PostgreSQL cannot prepare utility statements such as
// CREATE ROLE or GRANT.
bool StoreSetup::exec(QSqlDatabase& db, const QString& what, const QString& sql, const QVariantList& values)
{
    QSqlQuery q(db);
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

// Gives back the first column of the first row, with three outcomes to tell apart: nothing when
// the query failed, an invalid QVariant when there was no row, and otherwise the value, which may
// be an SQL NULL. A NULL from string_agg, meaning no entries, reads as an empty string.
std::optional<QVariant> StoreSetup::value(QSqlDatabase& db, const QString& what, const QString& sql,
                                          const QVariantList& values)
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        m_error = QStringLiteral("%1: %2").arg(what, q.lastError().text().trimmed());
        return std::nullopt;
    }
    return q.next() ? q.value(0) : QVariant();
}

// Runs without a transaction, as CREATE DATABASE is not allowed inside one. A step that fails
// therefore leaves the earlier ones in place, and the next run finds them done and goes on from
// there.
bool StoreSetup::onServer(QSqlDatabase& admin)
{
    const QString roleId = Quoted(admin, m_name);
    QSqlQuery role(admin);
    role.prepare(QStringLiteral(
        "SELECT rolcanlogin, rolsuper, rolbypassrls, rolcreaterole, rolreplication, rolconnlimit,"
        " (SELECT string_agg(b.rolname, ', ' ORDER BY b.rolname) FROM pg_auth_members am"
        "  JOIN pg_roles b ON b.oid = am.roleid WHERE am.member = r.oid)"
        " FROM pg_roles r WHERE rolname = ?"));
    role.addBindValue(m_name);
    if (!role.exec()) {
        m_error = QStringLiteral("looking for the role %1: %2").arg(m_name, role.lastError().text().trimmed());
        return false;
    }
    if (!role.next()) {
        // No password: the office sets one (psql's \password) and puts it in each PC's ~/.pgpass.
        if (!exec(admin, QStringLiteral("creating the role %1").arg(m_name),
                  QStringLiteral("CREATE ROLE %1 LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOINHERIT NOREPLICATION"
                                 " NOBYPASSRLS CONNECTION LIMIT %2")
                      .arg(roleId)
                      .arg(kConnectionLimit)))
            return false;
        say(QStringLiteral("role %1: created").arg(m_name), true);
    } else {
        // A role that could reach past its own store is not made a store's: the office
        // takes that from it, or names another store, first.
        QString reach;
        // The columns are read by their place in the SELECT, so one added in the middle shifts
        // these numbers. The first reason found is the one reported; a role with several is
        // refused again until none is left.
        if (role.value(1).toBool())
            reach = QStringLiteral("is a superuser");
        else if (role.value(2).toBool())
            reach = QStringLiteral("bypasses row security");
        else if (role.value(3).toBool())
            reach = QStringLiteral("may create roles (and so grant itself any other's rights)");
        else if (role.value(4).toBool())
            reach = QStringLiteral("may replicate (and so read every database of the server)");
        else if (!role.value(6).toString().isEmpty())
            reach = QStringLiteral("is a member of %1 (a store's role needs no other role's rights)")
                        .arg(role.value(6).toString());
        if (!reach.isEmpty()) {
            m_error = QStringLiteral("the role %1 %2; take that from it, or drop the role, and run the setup again")
                          .arg(m_name, reach);
            return false;
        }
        const bool canLogin = role.value(0).toBool();
        // PostgreSQL keeps -1 for no limit; a limit the office has set, 0 included, is left as it
        // is.
        const bool limited = role.value(5).toInt() >= 0;
        if (!canLogin
            && !exec(admin, QStringLiteral("letting %1 log in").arg(m_name), QStringLiteral("ALTER ROLE %1 LOGIN").arg(roleId)))
            return false;
        if (!limited
            && !exec(admin, QStringLiteral("limiting the connections of %1").arg(m_name),
                     QStringLiteral("ALTER ROLE %1 CONNECTION LIMIT %2").arg(roleId).arg(kConnectionLimit)))
            return false;
        say(QStringLiteral("role %1: exists%2%3")
                .arg(m_name, canLogin ? QString() : QStringLiteral(", may now log in"),
                     limited ? QString() : QStringLiteral(", connection limit set to %1").arg(kConnectionLimit)),
            !canLogin || !limited);
    }
    // Looks for a setting made for the role in all databases (setdatabase = 0). An entry reads
    // like idle_in_transaction_session_timeout=10s, and the backslashes keep LIKE from taking an
    // underscore for any one character. The value is not compared, so one the office has chosen
    // stays.
    const std::optional<QVariant> idleSet = value(
        admin, QStringLiteral("reading the settings of %1").arg(m_name),
        QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_db_role_setting s, unnest(s.setconfig) c"
                       " WHERE s.setrole = (SELECT oid FROM pg_roles WHERE rolname = ?) AND s.setdatabase = 0"
                       " AND c LIKE 'idle\\_in\\_transaction\\_session\\_timeout=%')"),
        {m_name});
    if (!idleSet)
        return false;
    if (!idleSet->toBool()) {
        if (!exec(admin, QStringLiteral("setting the idle timeout of %1").arg(m_name),
                  QStringLiteral("ALTER ROLE %1 SET idle_in_transaction_session_timeout = '%2'").arg(roleId, kIdleTimeout)))
            return false;
        say(QStringLiteral("role %1: a transaction left idle ends after %2").arg(m_name, kIdleTimeout), true);
    }

    const QString databaseId = Quoted(admin, m_name);
    // Role and database share one name, hence m_name twice. MEMBER holds for the owner itself and
    // for its members; a superuser would pass for a member of every role, but has been refused
    // above.
    const std::optional<QVariant> owner =
        value(admin, QStringLiteral("looking for the database %1").arg(m_name),
              QStringLiteral("SELECT pg_has_role(?, datdba, 'MEMBER') FROM pg_database WHERE datname = ?"), {m_name, m_name});
    if (!owner)
        return false;
    if (!owner->isValid()) {
        // Owned by whoever runs the setup, never by the store's role.
        if (!exec(admin, QStringLiteral("creating the database %1").arg(m_name),
                  QStringLiteral("CREATE DATABASE %1").arg(databaseId)))
            return false;
        say(QStringLiteral("database %1: created").arg(m_name), true);
    } else if (owner->toBool()) {
        // An owner can drop the database or give itself back any right on it, so taking rights
        // from such a role would not hold.
        m_error = QStringLiteral("the database %1 belongs to the role %1 (or a role it is a member of); give it to the"
                                 " office's administrator (ALTER DATABASE … OWNER TO …) and run the setup again")
                      .arg(m_name);
        return false;
    } else {
        say(QStringLiteral("database %1: exists").arg(m_name), false);
    }
    // Who may connect: the store's role, and none of the others (PUBLIC has CONNECT and TEMP
    // on a new database).
    const QString acl = QStringLiteral(
        "SELECT string_agg(a.privilege_type, ',' ORDER BY a.privilege_type) FROM pg_database d,"
        " aclexplode(coalesce(d.datacl, acldefault('d', d.datdba))) a WHERE d.datname = ? AND a.grantee = %1");
    // Grantee 0 is PUBLIC. A database whose rights were never changed has a NULL datacl, which
    // stands for the built-in defaults; acldefault() spells them out, so a new database gives
    // "CONNECT,TEMPORARY" here and not an empty list.
    const std::optional<QVariant> publicRights =
        value(admin, QStringLiteral("reading who may connect to %1").arg(m_name), acl.arg(0), {m_name});
    const std::optional<QVariant> roleRights =
        publicRights ? value(admin, QStringLiteral("reading who may connect to %1").arg(m_name),
                             acl.arg(QStringLiteral("(SELECT oid FROM pg_roles WHERE rolname = ?)")), {m_name, m_name})
                     : std::nullopt;
    if (!roleRights)
        return false;
    bool changed = false;
    if (!publicRights->toString().isEmpty()) {
        if (!exec(admin, QStringLiteral("closing %1 to the other roles").arg(m_name),
                  QStringLiteral("REVOKE ALL ON DATABASE %1 FROM PUBLIC").arg(databaseId)))
            return false;
        changed = true;
    }
    // The sorted list has to be CONNECT exactly. An empty one, or "CONNECT,CREATE", leads to
    // everything being taken and CONNECT alone given back.
    if (roleRights->toString() != QLatin1String("CONNECT")) {
        if (!exec(admin, QStringLiteral("letting %1 connect").arg(m_name),
                  QStringLiteral("REVOKE ALL ON DATABASE %1 FROM %2").arg(databaseId, roleId))
            || !exec(admin, QStringLiteral("letting %1 connect").arg(m_name),
                     QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(databaseId, roleId)))
            return false;
        changed = true;
    }
    if (changed)
        say(QStringLiteral("database %1: only %1 may connect (and the administrators)").arg(m_name), true);
    return true;
}

// Tables first, rights second: the grants name tables and functions that must exist by then.
// migrate() runs ahead of the transaction below, so a failure in the rights does not bring back
// the old schema version.
bool StoreSetup::inDatabase(QSqlDatabase& store)
{
    QString why;
    const int was = HistorySchema::versionOf(store, &why);
    if (was < 0) {
        m_error = QStringLiteral("reading the schema of %1: %2").arg(m_name, why);
        return false;
    }
    // Refused before migrate() is called, so an older program does not work on tables it does not
    // know.
    if (was > HistorySchema::currentVersion()) {
        m_error = QStringLiteral("the database %1 was set up by a newer version of the program (schema %2, this one"
                                 " knows %3)")
                      .arg(m_name)
                      .arg(was)
                      .arg(HistorySchema::currentVersion());
        return false;
    }
    if (!HistorySchema::migrate(store, &why)) {
        m_error = QStringLiteral("bringing the tables of %1 up to date: %2").arg(m_name, why.trimmed());
        return false;
    }
    const int now = HistorySchema::currentVersion();
    say(now == was ? QStringLiteral("database %1: schema version %2, up to date").arg(m_name).arg(now)
                   : QStringLiteral("database %1: schema version %2 (was %3)").arg(m_name).arg(now).arg(was),
        now != was);

    // The rights in one transaction: all of them or, on a failure, none.
    if (!store.transaction()) {
        m_error = store.lastError().text().trimmed();
        return false;
    }
    QString lockError;
    // Comes before owners and rights are read, so that another setup does not change them between
    // the reading and the granting.
    bool ok = HistorySql::lockForMigration(store, &lockError);
    if (!ok)
        m_error = QStringLiteral("waiting for other setups: %1").arg(lockError);
    // Ownership is judged first, since it can end the work before any right is changed.
    ok = ok && refuseReach(store) && rights(store);
    if (ok && !store.commit()) {
        m_error = QStringLiteral("committing: %1").arg(store.lastError().text().trimmed());
        ok = false;
    }
    // Also reached after a failed commit; m_error already has the reason by then.
    if (!ok)
        store.rollback();
    return ok;
}

// One query gathers what the role owns in the current schema: tables and their like, functions,
// and the schema itself, each part with its own placeholder for the role. An owner can grant
// itself its rights again, so rights() could not hold such a role to the list.
bool StoreSetup::refuseReach(QSqlDatabase& store)
{
    // What the role owns, or a role it is a member of owns, it could change or hand on.
    const std::optional<QVariant> owned = value(
        store, QStringLiteral("reading who owns the tables of %1").arg(m_name),
        QStringLiteral("SELECT string_agg(name, ', ' ORDER BY name) FROM ("
                       " SELECT c.relname::text AS name FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                       "  WHERE n.nspname = current_schema() AND pg_has_role(?, c.relowner, 'MEMBER')"
                       " UNION ALL SELECT p.oid::regprocedure::text FROM pg_proc p JOIN pg_namespace n"
                       "  ON n.oid = p.pronamespace WHERE n.nspname = current_schema() AND pg_has_role(?, p.proowner, 'MEMBER')"
                       " UNION ALL SELECT 'schema ' || nspname FROM pg_namespace WHERE nspname = current_schema()"
                       "  AND pg_has_role(?, nspowner, 'MEMBER')) AS o"),
        {m_name, m_name, m_name});
    if (!owned)
        return false;
    if (!owned->toString().isEmpty()) {
        m_error = QStringLiteral("the role %1 owns %2 in its database (or is a member of their owner); give them to"
                                 " the office's administrator and run the setup again")
                      .arg(m_name, owned->toString());
        return false;
    }
    return true;
}

// Compares two sets of strings written alike, such as INSERT ON TABLE "members": needed is built
// from the list, held from the catalogs. Rights in both sets are left alone, and the text of the
// others goes straight into GRANT or REVOKE.
bool StoreSetup::rights(QSqlDatabase& store)
{
    const QString roleId = Quoted(store, m_name);
    QSet<QString> needed;  // "privilege ON kind name", as GRANT and REVOKE take them
    for (const TableRights& table : kTableRights)
        for (const QString& privilege : table.privileges)
            needed.insert(QStringLiteral("%1 ON TABLE %2").arg(privilege, Quoted(store, QString::fromLatin1(table.table))));
    // The signature has to be spelled as the server writes it. With int8[] for bigint[], a second
    // run would miss the right in held, grant it again, and then take it away under the server's
    // spelling.
    for (const QString& function : kFunctions)
        needed.insert(QStringLiteral("EXECUTE ON FUNCTION %1").arg(function));
    const std::optional<QVariant> schema =
        value(store, QStringLiteral("reading the schema's name"), QStringLiteral("SELECT current_schema()"));
    // current_schema() is NULL when no schema on the search_path exists. m_error is written for
    // that case alone, as value() has set it already when the query failed.
    if (!schema || schema->isNull()) {
        if (schema)
            m_error = QStringLiteral("the connection has no schema to keep the tables in (its search_path is empty)");
        return false;
    }
    const QString schemaId = Quoted(store, schema->toString());
    needed.insert(QStringLiteral("USAGE ON SCHEMA %1").arg(schemaId));

    QSet<QString> held;
    QSqlQuery q(store);
    // aclexplode() gives a row for each right and grantee; those given to the role by name are
    // kept, and an object with a NULL list yields none. needed holds no sequence, so a right found
    // on one is taken away below.
    q.prepare(QStringLiteral(
        "WITH me AS (SELECT oid FROM pg_roles WHERE rolname = ?)"
        " SELECT a.privilege_type, CASE c.relkind WHEN 'S' THEN 'SEQUENCE' ELSE 'TABLE' END, c.relname::text"
        "  FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace, aclexplode(c.relacl) a, me"
        "  WHERE n.nspname = current_schema() AND a.grantee = me.oid"
        " UNION ALL SELECT a.privilege_type, 'FUNCTION', p.oid::regprocedure::text"
        "  FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace, aclexplode(p.proacl) a, me"
        "  WHERE n.nspname = current_schema() AND a.grantee = me.oid"
        " UNION ALL SELECT a.privilege_type, 'SCHEMA', n.nspname::text"
        "  FROM pg_namespace n, aclexplode(n.nspacl) a, me WHERE n.nspname = current_schema() AND a.grantee = me.oid"));
    q.addBindValue(m_name);
    if (!q.exec()) {
        m_error = QStringLiteral("reading the rights of %1: %2").arg(m_name, q.lastError().text().trimmed());
        return false;
    }
    while (q.next()) {
        const QString kind = q.value(1).toString();
        // A function's signature is given as the server writes it; other names are quoted.
        const QString name = kind == QLatin1String("FUNCTION") ? q.value(2).toString() : Quoted(store, q.value(2).toString());
        held.insert(QStringLiteral("%1 ON %2 %3").arg(q.value(0).toString(), kind, name));
    }
    int granted = 0;
    int taken = 0;
    // For example, a role that holds SELECT and DELETE on members, where SELECT, INSERT and UPDATE
    // are needed, adds 2 to granted here and 1 to taken in the next loop.
    for (const QString& right : needed) {
        if (held.contains(right))
            continue;
        if (!exec(store, QStringLiteral("granting %1 to %2").arg(right, m_name),
                  QStringLiteral("GRANT %1 TO %2").arg(right, roleId)))
            return false;
        ++granted;
    }
    for (const QString& right : held) {
        if (needed.contains(right))
            continue;
        if (!exec(store, QStringLiteral("taking %1 from %2").arg(right, m_name),
                  QStringLiteral("REVOKE %1 FROM %2").arg(right, roleId)))
            return false;
        ++taken;
    }
    // Nobody makes tables of their own beside the history's (a server older than 15 lets
    // everyone).
    const std::optional<QVariant> publicCreate =
        value(store, QStringLiteral("reading the rights on the schema"),
              QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_namespace n, aclexplode(n.nspacl) a"
                             " WHERE n.nspname = current_schema() AND a.grantee = 0 AND a.privilege_type = 'CREATE')"));
    if (!publicCreate)
        return false;
    // Counted among the rights taken away, though it is PUBLIC that loses it, so the closing line
    // tells of a change.
    if (publicCreate->toBool()) {
        if (!exec(store, QStringLiteral("closing the schema"), QStringLiteral("REVOKE CREATE ON SCHEMA %1 FROM PUBLIC").arg(schemaId)))
            return false;
        ++taken;
    }
    if (granted == 0 && taken == 0)
        say(QStringLiteral("role %1: rights in place").arg(m_name), false);
    else
        say(QStringLiteral("role %1: %2 rights granted, %3 taken away").arg(m_name).arg(granted).arg(taken), true);
    return true;
}
