/*
 * Follows a network reply through its signals and holds it to a size and a time limit. Data goes
 * from readyRead through take() into m_body or the sink; a crossed limit goes to fail(), which
 * records the breach and aborts the reply. Success, transport failure, breach and refusal by the
 * sink all end in onFinished(), which emits finished() once.
 */
#include "platform/BoundedReply.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>

namespace {
// What the reply itself may hold between two reads.
constexpr qint64 ReplyBufferBytes = 256 * 1024;
} // namespace

BoundedReply::BoundedReply(QNetworkReply* reply, qint64 maxBodyBytes, int deadlineMs, QObject* parent)
    : QObject(parent)
    , m_reply(reply)
    , m_max(std::max<qint64>(0, maxBodyBytes))
    , m_deadlineMs(deadlineMs)
    , m_deadline(new QTimer(this))
{
    // With a full buffer Qt stops reading from the network, so unread data cannot pile up past
    // this size.
    m_reply->setReadBufferSize(ReplyBufferBytes);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] { fail(Breach::TooSlow); });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &BoundedReply::checkDeclaredLength);
    connect(m_reply, &QNetworkReply::readyRead, this, &BoundedReply::take);
    connect(m_reply, &QNetworkReply::finished, this, &BoundedReply::onFinished);
    m_deadline->start(std::max(1, deadlineMs));
    // A reply that has already finished will not signal again. The queued call leaves the caller
    // time to set a sink and connect to finished().
    if (m_reply->isFinished())
        QMetaObject::invokeMethod(this, &BoundedReply::onFinished, Qt::QueuedConnection);
}

BoundedReply::~BoundedReply() = default;

void BoundedReply::wait()
{
    if (m_finished)
        return;
    QEventLoop loop;
    connect(this, &BoundedReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

QString BoundedReply::breachText() const
{
    switch (m_breach) {
    case Breach::TooLarge:
        return QStringLiteral("The answer is larger than %1 bytes").arg(m_max);
    case Breach::TooSlow:
        return QStringLiteral("The answer did not arrive within %1 seconds").arg(m_deadlineMs / 1000.0);
    case Breach::None:
        break;
    }
    return QString();
}

void BoundedReply::checkDeclaredLength()
{
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // An answer that declares no length passes here and is counted in take() instead.
    if (length.isValid() && length.toLongLong() > m_max)
        fail(Breach::TooLarge);
}

void BoundedReply::take()
{
    if (m_breach != Breach::None || m_sinkRefused || !m_reply->isOpen())
        return;
    const QByteArray chunk = m_reply->readAll();
    // The chunk that crosses the cap is dropped whole: with a cap of 100 and 90 received, 20 more
    // fail, while 10 more are accepted.
    if (m_received + chunk.size() > m_max) {
        fail(Breach::TooLarge);
        return;
    }
    m_received += chunk.size();
    if (!m_sink) {
        m_body.append(chunk);
    } else if (!chunk.isEmpty() && !m_sink(chunk)) {
        // Set before abort(), which runs onFinished() and so take() again before it returns.
        m_sinkRefused = true;
        m_reply->abort();
    }
}

void BoundedReply::fail(Breach breach)
{
    if (m_breach != Breach::None || m_finished)
        return;
    m_breach = breach;
    // A cut body is not kept; chunks already given to a sink cannot be taken back.
    if (!m_sink)
        m_body.clear();
    m_reply->abort();  // finished() follows, synchronously
}

void BoundedReply::onFinished()
{
    if (m_finished)
        return;
    // Must run before m_finished is set, because fail() ignores a breach after that.
    take();  // the last bytes may come with finished() alone
    m_finished = true;
    m_deadline->stop();
    Q_EMIT finished();
}
