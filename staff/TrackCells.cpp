/*
 * Reads a member's track and gives each computed column its text and its sort key. Only the ages
 * depend on the caller's now. Text and key are chosen in separate switches, so a new computed
 * column needs a case in both.
 */
#include "staff/TrackCells.h"

#include "staff/MemberTrack.h"
#include "staff/StaffColumns.h"

#include <limits>

namespace {

// Indexed by column number, so the order must match StaffColumn.
const char* const kHeader[] = {"",     "직원이름", "전화번호", "X",    "Y",    "최종접속시간", "접속",
                               "경과", "이동경과", "상태",     "거리", "속도", "주행",         "배달"};

constexpr double kNoFigure = std::numeric_limits<double>::max();

} // namespace

QString StaffHeader(int column)
{
    return column >= 0 && column < int(std::size(kHeader)) ? QString::fromUtf8(kHeader[column]) : QString();
}

bool IsTrackColumn(int column)
{
    // Holds only while the computed columns stay consecutive, from Age to Rounds.
    return column >= StaffColumn::Age && column <= StaffColumn::Rounds;
}

QString TrackCellText(const MemberTrack& track, int column, qint64 now)
{
    switch (column) {
    case StaffColumn::Age:
        return AgeText(track.reportAge(now));
    case StaffColumn::MovedAge:
        return AgeText(track.movedAge(now));
    case StaffColumn::Distance:
        return DistanceText(track.storeDistance());
    case StaffColumn::Speed:
        // Blank while standing or unknown.
        return track.speedKmh() > 0 ? QString::number(qRound64(track.speedKmh())) + QStringLiteral(" km/h") : QString();
    default:
        break;
    }
    // The figures below exist even before a report, when the rounds would read "0", so they stay
    // blank until one came.
    if (!track.reported())
        return {};
    switch (column) {
    case StaffColumn::Status:
        return StaffStateWord(track.state());
    case StaffColumn::Ride:
        return QString::number(track.dayDistanceM() / 1000.0, 'f', 1) + QStringLiteral(" km");
    case StaffColumn::Rounds:
        return QString::number(track.dayRounds());
    default:
        return {};
    }
}

QVariant TrackSortKey(const MemberTrack& track, int column, qint64 now)
{
    // The largest value sorts a missing figure last in ascending order, where its -1 would come
    // first.
    constexpr qint64 none = std::numeric_limits<qint64>::max();
    switch (column) {
    case StaffColumn::Age:
        return track.reportAge(now) < 0 ? none : track.reportAge(now);
    case StaffColumn::MovedAge:
        return track.movedAge(now) < 0 ? none : track.movedAge(now);
    case StaffColumn::Status:
        // The enum's order is the sort order, from Moving up to Lost.
        return int(track.state());
    case StaffColumn::Distance:
        return track.storeDistance() < 0 ? kNoFigure : track.storeDistance();
    case StaffColumn::Speed:
        // Standing, speed 0, sorts first though its cell is blank; only an unknown speed goes
        // last.
        return track.speedKmh() < 0 ? kNoFigure : track.speedKmh();
    case StaffColumn::Ride:
        return track.reported() ? track.dayDistanceM() : kNoFigure;
    case StaffColumn::Rounds:
        return track.reported() ? track.dayRounds() : std::numeric_limits<int>::max();
    default:
        return {};
    }
}
