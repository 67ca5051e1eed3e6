#pragma once
// A server link wired to real in-memory tables, a staff list built like the monitor's
// (7 columns, one blank data row), the connection panel, the centre boxes and a recording
// map page. Modal messages are recorded instead of shown.

#include "MapRecorder.h"

#include "common/AppConfig.h"
#include "common/GlobalModule.h"
#include "common/Session.h"
#include "geo/GeoConv.h"
#include "link/ServerLink.h"
#include "monitor/ConnectionPanel.h"
#include "monitor/StaffBoard.h"
#include "store/Dmf.h"

#include <QLineEdit>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

struct ShownMessage {
    QString title;
    int kind = 0;
    QString instruction;
    bool acceptedWhileShown = false;
};

class LinkRig {
public:
    explicit LinkRig(const AppConfig& cfg = AppConfig())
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
        StaffBoard board;
        board.직원목록 = list;
        board.직원수 = count;
        board.연결상태 = panel;
        board.edtLng = lng;
        board.edtLat = lat;
        link = std::make_unique<ServerLink>(session, dmf, katecToWgs, wgsToKatec, board, map, config);
        link->setMessageFunction([this](const QString& title, int kind, const QString& instruction) {
            messages.append({title, kind, instruction, session.ServerAccepted});
            if (onMessage)
                onMessage();
            return 0;
        });
    }

    ~LinkRig() { link.reset(); }

    // Feeds one received line (without its LF) as the line component would.
    void receive(const QString& line, bool lineEnd = true) { link->IPPort_MapDataIn(line, lineEnd); }

    // Each data row as "phone|name|x|y|state" (the time column is checked on its own).
    QStringList listRows() const
    {
        QStringList rows;
        for (int r = 0; r < list->rowCount(); ++r)
            rows.append(QStringList{cell(r, 2), cell(r, 1), cell(r, 3), cell(r, 4), cell(r, 6)}.join(u'|'));
        return rows;
    }
    QString cell(int row, int column) const
    {
        const QTableWidgetItem* item = list->item(row, column);
        return item ? item->text() : QString();
    }

    // Every OFFICEMAN row as "phone|name|x|y|state", ordered by phone.
    static QStringList staffTable()
    {
        QStringList rows;
        QSqlQuery q = MemoryQuery();
        q.exec(QStringLiteral("SELECT 직원전화, 직원이름, X, Y, 접속여부 FROM OFFICEMAN ORDER BY 직원전화"));
        while (q.next())
            rows.append(QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                    q.value(3).toString(), q.value(4).toString()}.join(u'|'));
        return rows;
    }
    static QString staffTime(const QString& phone)
    {
        QSqlQuery q = MemoryQuery();
        q.prepare(QStringLiteral("SELECT 접속시간 FROM OFFICEMAN WHERE 직원전화 = ?"));
        q.addBindValue(phone);
        return q.exec() && q.next() ? q.value(0).toString() : QString();
    }

    // The company settings row with the store position given (값5, 값6).
    static void setStore(const QString& x, const QString& y)
    {
        QSqlQuery q = MemoryQuery();
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO SETUP (구분, 값1, 값5, 값6) VALUES ('기본설정', 'keep', ?, ?)"));
        q.addBindValue(x);
        q.addBindValue(y);
        q.exec();
    }
    // "값5|값6|값1" of the company settings row, or "" when there is none.
    static QString storeRow()
    {
        QSqlQuery q = MemoryQuery();
        q.exec(QStringLiteral("SELECT 값5, 값6, 값1 FROM SETUP WHERE 구분 = '기본설정'"));
        return q.next() ? QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()}.join(u'|')
                        : QString();
    }

    // The page texts of a KATEC point, converted independently of the link.
    static QStringList mapPoint(double x, double y)
    {
        const TGeoConv conv(GEO_BESSEL1984, GEO_KATEC, GEO_WGS84, GEO_GEOGRAPHIC);
        double outLng = 0;
        double outLat = 0;
        conv.Conv(x, y, outLng, outLat);
        return {CoordText(outLng), CoordText(outLat)};
    }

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
    MapRecorder map;
    QList<ShownMessage> messages;
    std::function<void()> onMessage;
    std::unique_ptr<ServerLink> link;
};
