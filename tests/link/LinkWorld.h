#pragma once
// What every driver of the server link stands on: real in-memory tables in a temporary
// folder (emptied, since the "MEMORY" database outlives one driver), the two converters, a
// session of the user "abc", and the monitor's widgets the link writes: a 7-column staff
// list with one blank data row, the count, the connection panel and the centre boxes.
// The link's tests, its benchmark and its fuzz target build on it.

#include "common/AppConfig.h"
#include "common/GlobalModule.h"
#include "common/Session.h"
#include "geo/GeoConv.h"
#include "monitor/ConnectionPanel.h"
#include "monitor/StaffBoard.h"
#include "store/Dmf.h"

#include <QLineEdit>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QWidget>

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

        list = new QTableWidget(1, 7, &window);
        list->setObjectName(QStringLiteral("직원목록"));
        list->setHorizontalHeaderLabels({QString(), QStringLiteral("직원이름"), QStringLiteral("전화번호"),
                                         QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("최종접속시간"),
                                         QStringLiteral("접속")});
        count = new QLineEdit(QStringLiteral("0 명"), &window);
        panel = new ConnectionPanel(&window);
        lng = new QLineEdit(&window);
        lat = new QLineEdit(&window);
    }

    StaffBoard board() const { return StaffBoard{list, count, panel, lng, lat}; }

    QTemporaryDir folder;
    AppConfig config;
    Session session;
    Tdmf dmf;
    TGeoConv katecToWgs{GEO_BESSEL1984, GEO_KATEC, GEO_WGS84, GEO_GEOGRAPHIC};
    TGeoConv wgsToKatec{GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC};
    QWidget window;
    QTableWidget* list = nullptr;
    QLineEdit* count = nullptr;
    ConnectionPanel* panel = nullptr;
    QLineEdit* lng = nullptr;
    QLineEdit* lat = nullptr;
};
