#pragma once
// The busy day the report benchmarks store (BusyDay.h), with what a report needs besides the
// positions: the first second carries the event that places the store of the day's first
// member where that member then stands (its first report is at the store), an hour before
// the day begins.

#include "BusyDay.h"

#include "history/core/HistoryTypes.h"

#include <QtGlobal>

#include <ctime>
#include <deque>
#include <functional>

namespace ReportDay {

// BusyDay's day is Seoul's; so are the business days it is reported by. Called first in
// main, before anything reads the local time.
inline void useSeoulTime()
{
    qputenv("TZ", "Asia/Seoul");
    tzset();
}

// Calls each with the reports and the events of one second of the day, in order.
inline void generate(const std::function<void(std::deque<PositionReport>& reports, std::deque<HistoryEvent>& events)>& each)
{
    bool placed = false;
    BusyDay::generate([&](std::deque<PositionReport>& second) {
        std::deque<HistoryEvent> events;
        if (!placed) {
            placed = true;
            const PositionReport& first = second.front();
            events.push_back({BusyDay::kStart - 3600 * 1000, StoreEventKind(), QString(), QStringLiteral("행복치킨"),
                              QStringLiteral("%1,%2").arg(first.x).arg(first.y)});
        }
        each(second, events);
    });
}

}  // namespace ReportDay
