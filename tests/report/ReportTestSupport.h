#pragma once
// Scripted days for the report's tests: members' ways as a device reports them (every 2 s,
// standing with a few metres of GPS noise or riding straight legs), written into a real
// history file by the history's own writer and its thinning rule, with where the store stands.

#include "history/core/HistoryStore.h"
#include "report/ReportTypes.h"
#include "history/core/HistoryTypes.h"
#include "tests/history/HistoryTestSupport.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <deque>

namespace ReportTest {

constexpr qint64 kStoreX = 315'000;
constexpr qint64 kStoreY = 549'000;
constexpr qint64 kS = 1000;
constexpr qint64 kMin = 60 * kS;

// The tests' days are Seoul's, whatever the machine's zone: set before anything reads a time.
inline void UseSeoulTime()
{
    qputenv("TZ", "Asia/Seoul");
    tzset();
}

inline qint64 At(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second)).toMSecsSinceEpoch();
}

// The rounds of one member in a report, in its order.
inline QList<ReportRound> RoundsOf(const Report& report, const QString& phone)
{
    QList<ReportRound> rounds;
    for (const ReportRound& r : report.rounds)
        if (r.phone == phone)
            rounds << r;
    return rounds;
}

inline HistoryEvent StoreEvent(qint64 t, qint64 x, qint64 y, const QString& name)
{
    return {t, StoreEventKind(), QString(), name, QStringLiteral("%1,%2").arg(x).arg(y)};
}

// One member's reports from start on, a report every 2 s.
class Way {
public:
    Way(const QString& phone, const QString& name, qint64 start, double x = kStoreX, double y = kStoreY)
        : m_phone(phone), m_name(name), m_t(start), m_x(x), m_y(y)
    {
    }
    // Standing where the member is (reports within 3 m of it).
    Way& stand(int seconds)
    {
        for (int s = 0; s < seconds; s += 2)
            report(m_x + noise(), m_y + noise(), true);
        return *this;
    }
    // Riding from where the member is by (dx, dy) metres at kmh.
    Way& ride(double dx, double dy, double kmh)
    {
        const double length = std::hypot(dx, dy);
        const int steps = std::max(1, int(std::lround(length / (kmh / 3.6 * 2))));
        const double x0 = m_x;
        const double y0 = m_y;
        for (int i = 1; i <= steps; ++i)
            report(x0 + dx * i / steps, y0 + dy * i / steps, true);
        m_x = x0 + dx;
        m_y = y0 + dy;
        m_ridden += length;
        return *this;
    }
    // No report for this long (the device is silent; the member is where they were).
    Way& silent(int seconds)
    {
        m_t += seconds * kS;
        return *this;
    }
    // A report of going off-line (state 0), as the dispatch server sends it.
    Way& off()
    {
        report(m_x, m_y, false);
        return *this;
    }
    // Moves the member without riding (where they are after a silent spell).
    Way& placeAt(double x, double y)
    {
        m_x = x;
        m_y = y;
        return *this;
    }

    qint64 now() const { return m_t; }
    double ridden() const { return m_ridden; }
    const QString& phone() const { return m_phone; }
    const std::deque<PositionReport>& reports() const { return m_reports; }

private:
    void report(double x, double y, bool connected)
    {
        m_reports.push_back(HistoryTest::Report(m_t, m_phone, qint32(std::lround(x)), qint32(std::lround(y)), connected,
                                                m_name));
        m_t += 2 * kS;
    }
    // A few metres either way, the same every run.
    double noise()
    {
        m_seed = m_seed * 1103515245u + 12345u;
        return double(int((m_seed >> 16) % 7) - 3);
    }

    QString m_phone;
    QString m_name;
    qint64 m_t;
    double m_x;
    double m_y;
    double m_ridden = 0;
    unsigned m_seed = 7;
    std::deque<PositionReport> m_reports;
};

// Writes the ways (in time order across members) and the events into the history at path,
// thinned as the monitor keeps its history by default (10 m, 30 s).
inline bool WriteHistory(const QString& path, const QList<const Way*>& ways, const std::deque<HistoryEvent>& events,
                         QString* why)
{
    HistoryStore store(path, ThinningRule{10, 30000});
    if (store.open(why) != HistoryStore::Opened::Ready)
        return false;
    std::deque<PositionReport> reports;
    for (const Way* way : ways)
        reports.insert(reports.end(), way->reports().begin(), way->reports().end());
    std::stable_sort(reports.begin(), reports.end(),
                     [](const PositionReport& a, const PositionReport& b) { return a.t < b.t; });
    return store.write(reports, events, why);
}

}  // namespace ReportTest
