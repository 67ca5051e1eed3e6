#pragma once
// What the server link writes and reads in the window: the staff list model and the rest of
// the window through its port. Either may be missing (a driver without a window).

class LinkWindowPort;
class StaffListModel;

struct StaffBoard {
    StaffListModel* 직원목록 = nullptr;  // 7 columns, at least one (blank) row
    LinkWindowPort* window = nullptr;
};
