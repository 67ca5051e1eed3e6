#pragma once
// What the staff list shows in the columns a member's rules compute (경과, 이동경과, 상태, 거리,
// 속도, 주행, 배달), and the key each sorts by: numbers as numbers, a member without a figure
// after every member with one.

#include <QString>
#include <QVariant>

class MemberTrack;

// The header of each of the list's columns.
QString StaffHeader(int column);
// True for the columns the rules compute (no cell is written there).
bool IsTrackColumn(int column);
// The text of a computed column at now (the monotonic clock); empty before the first report.
QString TrackCellText(const MemberTrack& track, int column, qint64 now);
QVariant TrackSortKey(const MemberTrack& track, int column, qint64 now);
