#pragma once
// The steps office-setup takes for one store, on the administrator's connections: the store's
// role and database on the server, then the tables and the role's rights inside that database.
// Each step adds the lines it has to say.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

class StoreSetup {
public:
    // The role and the database of a store are both named ridewatch_<id>.
    static QString nameOf(const QString& id) { return QStringLiteral("ridewatch_") + id; }
    // Most connections a store's role may hold at once: a few monitors of three each, and
    // the commands.
    static constexpr int kConnectionLimit = 16;

    explicit StoreSetup(const QString& id) : m_id(id), m_name(nameOf(id)) {}

    // On a connection to the server (any database): the role, refused when it could reach
    // beyond its store; the database; who may connect to it.
    bool onServer(QSqlDatabase& admin);
    // On a connection to the store's own database: the tables, then the role's rights.
    bool inDatabase(QSqlDatabase& store);

    const QStringList& lines() const { return m_lines; }
    int changes() const { return m_changes; }
    QString error() const { return m_error; }

private:
    bool exec(QSqlDatabase& db, const QString& what, const QString& sql, const QVariantList& values = {});
    std::optional<QVariant> value(QSqlDatabase& db, const QString& what, const QString& sql,
                                  const QVariantList& values = {});
    bool refuseReach(QSqlDatabase& db);
    bool rights(QSqlDatabase& store);
    void say(const QString& line, bool changed)
    {
        m_lines << line;
        m_changes += changed ? 1 : 0;
    }

    const QString m_id;
    const QString m_name;  // the role's and the database's
    QStringList m_lines;
    int m_changes = 0;
    QString m_error;
};
