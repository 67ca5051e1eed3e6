/*
 * Turns each drop or return of the link into a log event, then a notice and, with sound on, one
 * call of the sound function; the staff tooltip takes its own path and is announced only when its
 * text changes.
 */
#include "monitor/LinkNotifier.h"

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

void LinkNotifier::linkDropped(const QDateTime& since)
{
    // Stamped with the drop time passed in, not the time of this call.
    Q_EMIT linkEvent({since.toMSecsSinceEpoch(), StaffEvent::linkDropped(), QString(), QString(),
                      QStringLiteral("서버연결 끊김")});
    tell(QStringLiteral("서버연결 끊김"),
         QStringLiteral("배차 서버와의 연결이 %1에 끊겼습니다. 다시 연결하는 중입니다.").arg(ClockText(since)), true);
}

void LinkNotifier::linkRestored(const QDateTime& downSince, int attempts)
{
    // Stamped with the present moment; downSince appears only in the notice.
    Q_EMIT linkEvent({QDateTime::currentMSecsSinceEpoch(), StaffEvent::linkRestored(), QString(), QString(),
                      QStringLiteral("서버연결 복구 (재연결 %1회)").arg(attempts)});
    tell(QStringLiteral("서버연결 복구"),
         QStringLiteral("배차 서버에 다시 연결되었습니다. (%1부터 끊김, 재연결 시도 %2회)")
             .arg(ClockText(downSince))
             .arg(attempts),
         false);
}

void LinkNotifier::showStaffCount(const QString& countText)
{
    const QString text = QStringLiteral("ridewatch — ") + countText.trimmed();
    if (text == m_toolTip)
        return;
    // Stored before the signal, so a directly connected slot calling toolTip() reads the new text.
    m_toolTip = text;
    Q_EMIT toolTipChanged(m_toolTip);
}

void LinkNotifier::tell(const QString& title, const QString& text, bool warning)
{
    Q_EMIT notice(title, text, warning);
    // Calling an empty std::function throws, so an empty one just means silence.
    if (m_sound && m_play)
        m_play();
}
