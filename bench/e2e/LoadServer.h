#pragma once
// The dispatch server of the benchmark: accepts the monitor's connection, admits its CONN
// line, sends staff positions (ZM0001) in bursts or as a steady stream of a given rate, and
// asks for the map centre (ZM0080), timing each answer from the moment the request was
// handed to the socket. The monitor handles lines one at a time in arrival order, so an
// answer's delay is how far the monitor lags behind the stream.

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <deque>

class LoadServer : public QObject {
public:
    explicit LoadServer(QObject* parent = nullptr);

    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    bool admitted() const { return m_admitted; }

    // Staff 0 .. count-1 join (state 1), all in one write.
    void sendJoin(int count);
    // Positions of staff 0 .. staff-1 in turn, `rate` lines a second, with ZM0080 once a
    // second; runs until stopStream().
    void startStream(int staff, double rate);
    void stopStream();
    void askCentre();

    bool answersPending() const { return !m_asked.empty(); }
    qint64 linesSent() const { return m_linesSent; }
    // Lines sent before the last request that has been answered: the monitor handled them.
    qint64 linesHandled() const { return m_linesHandled; }
    // Delays of the answers since clearAnswers(), in milliseconds.
    const QList<double>& answerDelays() const { return m_delays; }
    void clearAnswers() { m_delays.clear(); }
    bool lostConnection() const { return m_lost; }

    // The KATEC middle of the area where staff 0 .. staff-1 move: the map centred there has
    // them in view, as the operator of that store has.
    static QPoint centreOf(int staff);

private:
    void accept();
    void readLines();
    void tick();
    QByteArray positionLine(int staff, qint64 step) const;
    void write(const QByteArray& bytes);

    struct Request {
        qint64 sentAtNs;
        qint64 linesBefore;
    };

    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QElapsedTimer m_clock;
    QTimer m_ticker;
    std::deque<Request> m_asked;
    QList<double> m_delays;
    bool m_admitted = false;
    bool m_lost = false;
    qint64 m_linesSent = 0;
    qint64 m_linesHandled = 0;
    // Stream state.
    int m_staff = 0;
    double m_rate = 0;
    qint64 m_streamStartNs = 0;
    qint64 m_streamLines = 0;
    qint64 m_nextAskNs = 0;
};
