#pragma once
// A pg_auto_failover formation of the benchmark's own (scripts/office-formation.sh: a monitor
// node, a primary and its synchronous standby on loopback, run as nobody when the benchmark
// runs as root), stopped when this object goes, or by the script's watchdog when the process
// dies first.

#include "history/office/HistoryServer.h"
#include "history/core/HistoryPlace.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <unistd.h>

class BenchFormation {
public:
    ~BenchFormation()
    {
        if (!m_uri.isEmpty())
            run({QStringLiteral("stop")});
    }

    // quick: health checks shortened (a dead primary is replaced in seconds); otherwise
    // pg_auto_failover's defaults.
    bool start(bool quick, QString* why)
    {
        QStringList args{QStringLiteral("start")};
        if (quick)
            args << QStringLiteral("quick");
        QString out;
        if (!run(args, &out, why))
            return false;
        for (const QString& line : out.split(QLatin1Char('\n'))) {
            const QString key = line.section(QLatin1Char('='), 0, 0);
            const QString value = line.section(QLatin1Char('='), 1);
            if (key == QLatin1String("URI"))
                m_uri = value;
            else if (key == QLatin1String("ADMIN"))
                m_admin = value;
            else if (key == QLatin1String("NODE1_PORT"))
                m_ports[0] = value.toInt();
            else if (key == QLatin1String("NODE2_PORT"))
                m_ports[1] = value.toInt();
        }
        if (m_uri.isEmpty() || m_admin.isEmpty()) {
            *why = QStringLiteral("the formation script named no URI: %1").arg(out);
            return false;
        }
        return true;
    }

    // A fresh database of the formation, owned by its superuser, as a place the history may be
    // kept in (the formation's host list, writes to its primary).
    HistoryPlace database(const QString& name, const QString& store, QString* why) const
    {
        const QString connection = QStringLiteral("formation-admin");
        bool made = false;
        {
            QSqlDatabase db;
            if (HistoryServer::open(HistoryPlace::onServer(m_admin, {}), connection, &db, why)) {
                QSqlQuery q(db);
                // name is the benchmark's own: [a-z_0-9]+.
                made = q.exec(QStringLiteral("CREATE DATABASE %1").arg(name));
                if (!made)
                    *why = q.lastError().text();
            }
        }
        QSqlDatabase::removeDatabase(connection);
        if (!made)
            return {};
        return HistoryPlace::onServer(HistoryServer::withDatabase(m_admin, name), store);
    }

    // One node by name (node1, node2) on its own, as the superuser.
    QString node(const QString& name, const QString& database) const
    {
        return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=postgres")
            .arg(m_ports[name == QLatin1String("node2") ? 1 : 0])
            .arg(database);
    }

    bool die(const QString& node) { return run({QStringLiteral("die"), node}); }
    bool wake(const QString& node) { return run({QStringLiteral("wake"), node}); }
    bool waitState(const QString& node, const QString& state, int seconds)
    {
        return run({QStringLiteral("wait"), node, state, QString::number(seconds)});
    }
    // node1 or node2; empty when the formation has no primary now.
    QString primary()
    {
        QString out;
        return run({QStringLiteral("primary")}, &out) ? out.trimmed() : QString();
    }

private:
    bool run(QStringList args, QString* out = nullptr, QString* why = nullptr) const
    {
        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("FORMATION_OWNER"), QString::number(::getpid()));
        script.setProcessEnvironment(environment);
        args.insert(1, m_dir.path());
        script.start(QStringLiteral("sh"), QStringList{QStringLiteral(RIDEWATCH_SOURCE_DIR "/scripts/office-formation.sh")} + args);
        const bool ended = script.waitForFinished(600000);
        if (out)
            *out = QString::fromLocal8Bit(script.readAllStandardOutput());
        const bool ok = ended && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
        if (!ok && why)
            *why = QStringLiteral("office-formation.sh %1 failed: %2")
                       .arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(script.readAllStandardError()).right(2000));
        return ok;
    }

    QTemporaryDir m_dir;
    QString m_uri;
    QString m_admin;
    int m_ports[2] = {0, 0};
};
