// ZM0001 lines for 1,000 connected staff members who keep moving, through:
//   BM_ReadAndSplit  the baseline: bytes framed into lines, cut into records and fields;
//   BM_HandlerPath   IPPort_MapDataIn with the same lines: dispatch, OFFICEMAN, staff list,
//                    count, addRider (a counting page);
//   BM_HandlerPathHistory  the same with every report and event also handed to a real
//                    position history (the recorder writing a temporary file on its thread).
//   BM_SocketPath    the whole road: a loopback dispatch server writes the lines, the line
//                    component frames them and the handler path runs, window shown.
//   BM_Framing       framing and decoding alone, for ASCII, UTF-8 and CP949 lines, with the
//                    encoding forced and in auto mode: what following the server costs.
//   BM_ListFrames    the handler path with the staff list shown the way the window shows it:
//                    changes told to views once a frame (every 400 lines, 40 ms at 10,000
//                    lines a second), the ages once a second (every 10,000 lines), the views
//                    repainting in between; the list shown directly (view:0), through the
//                    search filter with no search (view:1) and with a search (view:2).
// After the run the ratios to the baseline are printed, and the resident memory before and
// after a million lines through the handler path.

#include "app/HistoryReportLog.h"
#include "common/AppConfig.h"
#include "common/GlobalModule.h"
#include "common/Session.h"
#include "geo/GeoConv.h"
#include "history/core/HistoryOptions.h"
#include "history/core/HistoryReader.h"
#include "history/core/HistoryRecorder.h"
#include "link/LineClient.h"
#include "link/LineFramer.h"
#include "link/ServerLink.h"
#include "link/WireCutting.h"
#include "link/MapCalls.h"
#include "link/StaffBoard.h"
#include "staff/StaffListModel.h"
#include "monitor/list/StaffFilterModel.h"
#include "store/Dmf.h"
#include "tests/link/LinkWorld.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/ProcessMemory.h"

#include <QApplication>
#include <QHostAddress>
#include <QLineEdit>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kStaff = 1000;
constexpr int kBatch = 100000;  // lines per benchmark iteration

// Counts page calls and keeps only the last one, so that a million calls cost no memory.
class CountingMap : public MapCalls {
public:
    void RunMapScript(const QString& script) override { last = {script}; }
    void CallMapFunction(const QString& name, const QStringList& args) override
    {
        ++calls;
        lastName = name;
        last = args;
    }
    long long calls = 0;
    QString lastName;
    QStringList last;
};

// Line k of the stream: staff member k % 1000 reports a position that moves with k.
QString staffLine(long long k)
{
    const int staff = int(k % kStaff);
    const long long step = k / kStaff;
    const long long x = 300000 + (staff * 37) % 20000 + step % 500;
    const long long y = 540000 + (staff * 53) % 20000 + (step * 3) % 500;
    return QStringLiteral("ZM0001|abc|0||010%1|직원%2|%3|%4|1")
        .arg(staff, 8, 10, QLatin1Char('0'))
        .arg(staff)
        .arg(x)
        .arg(y);
}

// The kinds of line BM_Framing frames, and the setting that forces each one's encoding.
enum LineKind { AsciiLines, Utf8Lines, Cp949Lines };
constexpr const char* ForcedSetting[] = {"utf-8", "utf-8", "cp949"};

QByteArray framingBytes(LineKind kind)
{
    QStringEncoder cp949("windows-949");
    QByteArray bytes;
    for (int k = 0; k < kBatch; ++k) {
        QString line = staffLine(kStaff + k) + QLatin1Char('\n');
        if (kind == AsciiLines)
            line.replace(QStringLiteral("직원"), QStringLiteral("staff"));
        bytes += kind == Cp949Lines ? cp949.encode(line) : QByteArray(line.toUtf8());
    }
    return bytes;
}

struct Rig : LinkWorld {
    Rig()
    {
        auto* layout = new QVBoxLayout(&window);
        view = new QTableView(&window);
        view->setModel(list);
        filter = new StaffFilterModel(&window);
        filter->setSourceModel(list);
        for (QWidget* w : {static_cast<QWidget*>(view), static_cast<QWidget*>(count), static_cast<QWidget*>(panel),
                           static_cast<QWidget*>(lng), static_cast<QWidget*>(lat)})
            layout->addWidget(w);
        window.resize(400, 900);
        window.show();

        link = std::make_unique<ServerLink>(session, dmf, katecToWgs, wgsToKatec, board(), map, config);

        for (int k = 0; k < kStaff; ++k)
            link->IPPort_MapDataIn(staffLine(k), true);
        for (int k = 0; k < kBatch; ++k) {
            lines.push_back(staffLine(kStaff + k));
            bytes += lines.back().toUtf8() + '\n';
        }
        for (LineKind kind : {AsciiLines, Utf8Lines, Cp949Lines})
            framing[kind] = framingBytes(kind);
    }

