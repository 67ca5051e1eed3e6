#pragma once
// The map page's browser page: its main frame stays on the origin of the map page, and it opens
// no windows. So the page's app object and the staff data the monitor hands it only ever reach
// the map page, wherever its links or scripts point. The map page's origin is where the load of
// the map address ends: the web service may redirect that load to another host name.

#include <QUrl>
#include <QWebEnginePage>

class QWebEngineUrlRequestInfo;

class MapPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit MapPage(QWebEngineProfile* profile, QObject* parent = nullptr);

    // The map address about to be loaded: the server's redirects of that load are followed,
    // and once it has loaded, the main frame keeps to the origin it ended on.
    void setHome(const QUrl& url);
    // The address whose origin the main frame keeps.
    QUrl home() const { return m_home; }

    // Only http and https addresses are loaded as the map page.
    static bool isWebAddress(const QUrl& url);
    // Same scheme, host and port (the scheme's default port when none is given).
    static bool sameOrigin(const QUrl& a, const QUrl& b);

Q_SIGNALS:
    // The page asked for a new window (a script or a link); none was opened.
    void windowRefused();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    void homeLoaded(bool ok);
    void mainFrameRequest(QWebEngineUrlRequestInfo& info);
    // The page itself navigates before the map address has loaded: redirects are no longer
    // followed, and the page keeps to the origin it has come to.
    void pageNavigates();

    QUrl m_home;
    bool m_followingRedirects = false;  // the load of the map address has not ended yet
};
