/*
 * Drives the connection to the dispatch server and routes its messages. Signals of IPPort_Map
 * bring in connects, lines and losses: a connect is answered with a CONN line, and a received line
 * is cut and handed to the handler of its code. A failed attempt, or the loss of a link the
 * session holds as accepted, starts Timer_Socket, whose timeout opens the next attempt. The outage
 * record and the log follow these steps.
 */
#include "link/ServerLink.h"

#include "common/AppConfig.h"
#include "common/GlobalModule.h"
#include "common/Session.h"
#include "geo/GeoConv.h"
#include "link/LineClient.h"
#include "staff/StaffColumns.h"
#include "link/WireCutting.h"
#include "link/LinkWindowPort.h"
#include "link/StaffReportLog.h"

#include <QPointer>
#include <QTimer>

ServerLink::ServerLink(Session& session, Tdmf& dmf, const TGeoConv& KatecToWgs, const TGeoConv& WgsToKatec,
                       StaffBoard board, MapCalls& map, const AppConfig& config, QObject* parent)
    : QObject(parent)
    , IPPort_Map(new LineClient(config.wire_encoding, config.max_line_bytes, this))
    , Timer_Socket(new QTimer(this))
    , m_session(session)
    , m_dmf(dmf)
    , m_katecToWgs(KatecToWgs)
    , m_wgsToKatec(WgsToKatec)
    , m_board(board)
    , m_map(map)
    , m_showMessage([](const QString& title, int kind, const QString& instruction) {
        return ShowMessageDialog(title, kind, instruction);
    })
    , m_port(quint16(config.dispatch_port))
    , m_maxStaff(config.max_staff)
{
    IPPort_Map->setObjectName(QStringLiteral("IPPort_Map"));
    Timer_Socket->setObjectName(QStringLiteral("Timer_Socket"));
    Timer_Socket->setInterval(1000);
    IPPort_Map->setKeepAlive(config.keepalive_idle_seconds, config.keepalive_interval_seconds,
                             config.keepalive_probes);

    connect(IPPort_Map, &LineClient::connected, this, &ServerLink::IPPort_MapConnected);
    connect(IPPort_Map, &LineClient::dataIn, this, &ServerLink::IPPort_MapDataIn);
    connect(IPPort_Map, &LineClient::disconnected, this, &ServerLink::IPPort_MapDisconnected);
    connect(IPPort_Map, &LineClient::error, this, &ServerLink::IPPort_MapError);
    connect(IPPort_Map, &LineClient::connectFailed, this, &ServerLink::logConnectFailed);
    // Slots run in the order they were connected, so a failure is logged before the retry is
    // armed.
    connect(IPPort_Map, &LineClient::connectFailed, this, &ServerLink::retryLater);
    connect(IPPort_Map, &LineClient::error, this,
            [this](const QString& description) { logLink(QStringLiteral("error: ") + description); });
    connect(Timer_Socket, &QTimer::timeout, this, &ServerLink::Timer_SocketTimer);
    if (m_board.window)
        m_board.window->setReconnectAction([self = QPointer<ServerLink>(this)] {
            // The window keeps this action and may outlive the link; the QPointer turns a late
            // call into a no-op.
            if (self)
                self->ReconnectNow();
        });
}

ServerLink::~ServerLink() = default;

void ServerLink::setMessageFunction(MessageFunction show)
{
    m_showMessage = std::move(show);
}

void ServerLink::ConnectToServer()
{
    try {
        outageAttemptStarts();
        logAttempt();
        // The attempt runs in the background; its failure (including the 5-second time-out)
        // arrives as connectFailed and arms Timer_Socket like a failed connect here would.
        IPPort_Map->connectToHost(m_session.ServerHost, m_port);
    } catch (...) {
        retryLater();
    }
}

// The timer has to start first: outageRetryPending() takes the time of the next attempt from its
// remaining time.
void ServerLink::retryLater()
{
    Timer_Socket->start();
    outageRetryPending();
}

// close() reports nothing, so connectionLost() does not run and cannot arm the timer again. An
// outage in progress ends without linkRestored.
void ServerLink::Disconnect()
{
    if (IPPort_Map->isConnected())
        logLink(QStringLiteral("closed"));
    Timer_Socket->stop();
    IPPort_Map->close();
    outageEnds(false);
}

bool ServerLink::sendLine(const QString& line)
{
    try {
        return IPPort_Map->send(line);
    } catch (...) {
        return false;
    }
}

