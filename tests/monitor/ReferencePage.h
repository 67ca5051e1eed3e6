#pragma once
// The reference map page in one browser shared by a test program: each test loads the page
// afresh (a page load, not the start of a renderer process) and talks to it the way the
// monitor does.

#include "tests/monitor/BrowserTestSupport.h"

#include "monitor/map/MapBridge.h"

#include <QJsonDocument>
#include <QVBoxLayout>

struct SharedBrowser {
    QWidget host;
    MapBridge* bridge = nullptr;

    SharedBrowser()
    {
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        host.resize(800, 600);
        host.show();
        bridge = new MapBridge(&host);
    }

    // The program's one browser, made in initTestCase and deleted in cleanupTestCase.
    static inline SharedBrowser* instance = nullptr;
};

struct PageFixture {
    MapBridge* bridge = SharedBrowser::instance->bridge;

    explicit PageFixture(const QString& query = QString())
    {
        QUrl url = QUrl::fromLocalFile(qEnvironmentVariable("RIDEWATCH_BIN_DIR") + QStringLiteral("/map-page/index.html"));
        url.setQuery(query);
        QSignalSpy loaded(bridge, &MapBridge::loadEnd);
        bridge->load(url);
        QVERIFY(loaded.wait(20000));
        QVERIFY(loaded.at(0).at(0).toBool());
    }

    QVariant js(const QString& script) { return EvalJs(bridge->view(), script); }
    // Results go through JSON so that numbers and nested objects arrive plainly.
    QVariant read(const QString& expression)
    {
        const QString text = js(QStringLiteral("JSON.stringify(%1)").arg(expression)).toString();
        return QJsonDocument::fromJson(QStringLiteral("[%1]").arg(text).toUtf8()).toVariant().toList().value(0);
    }
    void call(const QString& name, const QStringList& args)
    {
        bridge->CallMapFunction(name, args);
        js(QStringLiteral("true"));  // the call above has run by now
    }
};

// The page's rider with this phone among __riders(), empty when there is none.
inline QVariantMap RiderByPhone(const QVariantList& riders, const QString& phone)
{
    for (const QVariant& r : riders)
        if (r.toMap().value(QStringLiteral("phone")).toString() == phone)
            return r.toMap();
    return {};
}
