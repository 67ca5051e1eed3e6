// The event log under a burst: ten thousand members joining at once give ten thousand
// "접속" events. Measured on the shown panel (its model, the kind filter and the table):
//   BM_EventLogBurst/1     one event at a time, as each arrives;
//   BM_EventLogBurst/1000  the events of one turn of the event loop handed over together
//       (the link reads many lines in one turn), as the window does.
// The ratio of the two is the point; the first is what the window did before batching.

#include "monitor/events/EventLogDock.h"
#include "monitor/events/EventLogModel.h"

#include <QApplication>
#include <QDateTime>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kMembers = 10000;

QList<StaffEvent> JoinBurst(qint64 t)
{
    QList<StaffEvent> events;
    events.reserve(kMembers);
    for (int i = 0; i < kMembers; ++i)
        events.append(StaffEvent{t + i / 100, StaffEvent::joined(), QStringLiteral("0100%1").arg(i, 7, 10, QLatin1Char('0')),
                                 QStringLiteral("직원%1").arg(i), QStringLiteral("접속")});
    return events;
}

void BM_EventLogBurst(benchmark::State& state)
{
    const int batch = int(state.range(0));
    qint64 t = QDateTime::currentMSecsSinceEpoch();
    EventLogDock dock;
    dock.resize(1000, 200);
    dock.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        const QList<StaffEvent> events = JoinBurst(t);
        t += 1000;
        for (qsizetype i = 0; i < events.size(); i += batch) {
            if (batch == 1)
                dock.model()->add(events.at(i));
            else
                dock.model()->add(events.mid(i, batch));
        }
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_EventLogBurst)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
