// The server's requests to the map: report its centre (ZM0080), centre on a staff member
// (ZM0084), show a customer marker (ZM0085).

#include "link/ServerLink.h"

#include "common/GlobalModule.h"
#include "common/Session.h"
#include "geo/GeoConv.h"
#include "link/LinkWindowPort.h"
#include "staff/StaffColumns.h"
#include "staff/StaffListModel.h"
#include "link/WireCutting.h"
#include "link/MapCalls.h"
#include "link/MapScripts.h"
#include "link/TextLimits.h"


void ServerLink::Process_ZM0080(const QString& RevStr)
{
    SplitFields(RevStr);
    // The page answers through app.centerChanged after this handler has returned, so this
    // answer carries the centre it reported before; the fresh report serves the next request.
    m_map.RunMapScript(CentreReportScript());

    qint64 x = 0;
    qint64 y = 0;
    try {
        const LinkWindowPort* window = m_board.window;
        const QString lng = NumberText(window ? window->centreLongitude() : QString(), QStringLiteral("0"));
        const QString lat = NumberText(window ? window->centreLatitude() : QString(), QStringLiteral("0"));
        if (ToInt64(lng) > 0 && ToInt64(lat) > 0) {
            double outX = 0;
            double outY = 0;
            m_wgsToKatec.Conv(ToFloat(lng, 6), ToFloat(lat, 6), outX, outY);
            // A point far off the grid can convert to no number at all: answer 0 and 0 then.
            const qint64 wholeX = FloatToInt64(outX);
            const qint64 wholeY = FloatToInt64(outY);
            x = wholeX;
            y = wholeY;
        }
    } catch (...) {
    }
    const QString& id = m_session.UserId;
    sendLine(QLatin1String("ZM0080|") + id + QLatin1String("|1||") + QString::number(x) + QLatin1Char('|')
             + QString::number(y) + QLatin1Char('\n'));
}

void ServerLink::Process_ZM0084(const QString& RevStr)
{
    try {
        const QStringList fields = SplitFields(RevStr);
        const QString phone = TrimText(FieldAt(fields, 0));
        QString x = QString::number(ToInt64(FieldAt(fields, 1)));
        QString y = QString::number(ToInt64(FieldAt(fields, 2)));
        if (x == QLatin1String("0") || y == QLatin1String("0")) {
            // Take the last position from the list; here the phone cell is compared trimmed.
            const StaffListModel* list = m_board.직원목록;
            const int rows = list ? list->rowCount() : 0;
            for (int row = 0; row < rows; ++row) {
                if (TrimText(list->text(row, StaffColumn::Phone)) == phone) {
                    x = IntegerText(list->text(row, StaffColumn::X), QStringLiteral("0"));
                    y = IntegerText(list->text(row, StaffColumn::Y), QStringLiteral("0"));
                    break;
                }
            }
        }
        if (ToInt64(x) > 0 && ToInt64(y) > 0) {
            const auto [lng, lat] = katecToMap(x, y);
            m_map.CallMapFunction(QStringLiteral("setCenterPoint"), {lng, lat, QString()});
        }
    } catch (...) {
    }
}

void ServerLink::Process_ZM0085(const QString& RevStr)
{
    try {
        const QStringList fields = SplitFields(RevStr);
        const QString x = TrimText(FieldAt(fields, 0));
        const QString y = TrimText(FieldAt(fields, 1));
        QString title = QStringLiteral("고객");
        QString detail;
        if (fields.size() > 2) {
            title = CutText(TrimText(FieldAt(fields, 2)), kMaxMarkerTextLength);
            detail = CutText(TrimText(FieldAt(fields, 3)), kMaxMarkerTextLength);
        }
        const QString marker = QLatin1Char('[') + HtmlEscaped(title) + QLatin1String("]<br/>") + HtmlEscaped(detail);
        if (ToInt64(x) > 0 && ToInt64(y) > 0) {
            const auto [lng, lat] = katecToMap(x, y);
            m_map.CallMapFunction(QStringLiteral("addInfo"), {marker, lng, lat});
            // The rounds under way keep it, and the history too, for where a round's time went.
            if (m_board.직원목록)
                m_board.직원목록->placeCustomer(ToInt64(x), ToInt64(y));
        }
    } catch (...) {
    }
}
