#include "monitor/map/MapBridge.h"

#include "monitor/map/MapExtension.h"
#include "monitor/map/MapPage.h"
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

namespace {

// What assistive tools call the map: the view's name, and the document's when its page has no
// title of its own.
QString MapName()
{
    return QStringLiteral("지도");
}

// The page's document is named by its title: a page without one (or with a blank one) is given
// the map's name once its document is parsed, so a screen reader never meets an unnamed
// document inside the map. It runs in a world of its own; the page's scripts do not see it,
// and a title the page sets later is the page's.
QString DocumentNameScript()
{
    return QStringLiteral("if (!document.title.trim()) document.title = %1;").arg(ScriptStringLiteral(MapName()));
}

} // namespace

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

void MapBridge::batchAdding(qsizetype bytes)
{
    // The batch goes out before the script would take it past its bound, so no batch is ever
    // so large that it is dropped with every call it carries.
    if (!m_batch.isEmpty() && m_batch.bytes() + bytes > kMaxBatchBytes)
        flushBatch();
}

void MapBridge::batchAdded()
{
    if (m_batch.size() >= kMaxBatchCalls || m_batch.bytes() >= kMaxBatchBytes)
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
    m_view->setAccessibleName(MapName());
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
    QWebEngineScript nameScript;
    nameScript.setName(QStringLiteral("documentName"));
    nameScript.setSourceCode(DocumentNameScript());
    nameScript.setInjectionPoint(QWebEngineScript::DocumentReady);
    nameScript.setWorldId(QWebEngineScript::ApplicationWorld);
    nameScript.setRunsOnSubFrames(false);
    page->scripts().insert(nameScript);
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

void MapBridge::askDefines(const QString& function, std::function<void(bool)> answer)
{
    if (!m_view) {
        answer(false);
        return;
    }
    // The name is the monitor's own, never the server's: it goes into the script as it is.
    m_view->page()->runJavaScript(QStringLiteral("typeof window.%1 === 'function'").arg(function),
                                  [answer = std::move(answer)](const QVariant& result) { answer(result.toBool()); });
}

void MapBridge::reload()
{
    if (!m_view)
        return;
    dropPending();
    // The markers kept so far, those asked for while the renderer was dead among them, are
    // put back by restoreCustomerMarkers(); those asked for from now on wait for the new page
    // with every other call.
    m_customersToRestore = m_customers.added();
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
    batchAdding(MapScriptBatch::bytesAdded(script));
    m_batch.addScript(script);
    batchAdded();
}

namespace {

qsizetype textBytes(const QString& script)
{
    return script.size() * qsizetype(sizeof(QChar));
}

} // namespace

void MapBridge::enqueue(const QString& script, qsizetype calls)
{
    const qsizetype bytes = textBytes(script);
    // Too large ever to be held within the bound: dropped, never sent.
    if (bytes > kMaxScriptBytes)
        return;
    if (m_loading || m_inFlight >= kMaxScriptsInFlight || !m_pending.isEmpty() || !inFlightRoomFor(bytes)) {
        // A script run while the page loads would reach the outgoing document, or none: the
        // store or a staff marker reported by the server in that moment would be lost. And a
        // page that falls behind (a server flooding staff positions or giant texts) must not
        // pile up scripts inside the browser or here without limit. Such scripts wait here, in
        // order; the oldest go first when too many calls or too many bytes pile up. Batches
        // count as the calls they carry, so they hold no more than single calls would.
        while (!m_pending.isEmpty()
               && (m_pendingCallTotal + calls > kMaxPendingScripts
                   || m_pendingBytes + m_inFlightBytes + bytes > kMaxScriptBytes))
            dropOldestPending();
        // Nothing older left to drop and the page still holds too much: this one goes too.
        if (m_pendingBytes + m_inFlightBytes + bytes > kMaxScriptBytes)
            return;
        m_pending.append({script, calls, bytes});
        m_pendingCallTotal += calls;
        m_pendingBytes += bytes;
        return;
    }
    run(script, calls, bytes);
}

bool MapBridge::inFlightRoomFor(qsizetype bytes) const
{
    return m_inFlightBytes == 0 || m_inFlightBytes + bytes <= kMaxInFlightBytes;
}

void MapBridge::dropOldestPending()
{
    const PendingScript& oldest = m_pending.constFirst();
    m_pendingCallTotal -= oldest.calls;
    m_pendingBytes -= oldest.bytes;
    m_pending.removeFirst();
}

void MapBridge::run(const QString& script, qsizetype calls, qsizetype bytes)
{
    m_inFlight += int(calls);
    m_inFlightBytes += bytes;
    QPointer<MapBridge> self(this);
    const quint64 document = m_document;
    // The script counts until its answer has come back (the page has run it).
    auto answered = [self, calls, bytes, document](const QVariant&) {
        if (!self || self->m_document != document)
            return;
        self->m_inFlight = std::max(0, self->m_inFlight - int(calls));
        self->m_inFlightBytes = std::max<qsizetype>(0, self->m_inFlightBytes - bytes);
        self->runPending();
    };
    m_view->page()->runJavaScript(script, QWebEngineScript::MainWorld, answered);
}

void MapBridge::runPending()
{
    while (!m_loading && m_view && m_inFlight < kMaxScriptsInFlight && !m_pending.isEmpty()
           && inFlightRoomFor(m_pending.constFirst().bytes)) {
        PendingScript next = m_pending.takeFirst();
        m_pendingCallTotal -= next.calls;
        m_pendingBytes -= next.bytes;
        run(next.script, next.calls, next.bytes);
    }
}

void MapBridge::dropPending()
{
    m_batchTimer.stop();
    m_batch = MapScriptBatch();
    m_pending.clear();
    m_pendingCallTotal = 0;
    m_pendingBytes = 0;
    // The scripts handed to the page that died are never answered.
    ++m_document;
    m_inFlight = 0;
    m_inFlightBytes = 0;
}

void MapBridge::pageLoaded(bool ok)
{
    m_loading = false;
    // Scripts of the document that went away are not answered any more.
    ++m_document;
    m_inFlight = 0;
    m_inFlightBytes = 0;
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
    // A page's customer markers are known only from these calls: kept, a page loaded again
    // shows them again.
    if (name == QLatin1String("addInfo"))
        m_customers.add(args);
    send(name, args);
}

void MapBridge::restoreCustomerMarkers()
{
    if (!m_view)
        throw std::runtime_error("the map browser has not been created");
    const QList<QStringList> markers = m_customers.markersBefore(std::exchange(m_customersToRestore, 0));
    const QString addInfo = QStringLiteral("addInfo");
    for (const QStringList& args : markers)
        send(addInfo, args);
}

void MapBridge::send(const QString& name, const QStringList& args)
{
    if (m_batchTimer.interval() <= 0) {
        enqueue(MapFunctionCallScript(name, args));
        return;
    }
    const QString script = MapFunctionCallScript(name, args);
    batchAdding(MapScriptBatch::bytesAdded(script));
    m_batch.addCall(name, args, script);
    batchAdded();
}
