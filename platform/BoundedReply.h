#pragma once
// Bounds one exchange with the web service: the body may not grow past a cap (a declared
// length past it ends the exchange at once) and the whole exchange, from the request to the
// last byte, must end within a deadline. A breach aborts the reply; callers treat it like a
// transport failure. The body is either collected here or handed to a sink chunk by chunk.

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkReply;
class QTimer;

class BoundedReply : public QObject {
    Q_OBJECT
public:
    enum class Breach { None, TooLarge, TooSlow };
    // Takes each chunk of the body as it arrives; false ends the exchange (as a failure of
    // the caller's own, not a breach).
    using Sink = std::function<bool(QByteArrayView)>;

    // Starts watching reply at once; the deadline counts from here.
    BoundedReply(QNetworkReply* reply, qint64 maxBodyBytes, int deadlineMs, QObject* parent = nullptr);
    ~BoundedReply() override;

    // Hands the body to sink instead of collecting it. Set before the first chunk arrives.
    void setSink(Sink sink) { m_sink = std::move(sink); }

    // Runs a local event loop until the reply has finished (by itself or through a breach).
    void wait();

    bool isFinished() const { return m_finished; }
    Breach breach() const { return m_breach; }
    bool breached() const { return m_breach != Breach::None; }
    // What went wrong, in words for the operator; empty without a breach.
    QString breachText() const;
    // The collected body (without a sink); never more than the cap.
    const QByteArray& body() const { return m_body; }
    qint64 bodyBytes() const { return m_received; }
    bool sinkRefused() const { return m_sinkRefused; }

Q_SIGNALS:
    void finished();

private:
    void checkDeclaredLength();
    void take();
    void fail(Breach breach);
    void onFinished();

    QNetworkReply* m_reply;
    qint64 m_max;
    int m_deadlineMs;
    QTimer* m_deadline;
    Sink m_sink;
    QByteArray m_body;
    qint64 m_received = 0;
    Breach m_breach = Breach::None;
    bool m_sinkRefused = false;
    bool m_finished = false;
};
