#pragma once
// A monitor window over a data module in a temporary folder, with the recorder page (or any
// page) loaded in its browser.

#include "tests/monitor/BrowserTestSupport.h"

#include "common/AppConfig.h"
#include "geo/GeoConv.h"
#include "staff/StaffListModel.h"
#include "monitor/MonitorView.h"
#include "monitor/events/EventLogFeed.h"
#include "monitor/list/StaffColumnChooser.h"
#include "monitor/list/StaffListTools.h"
#include "monitor/map/MapRecovery.h"
#include "monitor/past/PastTools.h"
#include "common/TextNumbers.h"
#include "store/Dmf.h"

#include <QSqlQuery>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// Writes the cells of a staff-list row, adding blank rows up to it.
inline void SetStaffRow(StaffListModel* list, int row, const QStringList& cells)
{
    if (list->rowCount() <= row)
        list->setRowCount(row + 1);
    for (int c = 0; c < cells.size(); ++c)
        list->setText(row, c, cells.at(c));
}

struct MonitorFixture {
    QTemporaryDir dir;
    std::unique_ptr<Tdmf> dmf;
    TGeoConv katecToWgs{GEO_BESSEL1984, GEO_KATEC, GEO_WGS84, GEO_GEOGRAPHIC};
    TGeoConv wgsToKatec{GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC};
    AppConfig config;
    std::unique_ptr<MonitorView> view;

    // batchMs: how long page calls gather before going out together; the window's tests
    // follow each call to the page one by one unless they ask for batches. settings changes
    // further settings before the window is made.
    explicit MonitorFixture(int batchMs = 0, const std::function<void(AppConfig&)>& settings = {})
    {
        config.support_phone = QStringLiteral("1588-0000");
        config.map_batch_ms = batchMs;
        if (settings)
            settings(config);
        // The in-memory tables outlive a data module; every fixture starts without rows.
        dmf = std::make_unique<Tdmf>(dir.path());
        dmf->DataModuleCreate();
        QSqlQuery(QSqlDatabase::database(QStringLiteral("MEMORY"))).exec(QStringLiteral("DELETE FROM SETUP"));
        view = std::make_unique<MonitorView>(*dmf, katecToWgs, wgsToKatec, config);
        view->resize(1008, 729);
        view->show();
    }

    // Loads html in the monitor's browser and waits until the page has loaded and the
    // monitor's load-end call has run; window.calls is then emptied.
    bool load(const QString& html, const QString& name = QStringLiteral("page.html"))
    {
        const QUrl url = WritePage(dir.path(), name, html);
        QSignalSpy loaded(view->findChild<MapBridge*>(), &MapBridge::loadEnd);
        view->LoadMap(url);
        if (!loaded.wait(20000))
            return false;
        js(QStringLiteral("window.calls = []; true"));
        return true;
    }
    bool loadRecorder() { return load(RecorderPageHtml()); }

    QVariant js(const QString& script) { return EvalJs(view->mapWB(), script); }
    QVariantList calls() { return js(QStringLiteral("window.calls")).toList(); }
    // The recorded setCenterPoint calls, once what was sent before has run.
    QVariantList centreCalls()
    {
        QVariantList out;
        for (const QVariant& c : calls())
            if (c.toList().value(0).toString() == QLatin1String("setCenterPoint"))
                out.append(c);
        return out;
    }
    void setCentreElement(const QString& value)
    {
        js(QStringLiteral("document.getElementById('xycenter').value = %1; true").arg(ScriptLiteral(value)));
    }
    static QString ScriptLiteral(const QString& text)
    {
        return QStringLiteral("'") + QString(text).replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"))
            + QStringLiteral("'");
    }

    // The page call the monitor makes to centre on the KATEC point (x, y).
    QVariantList centreCall(double x, double y) const
    {
        double lon = 0, lat = 0;
        katecToWgs.Conv(x, y, lon, lat);
        return {QStringLiteral("setCenterPoint"), CoordText(lon), CoordText(lat), QString()};
    }
};

// One monitor with the recorder page loaded for all rows of one test function, for rows that
// only look at what one action sends to the page: a row costs an action, not a browser start.
// window.calls is emptied for each row; the next test function gets a monitor of its own.
class SharedMonitor {
public:
    MonitorFixture* get()
    {
        const QByteArray function = QTest::currentTestFunction();
        if (m_fixture && m_function != function)
            m_fixture.reset();
        if (!m_fixture) {
            m_function = function;
            m_fixture = std::make_unique<MonitorFixture>();
            if (!m_fixture->loadRecorder()) {
                m_fixture.reset();
                return nullptr;
            }
        }
        m_fixture->js(QStringLiteral("window.calls = []; true"));
        return m_fixture.get();
    }
    void reset() { m_fixture.reset(); }

private:
    QByteArray m_function;
    std::unique_ptr<MonitorFixture> m_fixture;
};
