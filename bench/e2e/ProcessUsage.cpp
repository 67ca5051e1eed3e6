/*
 * Measures processor time and resident memory of a process and its descendants from /proc.
 * SampleUsage() reads the processes into one table, then follows parent links within it. The CPU
 * figures are totals since each process began, so callers compare two samples.
 */
#include "ProcessUsage.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>

#include <ctime>
#include <unistd.h>

namespace {

struct Stat {
    qint64 ppid = 0;
    double cpuSeconds = 0;
    qint64 rssBytes = 0;
};

// Fields of /proc/<pid>/stat after the command name (which may hold spaces and brackets).
bool ReadStat(qint64 pid, Stat& out)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return false;
    // Skips the bracket and the space after it, so "12 (a b) S 1" yields "S" and "1" as the first
    // two fields.
    const QList<QByteArray> f = text.mid(close + 2).split(' ');
    // f[0] is field 3 (state): ppid is field 4, utime 14, stime 15, rss 24.
    if (f.size() < 22)
        return false;
    static const double ticks = double(sysconf(_SC_CLK_TCK));
    static const qint64 page = sysconf(_SC_PAGESIZE);
    out.ppid = f[1].toLongLong();
    out.cpuSeconds = double(f[11].toLongLong() + f[12].toLongLong()) / ticks;
    out.rssBytes = f[21].toLongLong() * page;
    return true;
}

double Now()
{
    // The monotonic clock keeps intervals right when the system time is changed.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

UsageSample SampleUsage(qint64 pid)
{
    UsageSample sample;
    sample.wallSeconds = Now();
    QHash<qint64, Stat> all;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 p = entry.toLongLong(&ok);
        Stat stat;
        // A process that ends between the listing and this read is left out.
        if (ok && ReadStat(p, stat))
            all.insert(p, stat);
    }
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (it.key() == pid) {
            sample.ownCpuSeconds = it->cpuSeconds;
            sample.ownRssBytes = it->rssBytes;
            continue;
        }
        // Climbs to the ancestors, so grandchildren count too: with 30 under 20 under the measured
        // 10, both 20 and 30 are added. The climb ends at process 1 or at a parent not in the
        // table.
        for (qint64 up = it->ppid; up > 1 && all.contains(up); up = all.value(up).ppid) {
            if (up == pid) {
                sample.childCpuSeconds += it->cpuSeconds;
                sample.childRssBytes += it->rssBytes;
                ++sample.children;
                break;
            }
        }
    }
    return sample;
}
