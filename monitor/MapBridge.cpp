#include "monitor/MapBridge.h"

#include "monitor/MapExtension.h"
#include "monitor/MapScripts.h"

#include <QLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <stdexcept>

MapBridge::MapBridge(QWidget* host, QObject* parent) : QObject(parent), m_host(host)
{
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
    auto* page = new QWebEnginePage(m_profile, m_view);

    QWebEngineScript appScript;
    appScript.setName(QStringLiteral("app"));
    appScript.setSourceCode(AppObjectScript());
    appScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
    appScript.setWorldId(QWebEngineScript::MainWorld);
    appScript.setRunsOnSubFrames(false);
    page->scripts().insert(appScript);
    page->setWebChannel(m_channel, QWebEngineScript::MainWorld);

    m_view->setPage(page);
    connect(m_view, &QWebEngineView::loadFinished, this, &MapBridge::loadEnd);
    if (m_host->layout())
        m_host->layout()->addWidget(m_view);
}

void MapBridge::load(const QUrl& url)
{
    if (!m_view)
        createView();
    m_view->show();
    m_view->load(url);
}

void MapBridge::RunMapScript(const QString& script)
{
    if (!m_view)
        throw std::runtime_error("the map browser has not been created");
    m_view->page()->runJavaScript(script, QWebEngineScript::MainWorld);
}

void MapBridge::CallMapFunction(const QString& name, const QStringList& args)
{
    RunMapScript(MapFunctionCallScript(name, args));
}
