#pragma once
// The monitor's link to the dispatch server: keeps the connection (CONN on every connect,
// reconnecting after a drop once the server has accepted us), cuts each received line and
// hands its payload to the handler of its message code, and carries out each message
// against the staff table, the staff list model, the window's port and the map page.
//
// The data module's in-memory database must outlive this object (it keeps its statements
// prepared between lines).

#include "link/LinkOutage.h"
#include "link/StaffBoard.h"

#include <QObject>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

struct AppConfig;
struct Session;
class LineClient;
class MapCalls;
class QTimer;
class StaffReportLog;
class TGeoConv;
class Tdmf;

class ServerLink : public QObject {
    Q_OBJECT
public:
    // Shows a modal message (title, kind, instruction) and returns the button pressed.
    using MessageFunction = std::function<int(const QString&, int, const QString&)>;

    ServerLink(Session& session, Tdmf& dmf, const TGeoConv& KatecToWgs, const TGeoConv& WgsToKatec,
               StaffBoard board, MapCalls& map, const AppConfig& config, QObject* parent = nullptr);
    ~ServerLink() override;

    // Replaces the modal message dialog (tests and the fuzzer must not block on it).
    void setMessageFunction(MessageFunction show);
    // Where accepted staff reports and the connection's events are kept; none by default.
    // The log must outlive the link or be unset first.
    void setReportLog(StaffReportLog* log) { m_reportLog = log; }

    // Opens a fresh connection to ServerHost on the dispatch port; a failed attempt arms
    // Timer_Socket. Never lets an error out.
    void ConnectToServer();
    // Closes the connection and cancels a pending retry; nothing reconnects afterwards.
    void Disconnect();
    // While an accepted link is down and waits for Timer_Socket: cancels the wait and tries at
    // once. Does nothing while an attempt runs or when the link is not down.
    void ReconnectNow();
    // Since when an accepted link is down and how its reopening goes; not down otherwise.
    const LinkOutage& outage() const { return m_outage; }

    void IPPort_MapConnected();
    void IPPort_MapDataIn(const QString& text, bool lineEnd);
    void IPPort_MapDisconnected();
    void IPPort_MapError();
    void Timer_SocketTimer();

    void Process_CONN(const QString& RevStr);
    void Process_ZM0001(const QString& RevStr);
    void Process_ZM0002(const QString& RevStr);
    void ShowStoreOnMap(const QString& storeX, const QString& storeY);
    void Process_ZM0080(const QString& RevStr);
    void Process_ZM0084(const QString& RevStr);
    void Process_ZM0085(const QString& RevStr);

    LineClient* IPPort_Map = nullptr;
    QTimer* Timer_Socket = nullptr;

signals:
    // An accepted link was lost (it reconnects), and later accepted again.
    void linkDropped(const QDateTime& since);
    void linkRestored(const QDateTime& downSince, int attempts);

private:
    void dispatchLine(QStringView line);
    void connectionLost();
    // A failed attempt: Timer_Socket tries again.
    void retryLater();
    // Gives the link up after a refused CONN line, then tells the operator (one message at most).
    void refuse(const QString& instruction);
    bool sendLine(const QString& line);
    // Longitude and latitude texts for the page of a KATEC position given as texts.
    std::pair<QString, QString> katecToMap(const QString& x, const QString& y) const;
    void updateStaffRow(int row, const QString& name, const QString& x, const QString& y, const QString& now);
    void refreshStaffCount();
    void showServerAccepted(bool accepted);
    // The outage's bookkeeping, each step reported to the window.
    void outageBegins();
    void outageAttemptStarts();
    void outageRetryPending();
    void outageEnds(bool accepted);
    void showOutage();
    QSqlQuery& memoryQuery(std::optional<QSqlQuery>& slot);
    // The connection's events for the report log. A host that stays unreachable is told
    // once, not every second: attempts and failures repeat silently until something changes.
    void logLink(const QString& text);
    void logAttempt();
    void logConnectFailed(const QString& description);

    Session& m_session;
    Tdmf& m_dmf;
    const TGeoConv& m_katecToWgs;
    const TGeoConv& m_wgsToKatec;
    StaffBoard m_board;
    MapCalls& m_map;
    MessageFunction m_showMessage;
    quint16 m_port;
    int m_maxStaff;
    bool m_staffCapTold = false;   // the full list has been reported on standard error
    bool m_refusalShown = false;
    LinkOutage m_outage;
    StaffReportLog* m_reportLog = nullptr;
    bool m_failingAttempts = false;  // the last attempt failed; the same failure again is not logged
    QString m_lastFailure;

    // One query object per statement of the staff flow, prepared once and reused line after
    // line; each is closed again before its handler step ends.
    std::optional<QSqlQuery> m_findStaff;
    std::optional<QSqlQuery> m_updateStaff;
    std::optional<QSqlQuery> m_insertStaff;
};
