#pragma once
// Processes read from /proc: the resident memory of a process, the tree of processes below
// it (the browser's helper processes: renderer, GPU and utility processes), and the two sums
// the tests ask for, this process's own and its helpers'.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>

#include <unistd.h>

// VmRSS of pid in KiB; 0 when the process is gone.
inline qint64 ResidentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The children of every running process, by parent pid.
inline QHash<qint64, QList<qint64>> ChildPids()
{
    QHash<qint64, QList<qint64>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 child = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 1)
            children[fields.at(1).toLongLong()].append(child);
    }
    return children;
}

// Every process whose chain of parents leads to pid.
inline QList<qint64> DescendantPids(qint64 pid)
{
    const QHash<qint64, QList<qint64>> children = ChildPids();
    QList<qint64> out;
    QList<qint64> todo{pid};
    while (!todo.isEmpty()) {
        for (qint64 child : children.value(todo.takeFirst())) {
            out.append(child);
            todo.append(child);
        }
    }
    return out;
}

inline qint64 OwnResidentKiB()
{
    return ResidentKiB(::getpid());
}

inline qint64 HelpersResidentKiB()
{
    qint64 sum = 0;
    for (qint64 pid : DescendantPids(::getpid()))
        sum += ResidentKiB(pid);
    return sum;
}
