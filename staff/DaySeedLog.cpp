/*
 * Logs each member's steps while the stored day is being read, then runs the later ones over the
 * track that reading gave. Replay is const and works on the caller's track, so the log itself
 * stays as it was.
 */
#include "staff/DaySeedLog.h"

void DaySeedLog::reported(const QString& phone, qint64 now, qint64 wall, std::optional<std::pair<qint64, qint64>> position)
{
    m_log[phone].push_back({now, wall, position, false});
    ++m_steps;
    // Only the first report sets the cutoff; a later one would move it past steps already logged
    // here.
    if (!m_cutoffs.contains(phone))
        m_cutoffs.insert(phone, wall - kOverlapMs);
}

void DaySeedLog::left(const QString& phone, qint64 wall)
{
    m_log[phone].push_back({wall, wall, std::nullopt, true});
    ++m_steps;
}

void DaySeedLog::roundTold(const QString& phone, qint64 left)
{
    m_told[phone].append(left);
}

std::vector<DeliveryRound> DaySeedLog::replay(const QString& phone, MemberTrack& track, qint64 lastT, qint64 now,
                                              qint64 wall) const
{
    std::vector<TrackNote> heard;
    qint64 last = lastT;  // the time of the track's last step
    const auto steps = m_log.constFind(phone);
    if (steps != m_log.constEnd()) {
        for (const Step& step : *steps) {
            // With lastT at 10,000, a step at 11,000 counts as already stored and one at 11,001 is
            // run.
            if (step.wall <= lastT + kOverlapMs)
                continue;
            // The list's tick before the step: how long a stand lasted, a round left too long.
            if (step.now - last > 1000)
                track.tick(step.now - 1, step.wall - 1, heard);
            if (step.left)
                track.leave(step.wall);
            else
                track.report(step.now, step.wall, step.position, heard);
            last = step.now;
        }
    }
    track.tick(now, wall, heard);
    const QList<qint64> told = m_told.value(phone);
    std::vector<DeliveryRound> untold;
    // A round is known by when it began, so one already told is dropped here even if the replay
    // ends it again.
    for (DeliveryRound& round : track.takeEndedRounds())
        if (!told.contains(round.left))
            untold.push_back(std::move(round));
    return untold;
}
