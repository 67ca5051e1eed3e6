#pragma once
// A busy day of a delivery store's staff, made up in-process with a simulated clock: 300
// members each report every 2 s (150 reports a second) for 10 hours. Each member belongs to
// one of 20 stores and goes round: waiting at the store (5-20 min), riding out to a customer
// (5-15 min at 15-40 km/h along a street grid: east-west first, then north-south), standing at
// the customer (2-5 min), riding back the same way at a new speed. Standing points carry
// +-4 m of GPS noise, riding points +-3 m. About once in two hours a member's connection
// drops for 1-3 min: one report with connected 0, none while away, then connected again.

#include "history/core/HistoryTypes.h"

#include <deque>
#include <functional>
#include <memory>

struct BusyDay {
    static constexpr int kMembers = 300;
    static constexpr int kReportEveryS = 2;
    static constexpr int kSeconds = 10 * 3600;
    static constexpr qint64 kStart = 1714521600000;  // 2024-05-01 09:00 KST

    // Calls each with the reports of one second of the day, in order.
    static void generate(const std::function<void(std::deque<PositionReport>&)>& eachSecond);
};
