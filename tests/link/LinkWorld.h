#pragma once
// What every driver of the server link stands on: real in-memory tables in a temporary
// folder (emptied, since the "MEMORY" database outlives one driver), the two converters, a
// session of the user "abc", the staff list model (one blank row) and the monitor's controls
// the link writes through its window port: the count, the connection panel, the centre boxes.
// The link's tests, its benchmark and its fuzz target build on it.

#include "common/AppConfig.h"
#include "common/GlobalModule.h"
#include "common/Session.h"
#include "geo/GeoConv.h"
#include "link/StaffBoard.h"
#include "staff/StaffListModel.h"
#include "monitor/ConnectionPanel.h"
#include "monitor/WindowLinkPort.h"
#include "store/Dmf.h"

#include <QLineEdit>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

struct LinkWorld {
    explicit LinkWorld(const AppConfig& cfg = AppConfig())
        : config(cfg)
        , dmf(folder.path())
    {
        SetLogDirectory(folder.path());
        dmf.DataModuleCreate();
        QSqlQuery q = MemoryQuery();
        q.exec(QStringLiteral("DELETE FROM OFFICEMAN"));
        q.exec(QStringLiteral("DELETE FROM SETUP"));

        session.UserId = QStringLiteral("abc");
        session.CompanyName = QStringLiteral("본점");
        session.ServerHost = QStringLiteral("127.0.0.1");

        list = new StaffListModel(config.map_batch_ms, &window);
        list->setObjectName(QStringLiteral("직원목록"));
        count = new QLineEdit(QStringLiteral("0 명"), &window);
        panel = new ConnectionPanel(&window);
        lng = new QLineEdit(&window);
        lat = new QLineEdit(&window);
        port = std::make_unique<WindowLinkPort>(count, panel, lng, lat);
    }

    StaffBoard board() const { return StaffBoard{list, port.get()}; }

    QTemporaryDir folder;
    AppConfig config;
    Session session;
    Tdmf dmf;
    TGeoConv katecToWgs{GEO_BESSEL1984, GEO_KATEC, GEO_WGS84, GEO_GEOGRAPHIC};
    TGeoConv wgsToKatec{GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC};
    QWidget window;
    StaffListModel* list = nullptr;
    QLineEdit* count = nullptr;
    ConnectionPanel* panel = nullptr;
    QLineEdit* lng = nullptr;
    QLineEdit* lat = nullptr;
    std::unique_ptr<WindowLinkPort> port;
};
