#pragma once
// CPU time and resident memory of a process and, apart, of all its descendants (the
// browser's helper processes: zygote, renderer, GPU, network), read from /proc.

#include <QtGlobal>

struct UsageSample {
    double ownCpuSeconds = 0;        // user + system time of the process itself
    double childCpuSeconds = 0;      // of its living descendants
    qint64 ownRssBytes = 0;
    qint64 childRssBytes = 0;
    int children = 0;
    double wallSeconds = 0;          // monotonic clock at the sample
};

UsageSample SampleUsage(qint64 pid);

// Share of one core used between two samples.
inline double CoreShare(double cpuBefore, double cpuAfter, const UsageSample& a, const UsageSample& b)
{
    const double wall = b.wallSeconds - a.wallSeconds;
    return wall > 0 ? (cpuAfter - cpuBefore) / wall : 0;
}
