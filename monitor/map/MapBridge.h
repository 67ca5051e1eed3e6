#pragma once
// The embedded browser mapWB and the two ways through it: script calls into the page
// (MapCalls) and the page's app calls back (processMessage). The browser is created on the
// first load, inside the host widget, with a profile that writes nothing to disk. Assistive
// tools find the view named 지도, and the page's document named by its title (지도 when it has
// none).

#include "link/MapCalls.h"
#include "monitor/map/CustomerMarkers.h"
#include "monitor/map/MapScriptBatch.h"

#include <QObject>

#include <functional>
#include <QStringList>
#include <QPointer>
#include <QUrl>

#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

class QWebEngineProfile;
class QWebChannel;
class QWidget;
class TCustomExtension;

class MapBridge : public QObject, public MapCalls {
    Q_OBJECT
public:
    // host: the panel the browser fills once created (it needs a layout).
    explicit MapBridge(QWidget* host, QObject* parent = nullptr);
    ~MapBridge() override;

    // Creates the browser on the first call, then loads url.
    void load(const QUrl& url);
    // Loads the address last given to load() again; the calls still waiting for the page go:
    // whoever reloads puts back what the page is to show, the customer markers kept with
    // restoreCustomerMarkers().
    void reload();
    // Asks the page whether it defines the function; answer gets false without a page.
    void askDefines(const QString& function, std::function<void(bool)> answer);
    // The arguments of the last setCenterPoint asked of the page; empty before the first.
    QStringList lastCentre() const { return m_lastCentre; }
    // The newest customer markers asked of the page (its addInfo calls, since the browser
    // was created), within kMaxCustomerBytes; a failed load loses none of them.
    const CustomerMarkers& customerMarkers() const { return m_customers; }
    // Hands the page loaded again by reload() the customer markers kept when reload() was
    // called, oldest first (those asked for since went to the new page as any call does); once
    // for each reload.
    void restoreCustomerMarkers();
    // nullptr until the first load.
    QWebEngineView* view() const { return m_view; }

    // Calls gather for milliseconds and then go to the page as one script run; 0 (the
    // default) hands each call to the page at once.
    void setBatchInterval(int milliseconds);
    // Hands the calls gathered so far to the page now.
    void flushBatch();

    void RunMapScript(const QString& script) override;
    void CallMapFunction(const QString& name, const QStringList& args) override;

Q_SIGNALS:
    // A call of the page's app object: name as the window knows it, the one text argument.
    void processMessage(const QString& name, const QString& data);
    // The page finished loading (ok false for a failed load).
    void loadEnd(bool ok);
    // The page's renderer process ended; until the page is loaded again, calls wait here.
    void rendererEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);

public:
    // Scripts waiting for the page (to finish loading, or to catch up).
    int pendingScripts() const { return int(m_pending.size()); }
    // Bytes of script text (two a character) waiting, and handed to the page and not yet
    // answered: never more than kMaxScriptBytes.
    qsizetype scriptBytes() const { return m_pendingBytes + m_inFlightBytes; }

    // Script text waiting for the page or handed to it and not yet answered, in bytes of text:
    // a server sending giant texts cannot grow the monitor or the page's renderer past this.
    // The oldest waiting scripts are dropped first; a script larger than this is never sent.
    static constexpr qsizetype kMaxScriptBytes = 32 * 1024 * 1024;
    // Of that, handed to the page at once (a larger script goes alone), so the newest scripts
    // always find room to wait.
    static constexpr qsizetype kMaxInFlightBytes = kMaxScriptBytes / 2;
    // Calls waiting for the page, however small: room for every marker of a very large office
    // joining at once (twenty thousand staff and more).
    static constexpr qsizetype kMaxPendingScripts = 40000;
    // Calls handed to the page and not yet answered (a batch counts its calls).
    static constexpr int kMaxScriptsInFlight = 1000;
    // A batch goes out before it grows past either.
    static constexpr qsizetype kMaxBatchCalls = 2000;
    static constexpr qsizetype kMaxBatchBytes = 2 * 1024 * 1024;
    // The customer markers kept for a page loaded again, in bytes of their script text (as
    // counted above): a store's day has a few dozen of a few hundred bytes each, a server
    // sending giant or endless markers cannot grow the monitor past this. Oldest dropped first.
    static constexpr qsizetype kMaxCustomerBytes = 4 * 1024 * 1024;

private:
    void createView();
    // The map page with its app object, on the bridge's profile and channel.
    QWebEnginePage* createPage();
    void pageLoaded(bool ok);
    // The page call, batched or queued; nothing of it is kept.
    void send(const QString& name, const QStringList& args);
    // calls: how many page calls the script carries (a batch carries many).
    void enqueue(const QString& script, qsizetype calls = 1);
    // Sends the batch first when a script of bytes would take it past its bounds.
    void batchAdding(qsizetype bytes);
    void batchAdded();
    void run(const QString& script, qsizetype calls, qsizetype bytes);
    void runPending();
    // Forgets every call waiting for the page, the gathered batch included.
    void dropPending();
    bool inFlightRoomFor(qsizetype bytes) const;
    void dropOldestPending();

    QWidget* m_host;
    QWebEngineProfile* m_profile = nullptr;
    QPointer<QWebEngineView> m_view;
    TCustomExtension* m_extension = nullptr;
    QWebChannel* m_channel = nullptr;
    bool m_loading = false;
    int m_inFlight = 0;                // calls
    qsizetype m_inFlightBytes = 0;
    quint64 m_document = 0;            // counts loads: answers from an older document are not counted
    struct PendingScript {
        QString script;
        qsizetype calls;               // page calls it carries (a batch carries many)
        qsizetype bytes;
    };
    QList<PendingScript> m_pending;
    qsizetype m_pendingCallTotal = 0;
    qsizetype m_pendingBytes = 0;
    MapScriptBatch m_batch;
    QTimer m_batchTimer;
    QUrl m_url;
    QStringList m_lastCentre;
    CustomerMarkers m_customers{kMaxCustomerBytes};
    quint64 m_customersToRestore = 0;  // the new page is to be given the markers added before this
};
