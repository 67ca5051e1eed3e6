// The map page's renderer process dies under the running monitor: the real start-up path of
// the program, logged in against a real ridewatch-sim (web service, the reference map page,
// dispatch server), with the renderer found among the monitor's descendant processes and
// killed.
// The map comes back by itself with what it showed, and a renderer killed again as soon as
// the page is back is reloaded after ever longer pauses.

#include "app/MonitorProgram.h"
#include "app/Tmainf.h"
#include "common/AppConfig.h"
#include "geo/GeoConv.h"
#include "staff/StaffListModel.h"
#include "monitor/ConnectionPanel.h"
#include "monitor/MonitorView.h"
#include "tests/e2e/LoginSteps.h"
#include "tests/support/ProcessMemory.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QWebEngineView>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <memory>

namespace {

// The command line of a process, one entry per argument.
QList<QByteArray> CommandLine(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split('\0') : QList<QByteArray>();
}

// The browser's renderer processes below root. A renderer started on its own says
// "--type=renderer"; one forked by the browser's zygote keeps the zygote's command line, so it
// is known by its parent: the zygote for renderers (not the one for unsandboxed helpers).
QList<pid_t> RendererDescendants(pid_t root)
{
    const QHash<qint64, QList<qint64>> children = ChildPids();
    QList<pid_t> renderers;
    QList<pid_t> todo{root};
    while (!todo.isEmpty()) {
        const pid_t parent = todo.takeFirst();
        const QList<QByteArray> parentLine = CommandLine(parent);
        const bool rendererZygote = parentLine.contains("--type=zygote") && !parentLine.contains("--no-zygote-sandbox");
        for (const qint64 child : children.value(parent)) {
            todo.append(pid_t(child));
            if (rendererZygote || CommandLine(pid_t(child)).contains("--type=renderer"))
                renderers.append(pid_t(child));
        }
    }
    return renderers;
}

// What the program writes on standard error from now on, kept in a file; stop() puts the
// stream back.
class StderrCapture {
public:
    bool start()
    {
        if (!m_file.open())
            return false;
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        return m_saved >= 0 && ::dup2(m_file.handle(), STDERR_FILENO) >= 0;
    }
    void stop()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    ~StderrCapture() { stop(); }
    // The lines written so far that start with prefix.
    QStringList lines(const QString& prefix)
    {
        std::fflush(stderr);
        QFile reader(m_file.fileName());
        QStringList out;
        if (!reader.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : reader.readAll().split('\n')) {
            if (line.startsWith(prefix.toUtf8()))
                out.append(QString::fromUtf8(line));
        }
        return out;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

QJsonValue PageValue(QWebEngineView* view, const QString& expression)
{
    const QString json = EvalJs(view, QStringLiteral("JSON.stringify(%1)").arg(expression)).toString();
    return QJsonDocument::fromJson(QStringLiteral("[%1]").arg(json).toUtf8()).array().at(0);
}

} // namespace

class RendererCrashTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void theMapComesBackWithWhatItShowed();
    void aRendererKilledAgainAtOnceWaitsLonger();

private:
    MonitorView* view() const { return m_program->mainWindow()->view(); }
    QWebEngineView* map() const { return view()->mapWB(); }
    // Kills every renderer below this process (the map page's among them); false when the
    // page's own renderer was not found among them.
    bool killRenderers();
    // The page shows the store, both members (stale), the applied options and the centre on
    // the second member: what it showed before its renderer died.
    bool pageShowsItAll();

