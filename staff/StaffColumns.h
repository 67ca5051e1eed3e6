#pragma once
// Columns of the staff list 직원목록 (column 0 is a blank margin).

namespace StaffColumn {
constexpr int Name = 1;      // 직원이름
constexpr int Phone = 2;     // 전화번호, the row's key
constexpr int X = 3;         // KATEC X, whole metres
constexpr int Y = 4;         // KATEC Y
constexpr int LastSeen = 5;  // 최종접속시간
constexpr int State = 6;     // 접속, as received when the row was added
constexpr int Age = 7;       // 경과, time since the last report; computed, never written
} // namespace StaffColumn
