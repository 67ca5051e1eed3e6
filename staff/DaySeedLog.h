#pragma once
// What the staff list received while the day so far is read from the history: each member's
// reports and goings off-line, and the rounds it told. Once the day's tracks come, each is
// brought up to now with the member's steps after its last stored point, so nothing is counted
// twice and nothing received meanwhile is lost. Bounded: past kMostSteps the log is full and
// the seed is given up.

#include "staff/DeliveryRound.h"
#include "staff/MemberTrack.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

class DaySeedLog {
public:
    // A stored point this close before a member's first report here is taken for that same
    // report (the history stamps it a moment before the list does).
    static constexpr qint64 kOverlapMs = 1000;
    static constexpr qsizetype kMostSteps = 2'000'000;

    void reported(const QString& phone, qint64 now, qint64 wall, std::optional<std::pair<qint64, qint64>> position);
    void left(const QString& phone, qint64 wall);
    void roundTold(const QString& phone, qint64 left);
    bool full() const { return m_steps > kMostSteps; }

    // Per member reported here: the wall time before which their stored points are the day's
    // (their first report here, less the overlap).
    QHash<QString, qint64> cutoffs() const { return m_cutoffs; }

    // Brings a track run up to lastT (wall ms, the clock it ran on) up to now with the member's
    // steps after it, and the list's ticks between them; the rounds that end on the way and
    // were not told yet. Notes made on the way were told already, or are past news.
    std::vector<DeliveryRound> replay(const QString& phone, MemberTrack& track, qint64 lastT, qint64 now,
                                      qint64 wall) const;

private:
    struct Step {
        qint64 now = 0;
        qint64 wall = 0;
        std::optional<std::pair<qint64, qint64>> position;
        bool left = false;
    };
    QHash<QString, std::vector<Step>> m_log;
    QHash<QString, qint64> m_cutoffs;
    QHash<QString, QList<qint64>> m_told;  // the rounds told, by when they began
    qsizetype m_steps = 0;
};
