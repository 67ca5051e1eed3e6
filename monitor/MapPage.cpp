#include "monitor/MapPage.h"

namespace {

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
        // Another navigation before the map address has loaded: its redirects are not the web
        // service's answer for the map, so the origin rule holds for them from now on.
        if (url.adjusted(QUrl::RemoveFragment) != m_home.adjusted(QUrl::RemoveFragment))
            m_followingRedirects = false;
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