    QTemporaryDir m_dir;
    SimProcess m_sim;
    std::unique_ptr<MonitorProgram> m_program;
    StderrCapture m_stderr;
    TGeoConv m_katecToWgs{GEO_BESSEL1984, GEO_KATEC, GEO_WGS84, GEO_GEOGRAPHIC};
};

void RendererCrashTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(SimExecutable()), "ridewatch-sim must be built");
    QVERIFY(CopyProgramInto(m_dir.path()));
    QVERIFY(StartSimulatorFor(m_sim, m_dir.path(),
                              {QStringLiteral("--store"), QStringLiteral("315500,549500"),
                               QStringLiteral("--company"), QStringLiteral("행복치킨")}));
    // Members not heard from for two seconds are shown stale; none is ever shown lost.
    QVERIFY(WriteProgramSettings(m_dir.path(), m_sim, "stale_after_s=2\nlost_after_s=0\n"));
    QVERIFY(WriteSavedMapCentre(m_dir.path(), 315000, 549000));

    // The operator logs in as soon as the login dialog opens.
    ModalOperator login;
    login.expect(QStringLiteral("login dialog"), TypeLoginAndEnter(QStringLiteral("demo"), QStringLiteral("demo1234")));
    m_program = std::make_unique<MonitorProgram>(m_dir.path(), AppConfig::load(m_dir.path()));
    QVERIFY(m_program->start());
    QVERIFY(WaitUntil([&] { return m_program->mainWindow()->session.LoginResult == QLatin1String("1"); }, 60000));
    QVERIFY(map());
    QVERIFY(WaitUntil([&] { return view()->연결상태->stateColor() == QColor(Qt::blue); }, 30000));
    QVERIFY(WaitUntil([&] { return PageValue(map(), QStringLiteral("window.__store && __store()")).isObject(); }, 30000));
}

void RendererCrashTest::cleanupTestCase()
{
    m_stderr.stop();
    m_program.reset();
    m_sim.command(QStringLiteral("quit"));
}

bool RendererCrashTest::killRenderers()
{
    const qint64 pageRenderer = map()->page()->renderProcessPid();
    const QList<pid_t> renderers = RendererDescendants(::getpid());
    if (pageRenderer <= 0 || !renderers.contains(pid_t(pageRenderer)))
        return false;
    for (const pid_t pid : renderers)
        ::kill(pid, SIGKILL);
    return true;
}

bool RendererCrashTest::pageShowsItAll()
{
    const QJsonObject store = PageValue(map(), QStringLiteral("__store()")).toObject();
    if (store.value(QStringLiteral("userId")).toString() != QLatin1String("demo")
        || store.value(QStringLiteral("name")).toString() != m_program->mainWindow()->session.CompanyName)
        return false;
    double storeLng = 0, storeLat = 0;
    m_katecToWgs.Conv(315500, 549500, storeLng, storeLat);
    if (std::abs(store.value(QStringLiteral("lng")).toDouble() - storeLng) > 1e-6)
        return false;
    QStringList riders;
    for (const QJsonValue& r : PageValue(map(), QStringLiteral("__riders()")).toArray()) {
        const QJsonObject rider = r.toObject();
        riders.append(rider.value(QStringLiteral("name")).toString() + QLatin1Char('/')
                      + rider.value(QStringLiteral("stateClass")).toString());
    }
    riders.sort();
    if (riders != QStringList{QStringLiteral("김민준/stale"), QStringLiteral("이서연/stale")})
        return false;
    if (PageValue(map(), QStringLiteral("__options().manSize")).toVariant().toString() != QLatin1String("44"))
        return false;
    double lng = 0, lat = 0;
    m_katecToWgs.Conv(314000, 548000, lng, lat);
    const QJsonObject centre = PageValue(map(), QStringLiteral("__view()")).toObject();
    return std::abs(centre.value(QStringLiteral("lng")).toDouble() - lng) < 1e-4
        && std::abs(centre.value(QStringLiteral("lat")).toDouble() - lat) < 1e-4;
}

