#pragma once
// A server link on the common link fixture (real in-memory tables, the monitor's widgets)
// with a recording map page. Modal messages are recorded instead of shown.

#include "LinkWorld.h"
#include "MapRecorder.h"

#include "common/AppConfig.h"
#include "common/GlobalModule.h"
#include "common/Session.h"
#include "geo/GeoConv.h"
#include "link/ServerLink.h"
#include "link/StaffBoard.h"
#include "store/Dmf.h"

#include <QLineEdit>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

// Settings for a link to a test server on port; an empty encoding keeps the default.
inline AppConfig LinkConfig(quint16 port, const QString& encoding = QString())
{
    AppConfig c;
    c.dispatch_port = port;
    if (!encoding.isEmpty())
        c.wire_encoding = encoding;
    return c;
}

struct ShownMessage {
    QString title;
    int kind = 0;
    QString instruction;
    bool acceptedWhileShown = false;
};

class LinkRig : public LinkWorld {
public:
    explicit LinkRig(const AppConfig& cfg = AppConfig())
        : LinkWorld(cfg)
    {
        link = std::make_unique<ServerLink>(session, dmf, katecToWgs, wgsToKatec, board(), map, config);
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
        return list->text(row, column);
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

    MapRecorder map;
    QList<ShownMessage> messages;
    std::function<void()> onMessage;
    std::unique_ptr<ServerLink> link;
};