void ServerLink::IPPort_MapConnected()
{
    // Clearing this lets the next attempt and its failure be logged again, even a failure with the
    // same text as the last.
    m_failingAttempts = false;
    logLink(QStringLiteral("connected"));
    const QString& id = m_session.UserId;
    sendLine(QLatin1String("CONN|") + id + QLatin1String("|0||") + id + QLatin1Char('\n'));
}

void ServerLink::IPPort_MapDataIn(const QString& text, bool lineEnd)
{
    if (!lineEnd)
        return;
    try {
        // The component has removed the LF; a CR (or LF) left inside ends a line here too.
        FieldViews lines;
        SplitFieldViews(text, u'\n', lines);
        for (QStringView line : lines)
            dispatchLine(line);
    } catch (...) {
        // The failing line ends the handling of this event, the lines after it included.
    }
}

// Throws on an empty header, which also ends the caller's loop over the remaining lines. A line
// without payload or with an unlisted code is ignored. The handlers get their own copy of the
// payload, not a view into the received text.
void ServerLink::dispatchLine(QStringView line)
{
    const LineRecords records = CutRecords(line);
    FieldViews header;
    SplitFieldViews(records.header, u'|', header);
    if (header.isEmpty())
        throw MissingFieldError(0);
    if (!records.hasPayload)
        return;
    const QStringView code = TrimmedView(header.front());
    const QString RevStr = records.payload.toString();
    if (code == u"ZM0001")
        Process_ZM0001(RevStr);
    else if (code == u"CONN")
        Process_CONN(RevStr);
    else if (code == u"ZM0002")
        Process_ZM0002(RevStr);
    else if (code == u"ZM0080")
        Process_ZM0080(RevStr);
    else if (code == u"ZM0084")
        Process_ZM0084(RevStr);
    else if (code == u"ZM0085")
        Process_ZM0085(RevStr);
}

// Serves both a disconnect and a socket error. If both arrive for one loss, the second restarts
// the one-second wait, while outageBegins() keeps the first downSince. The timer starts before the
// window is told, so an exception from there does not cost the retry.
void ServerLink::connectionLost()
{
    try {
        const bool reconnects = m_session.ServerAccepted;
        if (reconnects)
            Timer_Socket->start();
        showServerAccepted(false);
        if (reconnects) {
            outageBegins();
            outageRetryPending();
        }
    } catch (...) {
    }
}

void ServerLink::IPPort_MapDisconnected()
{
    logLink(m_session.ServerAccepted ? QStringLiteral("dropped; reconnecting") : QStringLiteral("dropped"));
    connectionLost();
}

void ServerLink::IPPort_MapError()
{
    connectionLost();
}

void ServerLink::Timer_SocketTimer()
{
    // QTimer repeats by itself. Left running, it would fire again after a second and
    // ConnectToServer() would drop the attempt still in progress.
    Timer_Socket->stop();
    ConnectToServer();
}

void ServerLink::showServerAccepted(bool accepted)
{
    if (m_board.window)
        m_board.window->showServerAccepted(accepted);
}

std::pair<QString, QString> ServerLink::katecToMap(const QString& x, const QString& y) const
{
    double lng = 0;
    double lat = 0;
    m_katecToWgs.Conv(ToFloat(x, 6), ToFloat(y, 6), lng, lat);
    return {CoordText(lng), CoordText(lat)};
}

// The slot is filled on first use and keeps its query object afterwards, so a statement prepared
// on it can be reused for later lines.
QSqlQuery& ServerLink::memoryQuery(std::optional<QSqlQuery>& slot)
{
    if (!slot)
        slot.emplace(MemoryQuery());
    return *slot;
}

void ServerLink::logLink(const QString& text)
{
    if (!m_reportLog)
        return;
    // A log that fails must not disturb the connection handling that called it.
    try {
        m_reportLog->linkEvent(QStringLiteral("link"), text);
    } catch (...) {
    }
}

void ServerLink::logAttempt()
{
    if (!m_failingAttempts)
        logLink(QStringLiteral("connecting to %1:%2").arg(m_session.ServerHost).arg(m_port));
}

// Failures "refused", "refused", "time-out" in a row give two entries, as the repeated text is
// skipped. The flag set here also silences logAttempt() until a connect succeeds.
void ServerLink::logConnectFailed(const QString& description)
{
    if (!m_failingAttempts || description != m_lastFailure)
        logLink(QStringLiteral("connect failed: ") + description);
    m_failingAttempts = true;
    m_lastFailure = description;
}
