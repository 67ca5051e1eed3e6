/*
 * Turns link changes and member events into notices with an optional sound, and link changes into
 * log events as well. linkDropped and linkRestored emit linkEvent whatever kinds are chosen; the
 * choice only decides whether tell is called. notifyEvent leaves link kinds out, so a link event
 * routed back through it is not announced twice.
 */
#include "monitor/events/LinkNotifier.h"

#include "monitor/events/EventLogModel.h"

#include <QApplication>

#include <utility>

namespace {

QString ClockText(const QDateTime& when)
{
    return when.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

LinkNotifier::LinkNotifier(bool sound, QObject* parent)
    : QObject(parent), m_sound(sound), m_play([] { QApplication::beep(); })
{
}

void LinkNotifier::setSoundFunction(SoundFunction play)
{
    m_play = std::move(play);
}

bool LinkNotifier::notifies(const QString& kind) const
{
    return m_kinds.contains(kind);
}

void LinkNotifier::linkDropped(const QDateTime& since)
{
    const QString text =
        QStringLiteral("배차 서버와의 연결이 %1에 끊겼습니다. 다시 연결하는 중입니다.").arg(ClockText(since));
    if (notifies(StaffEvent::linkDropped()))
        tell(QStringLiteral("서버연결 끊김"), text, true);
    StaffEvent event;
    // An invalid since falls back to the current time, so the event still gets a usable place in a
    // log sorted by time.
    event.t = since.isValid() ? since.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
    event.kind = StaffEvent::linkDropped();
    event.text = QStringLiteral("배차 서버 연결 끊김");
    Q_EMIT linkEvent(event);
}

void LinkNotifier::linkRestored(const QDateTime& downSince, int attempts)
{
    const QString text = QStringLiteral("배차 서버에 다시 연결되었습니다. (%1부터 끊김, 재연결 시도 %2회)")
                             .arg(ClockText(downSince))
                             .arg(attempts);
    // The return closes the drop's notice: whoever is told of the drop is told it is over.
    if (notifies(StaffEvent::linkDropped()) || notifies(StaffEvent::linkRestored()))
        tell(QStringLiteral("서버연결 복구"), text, false);
    StaffEvent event;
    // The event is timed at the return itself; the start of the outage appears only in its text.
    event.t = QDateTime::currentMSecsSinceEpoch();
    event.kind = StaffEvent::linkRestored();
    event.text = QStringLiteral("배차 서버 연결 복구 (%1부터 끊김, 재연결 시도 %2회)")
                     .arg(ClockText(downSince))
                     .arg(attempts);
    Q_EMIT linkEvent(event);
}

void LinkNotifier::notifyEvent(const StaffEvent& event)
{
    if (event.kind == StaffEvent::linkDropped() || event.kind == StaffEvent::linkRestored())
        return;
    if (!notifies(event.kind))
        return;
    const QString who = EventLogModel::memberText(event);
    // A lost member gives "끊김 — name (phone)"; an event with neither name nor phone gives the
    // label alone.
    const QString title = EventLogModel::kindLabel(event.kind) + (who.isEmpty() ? QString() : QStringLiteral(" — ") + who);
    // Losing a member is bad news; arriving or joining is not.
    const bool warning = event.kind == StaffEvent::lost() || event.kind == StaffEvent::stale() ||
                         event.kind == StaffEvent::stopped() || event.kind == StaffEvent::reportFailed();
    // An event without text repeats the title as its body, so the notice is never empty.
    tell(title, event.text.isEmpty() ? title : event.text, warning);
}

void LinkNotifier::showStaffCount(const QString& countText)
{
    const QString text = QStringLiteral("ridewatch — ") + countText.trimmed();
    // The same count again emits nothing, so listeners hear only of real changes.
    if (text == m_toolTip)
        return;
    m_toolTip = text;
    Q_EMIT toolTipChanged(m_toolTip);
}

void LinkNotifier::tell(const QString& title, const QString& text, bool warning)
{
    Q_EMIT notice(title, text, warning);
    // An empty function is skipped, since calling an empty std::function throws.
    if (m_sound && m_play)
        m_play();
}