    CountingMap map;
    QTableView* view = nullptr;
    StaffFilterModel* filter = nullptr;
    std::unique_ptr<ServerLink> link;
    std::vector<QString> lines;
    QByteArray bytes;
    QByteArray framing[3];
};

// Made by main after the application object and freed before it.
Rig* g_rig = nullptr;

Rig& rig()
{
    return *g_rig;
}

void BM_ReadAndSplit(benchmark::State& state)
{
    const QByteArray& bytes = rig().bytes;
    constexpr qsizetype chunk = 64 * 1024;
    long long fields = 0;
    for (auto _ : state) {
        LineFramer framer(QStringLiteral("utf-8"), 65536);
        QList<FramedLine> out;
        FieldViews header;
        for (qsizetype at = 0; at < bytes.size(); at += chunk) {
            out.clear();
            framer.feed(QByteArrayView(bytes).sliced(at, std::min(chunk, bytes.size() - at)), out);
            for (const FramedLine& line : std::as_const(out)) {
                const LineRecords records = CutRecords(line.text);
                SplitFieldViews(records.header, u'|', header);
                const QStringList payload = SplitFields(records.payload);
                fields += header.size() + payload.size();
            }
        }
    }
    benchmark::DoNotOptimize(fields);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Framing(benchmark::State& state)
{
    const auto kind = LineKind(state.range(0));
    const bool followsServer = state.range(1) != 0;
    const QByteArray& bytes = rig().framing[kind];
    const QString setting = followsServer ? QStringLiteral("auto") : QLatin1String(ForcedSetting[kind]);
    constexpr qsizetype chunk = 64 * 1024;
    qsizetype chars = 0;
    for (auto _ : state) {
        LineFramer framer(setting, 65536);
        QList<FramedLine> out;
        for (qsizetype at = 0; at < bytes.size(); at += chunk) {
            out.clear();
            framer.feed(QByteArrayView(bytes).sliced(at, std::min(chunk, bytes.size() - at)), out);
            for (const FramedLine& line : std::as_const(out))
                chars += line.text.size();
        }
    }
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_HandlerPath(benchmark::State& state)
{
    Rig& r = rig();
    for (auto _ : state) {
        for (const QString& line : r.lines)
            r.link->IPPort_MapDataIn(line, true);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["list_rows"] = r.list->rowCount();
}

// The office database the PostgreSQL variant records into; started by main when asked for.
PgTestServer* g_office = nullptr;

void RunWithHistory(benchmark::State& state, const HistoryPlace& place)
{
    Rig& r = rig();
    {
        // The program's own settings: thinning, a batch a second.
        HistoryRecorder recorder(place, HistoryOptions::fromConfig(r.config));
        HistoryReportLog log(recorder);
        r.link->setReportLog(&log);
        for (auto _ : state) {
            for (const QString& line : r.lines)
                r.link->IPPort_MapDataIn(line, true);
        }
        r.link->setReportLog(nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["rows_kept"] = double(HistoryReader(place).positions(0, std::numeric_limits<qint64>::max()).size());
}

void BM_HandlerPathHistory(benchmark::State& state)
{
    QTemporaryDir dir;
    RunWithHistory(state, QString(dir.filePath(QStringLiteral("history.db"))));
}

// The same with the history on an office's PostgreSQL server on loopback: the window thread
// hands over as it does to the file's writer; the server is the writer thread's business.
void BM_HandlerPathOfficeHistory(benchmark::State& state)
{
    static int databases = 0;
    const QString name = QStringLiteral("handler_%1").arg(++databases);
    QString why;
    if (!g_office || !g_office->createDatabase(name, &why)) {
        state.SkipWithError(qPrintable(QStringLiteral("no office database: %1").arg(why)));
        return;
    }
    RunWithHistory(state, HistoryPlace::onServer(g_office->connectionString(name), QStringLiteral("bench")));
}

void BM_ListFrames(benchmark::State& state)
{
    Rig& r = rig();
    const int shown = int(state.range(0));
    r.filter->setSearchText(shown == 2 ? QStringLiteral("직원1") : QString());
    r.view->setModel(shown == 0 ? static_cast<QAbstractItemModel*>(r.list) : r.filter);
    for (auto _ : state) {
        for (int k = 0; k < kBatch; ++k) {
            r.link->IPPort_MapDataIn(r.lines[size_t(k)], true);
            if (k % 400 == 399) {
                r.list->flushChanges();
                QCoreApplication::processEvents();
            }
            if (k % 10000 == 9999)
                r.list->refreshAges();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["rows_shown"] = r.view->model()->rowCount();
    r.view->setModel(r.list);
}

void BM_SocketPath(benchmark::State& state)
{
    Rig& r = rig();
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    r.config.dispatch_port = server.serverPort();
    // The link reads the port when it is made; a second link on the same tables and list.
    CountingMap map;
    ServerLink link(r.session, r.dmf, r.katecToWgs, r.wgsToKatec, r.board(), map, r.config);
    long long handled = 0;
    QObject::connect(link.IPPort_Map, &LineClient::dataIn, [&handled] { ++handled; });
    link.ConnectToServer();
    while (!server.hasPendingConnections())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QTcpSocket* peer = server.nextPendingConnection();

    for (auto _ : state) {
        const long long target = handled + kBatch;
        peer->write(r.bytes);
        while (handled < target)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["page_calls"] = double(map.calls);
    link.Disconnect();
}

void BM_MillionLinesMemory(benchmark::State& state)
{
    Rig& r = rig();
    long long before = 0;
    long long after = 0;
    for (auto _ : state) {
        for (int k = 0; k < kBatch; ++k)  // settle caches and the table first
            r.link->IPPort_MapDataIn(r.lines[size_t(k)], true);
        before = OwnResidentKiB();
        for (long long k = 0; k < 1000000; ++k)
            r.link->IPPort_MapDataIn(staffLine(2 * kStaff + k), true);
        after = OwnResidentKiB();
    }
    state.counters["rss_before_kb"] = double(before);
    state.counters["rss_after_kb"] = double(after);
    state.counters["rss_growth_kb"] = double(after - before);
    state.SetItemsProcessed(1000000);
}

BENCHMARK(BM_ReadAndSplit)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Framing)
    ->ArgNames({"kind", "auto"})
    ->ArgsProduct({{AsciiLines, Utf8Lines, Cp949Lines}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_HandlerPath)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HandlerPathHistory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HandlerPathOfficeHistory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListFrames)->ArgName("view")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SocketPath)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_MillionLinesMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Prints the console table and keeps each run's lines a second for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter()
        : ConsoleReporter(OO_Tabular)
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (it != run.counters.end())
                perSecond[run.benchmark_name()] = it->second.value;
        }
    }
    std::map<std::string, double> perSecond;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    auto owned = std::make_unique<Rig>();
    g_rig = owned.get();
    PgTestServer office;
    QString why;
    if (office.start(&why))
        g_office = &office;
    else
        std::fprintf(stderr, "bench_link: no PostgreSQL server for the office variant: %s\n", qPrintable(why));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    double base = 0;
    for (const auto& [name, rate] : reporter.perSecond)
        if (name.rfind("BM_ReadAndSplit", 0) == 0)
            base = rate;
    for (const auto& [name, rate] : reporter.perSecond) {
        if (base > 0)
            std::printf("%-40s %12.0f lines/s  %6.3f x baseline\n", name.c_str(), rate, rate / base);
    }
    // Auto mode against the forced encoding, per kind of line (kind 0 ASCII, 1 UTF-8, 2 CP949).
    for (const auto& [name, rate] : reporter.perSecond) {
        const std::string::size_type at = name.find("/auto:1");
        if (at == std::string::npos || name.find("_cv") != std::string::npos
            || name.find("_stddev") != std::string::npos)
            continue;
        const auto forced = reporter.perSecond.find(std::string(name).replace(at, 7, "/auto:0"));
        if (forced != reporter.perSecond.end())
            std::printf("%-40s %6.3f x the forced encoding\n", name.c_str(), rate / forced->second);
    }
    // The handler path keeping the history against the same path without it.
    const auto without = reporter.perSecond.find("BM_HandlerPath/min_time:2.000");
    for (const char* kept : {"BM_HandlerPathHistory/min_time:2.000", "BM_HandlerPathOfficeHistory/min_time:2.000"}) {
        const auto with = reporter.perSecond.find(kept);
        if (without != reporter.perSecond.end() && with != reporter.perSecond.end())
            std::printf("%-40s %6.3f x the handler path without history\n", with->first.c_str(),
                        with->second / without->second);
    }
    // The search filter against the list shown directly.
    const auto direct = reporter.perSecond.find("BM_ListFrames/view:0/min_time:2.000");
    for (const auto& [name, rate] : reporter.perSecond) {
        if (direct != reporter.perSecond.end() && name.rfind("BM_ListFrames/view:", 0) == 0 && name != direct->first)
            std::printf("%-40s %6.3f x the list shown directly\n", name.c_str(), rate / direct->second);
    }
    std::fflush(stdout);
    g_rig = nullptr;
    owned.reset();
    benchmark::Shutdown();
    return 0;
}
