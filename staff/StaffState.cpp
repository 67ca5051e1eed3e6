/*
 * Ranks a member's judged flags into one state, then words that state for the list and names it
 * for the map page; nothing here keeps anything between calls.
 */
#include "staff/StaffState.h"

StaffState StaffStateOf(Freshness freshness, bool atStore, bool stopped, bool overspeed)
{
    // The first test that holds wins, so this order is the precedence: a stale member with
    // overspeed and atStore both set reads Stale.
    if (freshness == Freshness::Lost)
        return StaffState::Lost;
    if (freshness == Freshness::Stale)
        return StaffState::Stale;
    if (overspeed)
        return StaffState::Overspeed;
    if (atStore)
        return StaffState::AtStore;
    return stopped ? StaffState::Stopped : StaffState::Moving;
}

QString StaffStateWord(StaffState state)
{
    switch (state) {
    case StaffState::Stopped:
        return QStringLiteral("정지");
    case StaffState::AtStore:
        return QStringLiteral("매장");
    case StaffState::Overspeed:
        return QStringLiteral("과속");
    case StaffState::Stale:
        return QStringLiteral("지연");
    case StaffState::Lost:
        return QStringLiteral("끊김");
    case StaffState::Moving:
        // Moving shares the return below with any value outside the enum.
        break;
    }
    return QStringLiteral("이동");
}

QString StaffStateName(StaffState state)
{
    switch (state) {
    case StaffState::Stopped:
        return QStringLiteral("stopped");
    case StaffState::AtStore:
        return QStringLiteral("at_store");
    case StaffState::Overspeed:
        return QStringLiteral("overspeed");
    case StaffState::Stale:
        return QStringLiteral("stale");
    case StaffState::Lost:
        return QStringLiteral("lost");
    case StaffState::Moving:
        break;
    }
    return QStringLiteral("fresh");
}

QString DistanceText(double metres)
{
    // Zero is a known distance and reads "0 m".
    if (metres < 0)
        return {};
    // Rounded first, so 999.6 m reads "1.0 km" rather than "1000 m".
    const qint64 whole = qint64(metres + 0.5);
    if (whole < 1000)
        return QString::number(whole) + QStringLiteral(" m");
    // The rounded value only picks the unit; the figure comes from the unrounded metres, so 1234.5
    // reads "1.2 km".
    return QString::number(metres / 1000.0, 'f', 1) + QStringLiteral(" km");
}
