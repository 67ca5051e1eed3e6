#pragma once
// Brings the map page back when its renderer process dies (out of memory, a driver fault,
// killed): one line on standard error per death, then the map address is loaded again after a
// pause. A page that kills its renderer again at once waits longer each time (1 s, 2 s, 4 s …
// at most a minute), so it is never reloaded in a tight loop; a reloaded page that stays up a
// minute starts the pauses over. A reload that fails to load counts as another death.

#include "monitor/map/RendererBackoff.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QWebEnginePage>

class MapBridge;

class RendererWatch : public QObject {
    Q_OBJECT
public:
    explicit RendererWatch(MapBridge* bridge, QObject* parent = nullptr);

    // The page of the bridge finished a load. True when it is the page loaded again after its
    // renderer died, so what it showed is to be put back now; a failed one is tried again.
    bool pageLoaded(bool ok);

    // A reload is waiting for its pause to end.
    bool reloadWaiting() const { return m_pause.isActive(); }

private:
    void rendererEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    // Logs what happened (a whole sentence, the pause is added) and waits the pause.
    void waitAndReload(const QString& what);
    void reload();

    MapBridge* m_bridge;
    RendererBackoff m_backoff;
    QElapsedTimer m_clock;
    QTimer m_pause;
    bool m_reloading = false;  // a reload after a death has started and not yet loaded
};
