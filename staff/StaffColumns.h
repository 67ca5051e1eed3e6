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
constexpr int MovedAge = 8;  // 이동경과, time since the member last moved; computed
constexpr int Status = 9;    // 상태, one word: 이동, 정지, 매장, 지연 or 끊김; computed
constexpr int Distance = 10; // 거리, from the store; computed
constexpr int Speed = 11;    // 속도, km/h over the last seconds; computed
constexpr int Ride = 12;     // 주행, distance ridden this business day; computed
constexpr int Rounds = 13;   // 배달, delivery rounds finished this business day; computed
} // namespace StaffColumn
