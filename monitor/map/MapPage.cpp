#include "monitor/map/MapPage.h"

#include <QWebEngineUrlRequestInterceptor>

#include <functional>
#include <utility>

namespace {

// Hands each request of the page to a function before it leaves, on the user-interface thread.
class RequestHook : public QWebEngineUrlRequestInterceptor {
public:
    using Hook = std::function<void(QWebEngineUrlRequestInfo&)>;
    RequestHook(Hook hook, QObject* parent) : QWebEngineUrlRequestInterceptor(parent), m_hook(std::move(hook)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override { m_hook(info); }

private:
    Hook m_hook;
};

int defaultPort(const QString& scheme)
{
    if (scheme == QLatin1String("http"))
        return 80;
    if (scheme == QLatin1String("https"))
        return 443;
    return -1;
}

} // namespace

MapPage::MapPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent)
{
    connect(this, &QWebEnginePage::loadFinished, this, &MapPage::homeLoaded);
    setUrlRequestInterceptor(new RequestHook([this](QWebEngineUrlRequestInfo& info) { mainFrameRequest(info); }, this));
}

void MapPage::setHome(const QUrl& url)
{
    m_home = url;
    m_followingRedirects = true;
}

void MapPage::homeLoaded(bool ok)
{
    if (!m_followingRedirects)
        return;
    m_followingRedirects = false;
    // Where the server's redirects ended; a failed load keeps the address asked for.
    if (ok && isWebAddress(url()))
        m_home = url();
}

void MapPage::mainFrameRequest(QWebEngineUrlRequestInfo& info)
{
    if (!m_followingRedirects || info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
        return;
    // The program's load and the server's redirects of it have no initiator. A navigation the
    // page started while loading comes as a redirect too (a script's), and is told apart
    // only here: the page's own keeps to the page's origin.
    if (info.initiator().isEmpty())
        return;
    pageNavigates();
    if (!sameOrigin(info.requestUrl(), m_home))
        info.block(true);
}

void MapPage::pageNavigates()
{
    m_followingRedirects = false;
    // The document that navigates is the map page: where the load has come to so far.
    if (isWebAddress(url()))
        m_home = url();
}

bool MapPage::isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool MapPage::sameOrigin(const QUrl& a, const QUrl& b)
{
    const QString scheme = a.scheme().toLower();
    return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort(scheme)) == b.port(defaultPort(scheme));
}

bool MapPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (isMainFrame && m_followingRedirects) {
        if (type == NavigationTypeRedirect)
            return isWebAddress(url) && QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
        // Only the program loads an address (typed); any other navigation before the map
        // address has loaded is the page's own, and its redirects are not the web service's
        // answer for the map: the origin rule holds for them from now on.
        if (type != NavigationTypeTyped)
            pageNavigates();
    }
    if (isMainFrame && !m_home.isEmpty() && !sameOrigin(url, m_home))
        return false;
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QWebEnginePage* MapPage::createWindow(WebWindowType /*type*/)
{
    Q_EMIT windowRefused();
    return nullptr;
}
