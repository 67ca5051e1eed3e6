// The whole monitor under load, end to end: per level a fresh monitor (its start-up code in
// a process of its own, offscreen, with the reference map page in the browser's own
// renderer processes) logged in against ridewatch-sim and fed by a loopback dispatch server
// that streams staff positions and asks for the map centre once a second.
//
//   bench_e2e [--seconds N] [--levels STAFF/RATE,...] [--burst STAFF] [--page-query QUERY] [--map-dir DIR]
//
// RIDEWATCH_E2E_SECONDS sets the stream length when run through `make bench`.

#include "Levels.h"
#include "MonitorSession.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace {

struct Options {
    int seconds = 15;
    QList<QPair<int, double>> levels{{300, 150}, {1000, 1000}, {10000, 2000}, {5000, 5000}};
    int burst = 20000;
    QString pageQuery;
    QString mapDir;
};

Options ParseOptions(const QStringList& arguments)
{
    Options options;
    if (const int s = qEnvironmentVariableIntValue("RIDEWATCH_E2E_SECONDS"); s > 0)
        options.seconds = s;
    QCommandLineParser parser;
    parser.addOptions({
        {QStringLiteral("seconds"), QStringLiteral("Length of each stream (default 15)."), QStringLiteral("n")},
        {QStringLiteral("levels"), QStringLiteral("Stream levels, staff/lines-per-second, comma separated; empty for none."), QStringLiteral("list")},
        {QStringLiteral("burst"), QStringLiteral("Staff joining at once (default 20000; 0: skip)."), QStringLiteral("n")},
        {QStringLiteral("page-query"), QStringLiteral("Query appended to the map page's address."), QStringLiteral("query")},
        {QStringLiteral("map-dir"), QStringLiteral("Map page folder to serve instead of the reference page (it needs leaflet/ beside it)."), QStringLiteral("dir")},
    });
    // Options meant for the other benchmarks of `make bench` are not this program's concern.
    parser.parse(arguments);
    if (parser.isSet(QStringLiteral("seconds")))
        options.seconds = std::max(1, parser.value(QStringLiteral("seconds")).toInt());
    if (parser.isSet(QStringLiteral("levels"))) {
        options.levels.clear();
        for (const QString& level : parser.value(QStringLiteral("levels")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList parts = level.split(QLatin1Char('/'));
            if (parts.size() == 2 && parts[0].toInt() > 0 && parts[1].toDouble() > 0)
                options.levels.append({parts[0].toInt(), parts[1].toDouble()});
        }
    }
    if (parser.isSet(QStringLiteral("burst")))
        options.burst = std::max(0, parser.value(QStringLiteral("burst")).toInt());
    options.pageQuery = parser.value(QStringLiteral("page-query"));
    options.mapDir = parser.value(QStringLiteral("map-dir"));
    return options;
}

double Percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype at = std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5));
    return values[at];
}

double Mib(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

QByteArray CountText(const LevelResult& r)
{
    return (r.count.list + QLatin1Char('/') + QString::number(r.count.markers)).toUtf8();
}

void PrintStreamHeader(int seconds)
{
    std::printf("Streams of %d s (answer: delay of the ZM0080 answer, asked once a second; CPU: share of one core\n"
                "over the stream; helpers: the browser's processes, renderer included; join: all staff joining\n"
                "before the stream; drain: the backlog left at its end; list/markers after the level)\n",
                seconds);
    std::printf("%-14s %7s %9s %9s %9s %8s %8s %8s %7s %7s %7s %8s %8s %s\n", "staff / rate", "join s", "p50 ms", "p95 ms", "max ms",
                "sent", "handled", "drain s", "mon %", "help %", "sum %", "mon MiB", "help MiB", "list/markers");
    std::fflush(stdout);
}

void PrintStream(const LevelResult& r)
{
    if (!r.error.isEmpty()) {
        std::printf("%-14s failed: %s\n", qPrintable(r.name), qPrintable(r.error));
    } else {
        std::printf("%-14s %7.2f %9.1f %9.1f %9.1f %8lld %8lld %8.2f %7.1f %7.1f %7.1f %8.0f %8.0f %s%s\n",
                    qPrintable(r.name), r.joinSeconds, Percentile(r.delaysMs, 0.5), Percentile(r.delaysMs, 0.95), Percentile(r.delaysMs, 1.0),
                    static_cast<long long>(r.linesSent), static_cast<long long>(r.linesHandled), r.drainSeconds,
                    r.monitorCores * 100, r.rendererCores * 100, (r.monitorCores + r.rendererCores) * 100,
                    Mib(r.monitorRss), Mib(r.rendererRss), CountText(r).constData(),
                    r.lostConnection ? " (connection lost)" : "");
    }
    std::fflush(stdout);
}

void PrintBurst(const LevelResult& r)
{
    std::printf("\nStaff joining at once (window: until the monitor answers ZM0080 sent right behind them;\n"
                "total: until the monitor and the browser are quiet; CPU in seconds)\n");
    std::printf("%-18s %9s %9s %9s %9s %8s %8s %s\n", "staff", "window s", "total s", "mon cpu", "help cpu", "mon MiB",
                "help MiB", "list/markers");
    if (!r.error.isEmpty())
        std::printf("%-18s failed: %s\n", qPrintable(r.name), qPrintable(r.error));
    else
        std::printf("%-18s %9.2f %9.2f %9.2f %9.2f %8.0f %8.0f %s%s\n", qPrintable(r.name), r.joinSeconds,
                    r.settleSeconds, r.monitorCores, r.rendererCores, Mib(r.monitorRss), Mib(r.rendererRss),
                    CountText(r).constData(), r.lostConnection ? " (connection lost)" : "");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const Options options = ParseOptions(QCoreApplication::arguments());
    MonitorSession session(QCoreApplication::applicationDirPath(), options.pageQuery, options.mapDir);
    if (!session.startWebService()) {
        std::fprintf(stderr, "bench_e2e: ridewatch-sim did not start\n");
        return 1;
    }
    if (!options.levels.isEmpty()) {
        PrintStreamHeader(options.seconds);
        for (const auto& [staff, rate] : options.levels)
            PrintStream(RunStream(session, staff, rate, options.seconds));
    }
    if (options.burst > 0)
        PrintBurst(RunJoinBurst(session, options.burst));
    return 0;
}
