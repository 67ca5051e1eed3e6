#pragma once
// A business day the monitor files once it has ended: the last one that has ended (and
// settled) by now, with a member's noon on it stored in the history by a recorder.

#include "history/core/HistoryReader.h"
#include "history/core/HistoryRecorder.h"
#include "monitor/report/ReportFiling.h"
#include "staff/BusinessDay.h"

#include <QDateTime>
#include <QTest>

// The day a monitor started now files, with the business day beginning at 06:00.
inline QDate LastEndedDay()
{
    return BusinessDay(6 * 60).dayOf(QDateTime::currentMSecsSinceEpoch() - ReportFiling::kSettleMs).addDays(-1);
}

// 김배달's four reports at noon on day, through recorder, once the history at place holds them.
inline bool StoreNoonOf(HistoryRecorder& recorder, const HistoryPlace& place, const QDate& day)
{
    const QString phone = QStringLiteral("01012345678");
    const qint64 noon = QDateTime(day, QTime(12, 0)).toMSecsSinceEpoch();
    for (int i = 0; i < 4; ++i)
        recorder.record(PositionReport{noon + i * 60'000, phone, QStringLiteral("김배달"), 316000 + i * 200, 548000,
                                       127.0, 37.5, true});
    return QTest::qWaitFor(
        [&] {
            HistoryReader reader(place);
            return reader.open() && reader.trail(phone, noon, noon + 3'600'000).size() == 4;
        },
        10'000);
}
