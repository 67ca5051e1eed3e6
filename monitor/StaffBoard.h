#pragma once
// The controls of the monitor window that the server link writes and reads.

class QTableWidget;
class QLineEdit;
class ConnectionPanel;

struct StaffBoard {
    QTableWidget* 직원목록 = nullptr;  // 7 columns, header row + at least one data row
    QLineEdit* 직원수 = nullptr;
    ConnectionPanel* 연결상태 = nullptr;
    QLineEdit* edtLng = nullptr;
    QLineEdit* edtLat = nullptr;
};
