#pragma once
// One member's reports run the two ways a store sees them: live, as lines from the dispatch
// server through the link's handler into the staff list on clocks the test moves (the list's
// once-a-second tick included), and afterwards, as the history keeps them with the default
// thinning, through the report. Both give the same figures, so the two can be set side by side.

#include "tests/link/LinkRig.h"
#include "tests/report/ReportTestSupport.h"

#include "history/core/HistoryStore.h"
#include "report/ReportBuilder.h"
#include "staff/StaffEvent.h"
#include "staff/TrackRules.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace TrackRun {

// A report as the phone sends it: when (ms since the epoch, UTC) and where (KATEC metres).
struct Fix {
    qint64 t = 0;
    qint64 x = 0;
    qint64 y = 0;
};

// What the list said, or what the report says, of the member's day.
struct Figures {
    double distanceM = 0;
    qint64 movingMs = 0;
    int rounds = 0;          // finished
    int stops = 0;           // on every round that ended, finished or not
    int overspeeds = 0;
    double topKmh = 0;
    qint64 quietMs = 0;      // the report's only
    bool ok = false;
};

const QString kPhone = QStringLiteral("01077770000");
const QString kName = QStringLiteral("실측");

// A track in WGS84 (t_ms,lat,lon lines after a header), as KATEC reports; empty when unreadable.
inline std::vector<Fix> ReadKoreaCsv(const QString& path)
{
    std::vector<Fix> fixes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return fixes;
    const TGeoConv toKatec(GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC);
    QTextStream in(&file);
    in.readLine();
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split(u',');
        if (f.size() != 3)
            continue;
        double x = 0;
        double y = 0;
        toKatec.Conv(f[2].toDouble(), f[1].toDouble(), x, y);
        fixes.push_back({f[0].toLongLong(), std::llround(x), std::llround(y)});
    }
    return fixes;
}

// The business day (starting 06:00, Seoul time) a moment belongs to.
inline QDate BusinessDayOf(qint64 t)
{
    return QDateTime::fromMSecsSinceEpoch(t).addSecs(-6 * 3600).date();
}

// Live: every fix as a ZM0001 line into the real handler, the list ticking once a second in
// between as its timer does; the member logs out a second after the last fix unless silent.
inline Figures Live(const std::vector<Fix>& fixes, qint64 storeX, qint64 storeY, bool logOut = true)
{
    Figures f;
    if (fixes.empty())
        return f;
    LinkRig rig;
    const TrackRules rules;
    qint64 wall = fixes.front().t;
    // The monotonic clock starts far from the wall clock, as a machine's does.
    auto mono = [&wall] { return wall - 1'000'000'000'000; };
    rig.list->setClock(mono);
    rig.list->setWallClock([&wall] { return wall; });
    rig.list->setTrackRules(rules);
    rig.list->setStorePosition(storeX, storeY);

    std::vector<DeliveryRound> ended;
    QObject::connect(rig.list, &StaffListModel::roundEnded,
                     [&ended](const QString&, const QString&, const DeliveryRound& r) { ended.push_back(r); });
    QObject::connect(rig.list, &StaffListModel::staffEvent, [&f](const StaffEvent& e) {
        if (e.kind == StaffEvent::overspeed())
            ++f.overspeeds;
    });

    // Moving as the report counts it: fresh, with a speed above 0, from one moment to the next.
    bool moving = false;
    qint64 since = wall;
    auto look = [&] {
        const int row = rig.list->find(kPhone);
        if (moving)
            f.movingMs += wall - since;
        since = wall;
        moving = false;
        if (row < 0)
            return;
        const double kmh = rig.list->speedKmh(row);
        f.topKmh = std::max(f.topKmh, rig.list->track(row)->dayTopKmh());
        moving = rig.list->freshness(row) == Freshness::Fresh && kmh > 0;
        f.distanceM = rig.list->dayDistance(row);
    };
    auto passTo = [&](qint64 t) {
        while (wall + 1000 < t) {
            wall += 1000;
            rig.list->refreshAges();
            look();
        }
        wall = t;
    };
    auto line = [](const Fix& p, int state) {
        return QStringLiteral("ZM0001|abc|0||%1|%2|%3|%4|%5").arg(kPhone, kName).arg(p.x).arg(p.y).arg(state);
    };
    for (const Fix& p : fixes) {
        passTo(p.t);
        rig.receive(line(p, 1));
        look();
    }
    // The round still under way at the end is counted as the report counts it: cut off there.
    auto underWay = [&] {
        const int row = rig.list->find(kPhone);
        if (const DeliveryRound* r = row < 0 ? nullptr : rig.list->track(row)->round())
            f.stops += int(r->stops.size());
    };
    if (logOut) {
        passTo(fixes.back().t + 1000);
        look();
        underWay();
        rig.receive(line(fixes.back(), 0));
    } else {
        // The member falls silent: the list goes on ticking until the day is over.
        passTo(fixes.back().t + 3600'000);
        look();
        underWay();
    }
    for (const DeliveryRound& r : ended) {
        f.rounds += r.finished ? 1 : 0;
        f.stops += int(r.stops.size());
    }
    f.ok = true;
    return f;
}

// The report: the fixes (and the log-out, unless silent) kept in a history file with the
// default thinning (history_min_move_m 10, history_min_interval_s 30), the store placed before
// the first fix, and the report built over the business days they cover.
inline Figures Reported(const std::vector<Fix>& fixes, qint64 storeX, qint64 storeY, const QString& folder,
                        bool logOut = true)
{
    Figures f;
    if (fixes.empty())
        return f;
    std::deque<PositionReport> reports;
    for (const Fix& p : fixes)
        reports.push_back(HistoryTest::Report(p.t, kPhone, qint32(p.x), qint32(p.y), true, kName));
    if (logOut)
        reports.push_back(HistoryTest::Report(fixes.back().t + 1000, kPhone, qint32(fixes.back().x),
                                              qint32(fixes.back().y), false, kName));
    const std::deque<HistoryEvent> events{
        ReportTest::StoreEvent(fixes.front().t - 60'000, storeX, storeY, QStringLiteral("매장"))};
    const QString path = folder + QStringLiteral("/history.db");
    QString why;
    {
        HistoryStore store(path, ThinningRule{10, 30'000});
        if (store.open(&why) != HistoryStore::Opened::Ready || !store.write(reports, events, &why)) {
            qWarning("writing the history failed: %s", qPrintable(why));
            return f;
        }
    }
    ReportBuilder builder(path, TrackRules());
    const std::optional<Report> report =
        builder.build({BusinessDayOf(fixes.front().t), BusinessDayOf(fixes.back().t), {kPhone}});
    if (!report || report->members.isEmpty()) {
        qWarning("the report failed: %s", qPrintable(builder.errorText()));
        return f;
    }
    const MemberSummary& m = report->members.front();
    f.distanceM = m.distanceM;
    f.movingMs = m.movingMs;
    f.rounds = m.rounds;
    f.overspeeds = m.overspeeds;
    f.topKmh = m.topKmh;
    f.quietMs = m.quietMs;
    for (const ReportRound& r : report->rounds)
        f.stops += int(r.round.stops.size());
    f.ok = true;
    return f;
}

}  // namespace TrackRun