void RendererCrashTest::theMapComesBackWithWhatItShowed()
{
    // What the page shows: the store, two members gone stale, the operator's larger staff
    // markers, and the map centred on the second member by a double click in the list.
    m_sim.command(QStringLiteral("send ZM0001|demo|0||01011112222|김민준|316000|550000|1"));
    m_sim.command(QStringLiteral("send ZM0001|demo|0||01033334444|이서연|314000|548000|1"));
    QVERIFY(WaitUntil([&] { return view()->직원수->text() == QStringLiteral("2 명"); }, 10000));
    view()->cbx_imansize->setCurrentIndex(view()->cbx_imansize->findText(QStringLiteral("44:크게")));
    QTest::mouseClick(view()->설정입력, Qt::LeftButton);
    view()->직원목록DblClickCell(1, 1);
    QVERIFY2(WaitUntil([&] { return pageShowsItAll(); }, 30000),
             qPrintable(EvalJs(map(), QStringLiteral("JSON.stringify([__store(), __riders(), __options(), __view()])")).toString()));

    QVERIFY(m_stderr.start());
    QSignalSpy loaded(view()->bridge(), &MapBridge::loadEnd);
    const qint64 before = map()->page()->renderProcessPid();
    QVERIFY(killRenderers());
    QVERIFY(loaded.wait(60000));
    QCOMPARE(loaded.at(0).at(0).toBool(), true);
    QVERIFY(map()->page()->renderProcessPid() != before);
    QVERIFY2(WaitUntil([&] { return pageShowsItAll(); }, 30000),
             qPrintable(EvalJs(map(), QStringLiteral("JSON.stringify([__store(), __riders(), __options(), __view()])")).toString()));
    const QStringList said = m_stderr.lines(QStringLiteral("ridewatch: the map page's renderer"));
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains(QStringLiteral("was killed")) && said.first().endsWith(QStringLiteral("loaded again in 1 s")),
             qPrintable(said.first()));

    // The page talks back (the operator's centre check), and goes on following the server.
    view()->edtLng->clear();
    QTest::mouseClick(view()->중심좌표확인, Qt::LeftButton);
    QVERIFY(WaitUntil([&] { return view()->edtLng->text().toDouble() > 100; }, 10000));
    m_sim.command(QStringLiteral("send ZM0001|demo|0||01011112222|김민준|316500|550500|1"));
    double movedLng = 0, movedLat = 0;
    m_katecToWgs.Conv(316500, 550500, movedLng, movedLat);
    QVERIFY(WaitUntil([&] {
        for (const QJsonValue& r : PageValue(map(), QStringLiteral("__riders()")).toArray()) {
            if (r.toObject().value(QStringLiteral("name")).toString() == QStringLiteral("김민준"))
                return std::abs(r.toObject().value(QStringLiteral("lng")).toDouble() - movedLng) < 1e-6;
        }
        return false;
    }, 10000));
    QCOMPARE(view()->연결상태->stateColor(), QColor(Qt::blue));
}

void RendererCrashTest::aRendererKilledAgainAtOnceWaitsLonger()
{
    // Each time the page is back, its renderer is killed again at once: the monitor says how
    // long it waits before each reload, the pauses double, and no reload comes sooner.
    const QRegularExpression pauseText(QStringLiteral("loaded again in (\\d+) s$"));
    QSignalSpy started(map(), &QWebEngineView::loadStarted);
    QSignalSpy loaded(view()->bridge(), &MapBridge::loadEnd);
    QList<qint64> waited;
    const qsizetype saidBefore = m_stderr.lines(QStringLiteral("ridewatch: the map page's renderer")).size();
    for (int kill = 0; kill < 3; ++kill) {
        started.clear();
        loaded.clear();
        QElapsedTimer sinceKill;
        sinceKill.start();
        QVERIFY(killRenderers());
        QVERIFY(started.wait(120000));
        waited.append(sinceKill.elapsed());
        QVERIFY(WaitUntil([&] { return !loaded.isEmpty(); }, 60000));
        QCOMPARE(loaded.at(0).at(0).toBool(), true);
        // One reload per death, never a loop of them.
        QCOMPARE(started.size(), 1);
    }
    const QStringList said = m_stderr.lines(QStringLiteral("ridewatch: the map page's renderer")).mid(saidBefore);
    QCOMPARE(said.size(), waited.size());
    QList<qint64> pauses;
    for (const QString& line : said)
        pauses.append(pauseText.match(line).captured(1).toLongLong() * 1000);
    QStringList waitedText;
    for (const qint64 ms : waited)
        waitedText.append(QString::number(ms));
    qInfo("pauses announced: %s; reloads began %s ms after each kill", qPrintable(said.join(QStringLiteral(" | "))),
          qPrintable(waitedText.join(u' ')));
    for (int i = 0; i < pauses.size(); ++i) {
        QVERIFY2(pauses[i] >= 1000, qPrintable(said.join(u'\n')));
        if (i > 0)
            QCOMPARE(pauses[i], 2 * pauses[i - 1]);
        QVERIFY2(waited[i] >= pauses[i], qPrintable(QStringLiteral("reload %1 came after %2 ms").arg(i).arg(waited[i])));
    }
    // And the page is back with what it showed.
    QVERIFY(WaitUntil([&] { return PageValue(map(), QStringLiteral("window.__store && __store()")).isObject()
                                   && PageValue(map(), QStringLiteral("__riders()")).toArray().size() == 2; }, 30000));
}

int main(int argc, char* argv[])
{
    return RunEndToEndTest<RendererCrashTest>(argc, argv);
}

#include "tst_renderer_crash.moc"
