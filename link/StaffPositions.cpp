// Staff positions: each ZM0001 updates the staff table, the staff list, the map markers and
// the staff count.

#include "link/ServerLink.h"

#include "common/GlobalModule.h"
#include "geo/GeoConv.h"
#include "link/LinkWindowPort.h"
#include "staff/StaffColumns.h"
#include "staff/StaffListModel.h"
#include "link/StaffReportLog.h"
#include "link/TextLimits.h"
#include "link/WireCutting.h"
#include "link/MapCalls.h"

#include <QDateTime>

#include <cstdio>

namespace {

const QString FindStaffSql = QStringLiteral("SELECT 직원전화 FROM OFFICEMAN WHERE 직원전화 = ?");
const QString UpdateStaffSql = QStringLiteral(
    "UPDATE OFFICEMAN SET 직원이름 = ?, 접속시간 = ?, X = ?, Y = ?, 접속여부 = ? WHERE 직원전화 = ?");
const QString InsertStaffSql = QStringLiteral(
    "INSERT INTO OFFICEMAN (직원이름, 직원전화, 접속시간, X, Y, 접속여부) VALUES (?, ?, ?, ?, ?, ?)");
const QString FindStaffLog = QStringLiteral("Process_ZM0001-1:") + FindStaffSql;
const QString UpdateStaffLog = QStringLiteral("Process_ZM0001-2:") + UpdateStaffSql;
const QString InsertStaffLog = QStringLiteral("Process_ZM0001-2:") + InsertStaffSql;

// The local time of receipt; the text changes once a second, so it is made once a second.
QString nowText()
{
    static qint64 second = -1;
    static QString text;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    if (ms / 1000 != second) {
        second = ms / 1000;
        text = DateTimeText(QStringLiteral("-"), QDateTime::fromMSecsSinceEpoch(second * 1000));
    }
    return text;
}

} // namespace

void ServerLink::Process_ZM0001(const QString& RevStr)
{
    const QStringList fields = SplitFields(RevStr);
    if (fields.size() < 5)
        throw MissingFieldError(fields.size());
    const QString phone = TrimText(fields[0]);
    // Cut where it enters, so the table, the list and the page all hold the same name.
    const QString name = CutText(TrimText(fields[1]), kMaxStaffNameLength);
    const QString x = IntegerText(fields[2], QStringLiteral("0"));
    const QString y = IntegerText(fields[3], QStringLiteral("0"));
    const QString state = TrimText(fields[4]);
    if (state.isEmpty())
        return;
    const QString now = nowText();
    const bool connected = state == QLatin1String("1");

    // Where the report puts the member, converted once for the page and the report log. A
    // position that cannot be read or converted shows nothing and is kept without a place.
    qint64 gridX = 0;
    qint64 gridY = 0;
    double lng = 0;
    double lat = 0;
    bool placed = false;
    if (connected || m_reportLog) {
        try {
            gridX = ToInt64(x);
            gridY = ToInt64(y);
            if (gridX > 0 && gridY > 0) {
                m_katecToWgs.Conv(ToFloat(x, 6), ToFloat(y, 6), lng, lat);
                placed = true;
            }
        } catch (...) {
        }
    }
    if (m_reportLog) {
        try {
            m_reportLog->staffReported(phone, name, placed ? gridX : 0, placed ? gridY : 0, placed ? lng : 0,
                                       placed ? lat : 0, connected);
        } catch (...) {
        }
    }

    // Table: a failed look-up counts as no row, so an insert is tried.
    QSqlQuery& find = memoryQuery(m_findStaff);
    const bool known = OpenQuery(find, FindStaffSql, FindStaffLog, {phone});
    find.finish();
    if (known) {
        QSqlQuery& update = memoryQuery(m_updateStaff);
        ExecQuery(update, UpdateStaffSql, UpdateStaffLog, {name, now, x, y, state, phone});
        update.finish();
    } else {
        QSqlQuery& insert = memoryQuery(m_insertStaff);
        ExecQuery(insert, InsertStaffSql, InsertStaffLog, {name, phone, now, x, y, state});
        insert.finish();
    }

    // List: only connected staff are listed.
    StaffListModel* list = m_board.직원목록;
    const int row = list ? list->find(phone) : -1;
    bool listFull = false;
    if (connected && row >= 0) {
        updateStaffRow(row, name, x, y, now);
        list->markReported(row);
    } else if (connected && list && list->memberCount() >= m_maxStaff) {
        // A newcomer to a full list is neither listed nor shown; the members keep updating.
        listFull = true;
        if (!m_staffCapTold) {
            m_staffCapTold = true;
            std::fprintf(stderr,
                         "ridewatch: the staff list holds max_staff (%d) members; phones reporting for the first "
                         "time are neither listed nor shown on the map until members leave\n",
                         m_maxStaff);
        }
    } else if (connected && list) {
        // The blank first row is taken by the first member; the others are appended.
        if (!list->text(0, StaffColumn::Phone).isEmpty())
            list->appendRow();
        const int last = list->rowCount() - 1;
        updateStaffRow(last, name, x, y, now);
        list->setText(last, StaffColumn::Phone, phone);
        list->setText(last, StaffColumn::State, state);
        list->markReported(last);
    } else if (row >= 0) {
        list->ClearGridRow(row);
    }

    // Map: a failed page call leaves the table and the list as they are now.
    try {
        if (!connected)
            m_map.CallMapFunction(QStringLiteral("removeRider"), {phone});
        else if (!listFull && placed)
            m_map.CallMapFunction(QStringLiteral("addRider"), {phone, name, CoordText(lng), CoordText(lat)});
    } catch (...) {
    }

    refreshStaffCount();
}

void ServerLink::updateStaffRow(int row, const QString& name, const QString& x, const QString& y, const QString& now)
{
    StaffListModel* list = m_board.직원목록;
    list->setText(row, StaffColumn::Name, name);
    list->setText(row, StaffColumn::X, x);
    list->setText(row, StaffColumn::Y, y);
    list->setText(row, StaffColumn::LastSeen, now);
}

void ServerLink::refreshStaffCount()
{
    if (m_board.직원목록 && m_board.window)
        m_board.window->showStaffCount(m_board.직원목록->countText());
}
