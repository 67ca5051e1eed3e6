#pragma once
// Puts back what the map page showed when the page is loaded again after its renderer died.
// The window and each feature register a step (the display options, the store, the members,
// the trails, …); the steps run in the order given, each on its own so a failing one leaves
// the others to do their part; then the customer markers the bridge kept, oldest first, and
// the last centre asked of the page comes last. A page's first load is handed to firstLoad
// instead.

#include <QObject>

#include <functional>
#include <vector>

class MapBridge;
class RendererWatch;

class MapRecovery : public QObject {
    Q_OBJECT
public:
    // firstLoad: the page finished a load that is not a reload after a death (the window's
    // own handler); it also centres a reloaded page that was never asked for a centre.
    MapRecovery(MapBridge* bridge, std::function<void()> firstLoad, QObject* parent = nullptr);

    void addRestoreStep(std::function<void()> step);
    // Runs every step, then the customer markers, then the centre: what a page reloaded after
    // its renderer died is given.
    void restore();

    RendererWatch* watch() const { return m_watch; }

private:
    MapBridge* m_bridge;
    RendererWatch* m_watch;
    std::function<void()> m_firstLoad;
    std::vector<std::function<void()>> m_steps;
};
