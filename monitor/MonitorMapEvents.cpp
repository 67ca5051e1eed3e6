// The monitor's side of the map page: centring a freshly loaded page, putting back what a
// page reloaded after its renderer died showed, and acting on the page's app calls.
#include "monitor/MonitorView.h"

#include "common/GlobalModule.h"
#include "common/Session.h"
#include "geo/GeoConv.h"
#include "staff/StaffColumns.h"
#include "staff/StaffListModel.h"
#include "monitor/past/ReplayPlayer.h"
#include "monitor/past/TrailPainter.h"
#include "store/Dmf.h"
#include "store/SetupTable.h"

#include <QLineEdit>

#include <limits>

void MonitorView::mapWBLoadEnd()
{
    try {
        if (!mapWB())
            return;
        const double x = dmf.Minx;
        const double y = dmf.Miny;
        if (x > 0 && y > 0)
            centreMapOn(x, y);
    } catch (...) {
    }
}

void MonitorView::restoreMapPage()
{
    // Each step on its own: a failing one leaves the others to do their part.
    try {
        sendDisplayOptions();
    } catch (...) {
    }
    try {
        showStoreAgain();
    } catch (...) {
    }
    try {
        // A replay keeps the map: its markers are drawn again, and the trails wait for its end.
        if (m_replay && m_replay->active())
            m_replay->redraw();
        else
            showListedStaffAgain();
    } catch (...) {
    }
    if (m_trails)
        m_trails->drawAgain();
    try {
        // The member chosen in the list stays out of the new page's clusters too.
        const QString chosen = staffList->text(selectedStaffRow(), StaffColumn::Phone);
        if (!chosen.isEmpty())
            m_bridge->CallOptionalMapFunction(QStringLiteral("setSelectedRider"), {chosen});
    } catch (...) {
    }
    try {
        const QStringList centre = m_bridge->lastCentre();
        if (centre.isEmpty())
            mapWBLoadEnd();
        else
            m_bridge->CallMapFunction(QStringLiteral("setCenterPoint"), centre);
    } catch (...) {
    }
}

void MonitorView::showStoreAgain()
{
    // Where the store is shown from: the settings row the server's store position is kept in.
    SetupTable* setup = dmf.SQLMTSetup;
    if (!setup || !setup->FindKey(QStringLiteral("기본설정")))
        return;
    const QString x = setup->FieldByName(QStringLiteral("값5"));
    const QString y = setup->FieldByName(QStringLiteral("값6"));
    if (ToInt64(x) <= 0 || ToInt64(y) <= 0)
        return;
    double lon = 0, lat = 0;
    KatecToWgs.Conv(ToFloat(x, 6), ToFloat(y, 6), lon, lat);
    const QString userId = m_session ? m_session->UserId : QString();
    const QString company = m_session ? m_session->CompanyName : QString();
    m_bridge->CallMapFunction(QStringLiteral("addStore"), {userId, company, CoordText(lon), CoordText(lat)});
}

void MonitorView::showListedStaffAgain()
{
    for (int row = 0; row < staffList->rowCount(); ++row) {
        const QString phone = staffList->text(row, StaffColumn::Phone);
        const QString x = staffList->text(row, StaffColumn::X);
        const QString y = staffList->text(row, StaffColumn::Y);
        if (phone.isEmpty() || ToInt64(x) <= 0 || ToInt64(y) <= 0)
            continue;
        try {
            double lon = 0, lat = 0;
            KatecToWgs.Conv(ToFloat(x, 6), ToFloat(y, 6), lon, lat);
            m_bridge->CallMapFunction(QStringLiteral("addRider"),
                                      {phone, staffList->text(row, StaffColumn::Name), CoordText(lon), CoordText(lat)});
            // A marker starts fresh on the page.
            const StaffState state = staffList->staffState(row);
            if (state != StaffState::Moving)
                m_bridge->CallOptionalMapFunction(QStringLiteral("setRiderState"), {phone, StaffStateName(state)});
        } catch (...) {
        }
    }
}

std::optional<std::pair<qint32, qint32>> MonitorView::pageToGrid(const QString& lon, const QString& lat) const
{
    double x = 0, y = 0;
    WgsToKatec.Conv(ToFloat(lon, 6), ToFloat(lat, 6), x, y);
    const qint64 wholeX = FloatToInt64(x);
    const qint64 wholeY = FloatToInt64(y);
    constexpr qint64 low = std::numeric_limits<qint32>::min();
    constexpr qint64 high = std::numeric_limits<qint32>::max();
    if (wholeX < low || wholeX > high || wholeY < low || wholeY > high)
        return std::nullopt;
    return std::pair{qint32(wholeX), qint32(wholeY)};
}

bool MonitorView::mapWBProcessMessageReceived(const QString& name, const QString& data)
{
    const QChar bar = u'|';
    if (name == QLatin1String("centerChanged")) {
        try {
            const QString lon = NumberText(TokenAt(data, 0, bar), QStringLiteral("0"));
            const QString lat = NumberText(TokenAt(data, 1, bar), QStringLiteral("0"));
            // A centre off the grid would be answered to the server as a point it cannot be.
            if (ToInt64(lon) > 0 && ToInt64(lat) > 0 && !pageToGrid(lon, lat))
                return true;
            edtLng->setText(lon);
            edtLat->setText(lat);
        } catch (...) {
        }
        return true;
    }
    if (name == QLatin1String("setPointNumber")) {
        try {
            const qint64 n = ToInt64(TokenAt(data, 0, bar));
            const QString lon = TokenAt(data, 1, bar);
            const QString lat = TokenAt(data, 2, bar);
            if (n < 1 || n > 5 || ToInt64(lon) <= 0 || ToInt64(lat) <= 0)
                return true;
            const auto point = pageToGrid(lon, lat);
            if (!point)
                return true;
            // Written to the settings file at once: the operator is told it is saved.
            dmf.StoreSavedPosition(static_cast<int>(n), point->first, point->second);
            setPositionSelectColour(QColor(0xC0, 0xC0, 0xC0));
            ShowAlert(alert(), QStringLiteral("위치설정"), QStringLiteral("저장되었습니다."));
        } catch (...) {
        }
        return true;
    }
    if (name == QLatin1String("closeForm")) {
        try {
            const QString lon = TokenAt(data, 0, bar);
            const QString lat = TokenAt(data, 1, bar);
            if (ToInt64(lon) > 0 && ToInt64(lat) > 0) {
                if (const auto point = pageToGrid(lon, lat)) {
                    dmf.Minx = point->first;
                    dmf.Miny = point->second;
                    dmf.Maxx = point->first;
                    dmf.Maxy = point->second;
                    dmf.IniWrite();
                }
            }
        } catch (...) {
        }
        return true;
    }
    // The page's click arrives as "click", which the window does not act on.
    return name == QLatin1String("mousemove") || name == QLatin1String("mouseclick")
        || name == QLatin1String("loadpolygon");
}
