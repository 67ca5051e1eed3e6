#pragma once
// The map page's browser page: its main frame stays on the origin of the address it was
// first loaded from, and it opens no windows. So the page's app object and the staff data
// the monitor hands it only ever reach the map page, wherever its links or scripts point.

#include <QUrl>
#include <QWebEnginePage>

class MapPage : public QWebEnginePage {
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;

    // The address whose origin the main frame keeps from now on.
    void setHome(const QUrl& url) { m_home = url; }

    // Only http and https addresses are loaded as the map page.
    static bool isWebAddress(const QUrl& url);
    // Same scheme, host and port (the scheme's default port when none is given).
    static bool sameOrigin(const QUrl& a, const QUrl& b);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    QUrl m_home;
};
