#pragma once
// The words the connection panel shows for an accepted link that is down.

#include "link/LinkOutage.h"

#include <QString>

#include <algorithm>

// "연결중" while an attempt runs, otherwise the whole seconds until the next one, rounded up:
// the panel never says 0 seconds while it still waits.
inline QString OutageCaption(const LinkOutage& outage, qint64 msLeft)
{
    if (outage.attempting)
        return QStringLiteral("연결중");
    const qint64 seconds = std::max<qint64>(1, (msLeft + 999) / 1000);
    return QStringLiteral("재연결 %1초").arg(seconds);
}

inline QString OutageToolTip(const LinkOutage& outage)
{
    return QStringLiteral("끊긴 시각: %1\n재연결 시도: %2회\n누르면 바로 다시 연결합니다.")
        .arg(outage.downSince.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .arg(outage.attempts);
}
