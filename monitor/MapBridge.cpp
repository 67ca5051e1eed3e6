#include "monitor/MapBridge.h"

#include "monitor/MapExtension.h"
#include "monitor/MapPage.h"
#include "link/MapScripts.h"

#include <QLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <algorithm>
#include <stdexcept>
#include <utility>

MapBridge::MapBridge(QWidget* host, QObject* parent) : QObject(parent), m_host(host)
{
    m_batchTimer.setSingleShot(true);
    m_batchTimer.setInterval(0);
    connect(&m_batchTimer, &QTimer::timeout, this, &MapBridge::flushBatch);
}

void MapBridge::setBatchInterval(int milliseconds)
{
    flushBatch();
    m_batchTimer.setInterval(std::max(0, milliseconds));
}

void MapBridge::flushBatch()
{
    m_batchTimer.stop();
    if (!m_batch.isEmpty()) {
        const qsizetype calls = m_batch.size();
        enqueue(m_batch.take(), calls);
    }
}

void MapBridge::batchAdded()
{
    if (m_batch.size() >= kMaxBatchCalls)
        flushBatch();
    else if (!m_batchTimer.isActive())
        m_batchTimer.start();
}

MapBridge::~MapBridge()
{
    // The page must go before the profile it was made with.
    delete m_view;
    delete m_profile;
}

void MapBridge::createView()
{
    // No storage name: an off-the-record profile (cookies, storage and cache in memory only).
    m_profile = new QWebEngineProfile();
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);

    m_extension = new TCustomExtension(this);
    m_extension->setObjectName(QStringLiteral("TCustomExtension"));
    connect(m_extension, &TCustomExtension::processMessage, this, &MapBridge::processMessage);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("TCustomExtension"), m_extension);

    m_view = new QWebEngineView(m_host);
    m_view->setObjectName(QStringLiteral("mapWB"));
    m_view->setPage(createPage());
    connect(m_view, &QWebEngineView::loadStarted, this, [this] { m_loading = true; });
    connect(m_view, &QWebEngineView::loadFinished, this, &MapBridge::pageLoaded);
    if (m_host->layout())
        m_host->layout()->addWidget(m_view);
}

QWebEnginePage* MapBridge::createPage()
{
    auto* page = new MapPage(m_profile, m_view);
    QWebEngineScript appScript;
    appScript.setName(QStringLiteral("app"));
    appScript.setSourceCode(AppObjectScript());
    appScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
    appScript.setWorldId(QWebEngineScript::MainWorld);
    appScript.setRunsOnSubFrames(false);
    page->scripts().insert(appScript);
    page->setWebChannel(m_channel, QWebEngineScript::MainWorld);
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                // A dead renderer runs no script and answers none: calls wait as during a load.
                m_loading = true;
                Q_EMIT rendererEnded(status, exitCode);
            });
    return page;
}

void MapBridge::load(const QUrl& url)
{
    if (!m_view)
        createView();
    m_url = url;
    // The address asked for now is the page's home; its main frame stays on that origin.
    static_cast<MapPage*>(m_view->page())->setHome(url);
    m_view->show();
    m_loading = true;
    m_view->load(url);
}

void MapBridge::reload()
{
    if (!m_view)
        return;
    dropPending();
    // A fresh page: the browser does not always give the documents that follow a renderer's
    // death in the same page the app object, so the page that died goes (the view deletes it).
    m_view->setPage(createPage());
    load(m_url);
}

void MapBridge::RunMapScript(const QString& script)
{
    if (!m_view)
        throw std::runtime_error("the map browser has not been created");
    if (m_batchTimer.interval() <= 0) {
        enqueue(script);
        return;
    }
    m_batch.addScript(script);
    batchAdded();
}

void MapBridge::enqueue(const QString& script, qsizetype calls)
{
    if (m_loading || m_inFlight >= kMaxScriptsInFlight || !m_pending.isEmpty()) {
        // A script run while the page loads would reach the outgoing document, or none: the
        // store or a staff marker reported by the server in that moment would be lost. And a
        // page that falls behind (a server flooding staff positions) must not pile up scripts
        // inside the browser without limit. Such scripts wait here, in order; the oldest go
        // first when too many pile up.
        // The bound counts calls, so batches waiting hold no more than single calls would.
        while (!m_pending.isEmpty() && m_pendingCallTotal + calls > kMaxPendingScripts) {
            m_pending.removeFirst();
            m_pendingCallTotal -= m_pendingCalls.takeFirst();
        }
        m_pending.append(script);
        m_pendingCalls.append(calls);
        m_pendingCallTotal += calls;
        return;
    }
    run(script, calls);
}

void MapBridge::run(const QString& script, qsizetype calls)
{
    m_inFlight += int(calls);
    QPointer<MapBridge> self(this);
    m_view->page()->runJavaScript(script, QWebEngineScript::MainWorld, [self, calls](const QVariant&) {
        if (!self)
            return;
        self->m_inFlight = std::max(0, self->m_inFlight - int(calls));
        self->runPending();
    });
}

void MapBridge::runPending()
{
    while (!m_loading && m_view && m_inFlight < kMaxScriptsInFlight && !m_pending.isEmpty())
    {
        const qsizetype calls = m_pendingCalls.takeFirst();
        m_pendingCallTotal -= calls;
        run(m_pending.takeFirst(), calls);
    }
}

void MapBridge::dropPending()
{
    m_batchTimer.stop();
    m_batch = MapScriptBatch();
    m_pending.clear();
    m_pendingCalls.clear();
    m_pendingCallTotal = 0;
}

void MapBridge::pageLoaded(bool ok)
{
    m_loading = false;
    // Scripts of the document that went away are not answered any more.
    m_inFlight = 0;
    runPending();
    // Then the load-end handling, so the page ends centred on the saved centre.
    Q_EMIT loadEnd(ok);
}

void MapBridge::CallMapFunction(const QString& name, const QStringList& args)
{
    if (!m_view)
        throw std::runtime_error("the map browser has not been created");
    if (name == QLatin1String("setCenterPoint"))
        m_lastCentre = args;
    if (m_batchTimer.interval() <= 0) {
        enqueue(MapFunctionCallScript(name, args));
        return;
    }
    m_batch.addCall(name, args);
    batchAdded();
}
