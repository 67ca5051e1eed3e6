// The server's verdict on our CONN line, and the store's position.

#include "link/ServerLink.h"

#include "common/GlobalModule.h"
#include "common/Session.h"
#include "link/WireCutting.h"
#include "link/LineClient.h"
#include "link/MapCalls.h"
#include "staff/StaffListModel.h"

#include <QTimer>

namespace {

const QString CompanyRowKey = QStringLiteral("기본설정");
const QString StorePositionSql = QStringLiteral("SELECT 값5, 값6 FROM SETUP WHERE 구분 = ?");
const QString StorePositionLog = QStringLiteral("Process_CONN-1:") + StorePositionSql;
// Values are bound by position: 값5 takes x, 값6 takes y, and the row key comes last.
// StorePositionSql reads the columns back in the same order.
const QString StoreUpdateSql = QStringLiteral("UPDATE SETUP SET 값5 = ?, 값6 = ? WHERE 구분 = ?");
const QString StoreUpdateLog = QStringLiteral("Process_ZM0002:") + StoreUpdateSql;
const QString RefusalTitle = QStringLiteral("인증실패");

} // namespace

// Acts on the verdict in the second field: "1" accepts, "0" refuses as an old version, and other
// text, such as "01", refuses as not authorised. A line with fewer than two fields changes no
// acceptance state and goes straight on to the store's position.
void ServerLink::Process_CONN(const QString& RevStr)
{
    const QStringList fields = SplitFields(RevStr);
    if (fields.size() >= 2) {
        const QString result = TrimText(fields[1]);
        if (result == QLatin1String("1")) {
            m_session.ServerAccepted = true;
            logLink(QStringLiteral("accepted"));
            showServerAccepted(true);
            outageEnds(true);
        } else {
            logLink(result == QLatin1String("0") ? QStringLiteral("refused: old version")
                                                 : QStringLiteral("refused: not authorised (%1)").arg(result));
            if (result != QLatin1String("0")) {
                const QString& id = m_session.UserId;
                // This has to go out before refuse(), which closes the link; closeAfterSending()
                // flushes pending data first.
                sendLine(QLatin1String("DISCONN|") + id + QLatin1String("|1||") + id + QLatin1Char('\n'));
            }
            refuse(result == QLatin1String("0") ? QStringLiteral("구버전입니다. 종료 후 다시 실행하세요.")
                                                : QStringLiteral("인증되지 않았습니다. 관리부서로 문의 바랍니다."));
            return;
        }
    }
    // Accepted, or no verdict at all: show the store where the settings row has it.
    try {
        QSqlQuery query = MemoryQuery();
        if (OpenQuery(query, StorePositionSql, StorePositionLog, {CompanyRowKey})) {
            const QString x = query.value(0).toString();
            const QString y = query.value(1).toString();
            // The values are copied into strings before this, since a finished query no longer
            // gives them.
            query.finish();
            if (ToInt64(x) > 0 && ToInt64(y) > 0)
                ShowStoreOnMap(x, y);
        }
    } catch (...) {
    }
}

void ServerLink::refuse(const QString& instruction)
{
    // The link is given up before the message opens: nothing the server sends or does while
    // it is open (a flood, a drop that would reconnect, another refusal) reaches us.
    m_session.ServerAccepted = false;
    Timer_Socket->stop();
    // LineClient cuts its signals when it drops a connection itself, so no disconnected() follows
    // and the two calls below have to update the state directly.
    IPPort_Map->closeAfterSending();
    showServerAccepted(false);
    outageEnds(false);
    // A refusal that arrives while the message is open still closes the link above, but opens no
    // second message.
    if (m_refusalShown)
        return;
    m_refusalShown = true;
    // Exceptions are caught so that the flag is cleared in any case; left set, it would silence
    // later refusals.
    try {
        m_showMessage(RefusalTitle, 1, instruction);
    } catch (...) {
    }
    m_refusalShown = false;
}

// Saves a new store position in the settings row that Process_CONN() reads, then shows it on the
// map.
void ServerLink::Process_ZM0002(const QString& RevStr)
{
    const QStringList fields = SplitFields(RevStr);
    const QString x = IntegerText(FieldAt(fields, 0), QStringLiteral("0"));
    const QString y = IntegerText(FieldAt(fields, 1), QStringLiteral("0"));
    const qint64 storeX = ToInt64(x);
    const qint64 storeY = ToInt64(y);
    // Zero doubles as the fallback passed to IntegerText() above, so if either coordinate is 0 the
    // row keeps its old pair.
    if (storeX == 0 || storeY == 0)
        return;
    {
        // The inner scope destroys the query before the map is called.
        QSqlQuery query = MemoryQuery();
        ExecQuery(query, StoreUpdateSql, StoreUpdateLog, {x, y, CompanyRowKey});
    }
    try {
        if (storeX > 0 && storeY > 0)
            ShowStoreOnMap(x, y);
    } catch (...) {
    }
}

// Both callers pass only positive coordinates. The staff list gets them as they are, in whole
// KATEC units, while the map gets the converted longitude and latitude.
void ServerLink::ShowStoreOnMap(const QString& storeX, const QString& storeY)
{
    // The list measures every member against the store from here on.
    if (m_board.직원목록)
        m_board.직원목록->setStorePosition(ToInt64(storeX), ToInt64(storeY));
    const auto [lng, lat] = katecToMap(storeX, storeY);
    m_map.CallMapFunction(QStringLiteral("addStore"), {m_session.UserId, m_session.CompanyName, lng, lat});
    m_map.CallMapFunction(QStringLiteral("setCenterPoint"), {lng, lat, QString()});
}
