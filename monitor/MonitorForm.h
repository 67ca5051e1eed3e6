#pragma once
// The controls of the monitor's working area, named as in the window layout; MonitorView
// builds them and carries them (as a form class generated from a layout would).

#include <QString>

class AlertWindow;
class ConnectionPanel;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTableView;
class StaffListModel;

struct MonitorForm {
    QFrame* AdvPanel4 = nullptr;
    QPushButton* 중심좌표확인 = nullptr;
    QLineEdit* edtLng = nullptr;
    QLineEdit* edtLat = nullptr;
    QPushButton* 설정 = nullptr;
    QFrame* AdvPanel5 = nullptr;
    QPushButton* 위치1 = nullptr;
    QPushButton* 위치2 = nullptr;
    QPushButton* 위치3 = nullptr;
    QPushButton* 위치4 = nullptr;
    QPushButton* 위치5 = nullptr;
    QPushButton* 위치선택 = nullptr;
    ConnectionPanel* 연결상태 = nullptr;
    QFrame* AdvPanel2 = nullptr;
    QPushButton* 종료 = nullptr;
    QSplitter* SplitterMan = nullptr;
    QFrame* 직원판넬 = nullptr;
    QLabel* 직원판넬Caption = nullptr;
    QTableView* 직원목록 = nullptr;
    StaffListModel* staffList = nullptr;  // the members; 직원목록 shows them through the list's tools
    QFrame* AdvPanel1 = nullptr;
    QPushButton* 직원이름 = nullptr;
    QLineEdit* 직원이름입력 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* 직원전화입력 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* 접속시간입력 = nullptr;
    QLineEdit* 직원수 = nullptr;
    QFrame* 지도판넬 = nullptr;
    QFrame* 설정판넬 = nullptr;
    QLabel* 설정판넬Caption = nullptr;
    QLabel* Label4 = nullptr;  // "직원그림"
    QLabel* Label5 = nullptr;  // "직원글자"
    QComboBox* cbx_imansize = nullptr;
    QComboBox* cbx_fmancolor = nullptr;
    QComboBox* cbx_fmansize = nullptr;
    QComboBox* cbx_fmanweight = nullptr;
    QPushButton* 설정입력 = nullptr;  // "입 력"
    QPushButton* 설정닫기 = nullptr;  // "닫 기"
    QProgressBar* ProgressBar1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanel1 = nullptr;  // blank
    QLabel* StatusPanel2 = nullptr;  // support telephone number
    QLabel* StatusPanel3 = nullptr;  // help on the map's mouse handling
    QLabel* historyNote = nullptr;   // shown while the history is paused or off
    QLabel* recordingNote = nullptr; // the office database: whether this monitor records for the store
    QLabel* reportNote = nullptr;    // report_folder: the day's report filed, or why it could not be
    AlertWindow* AdvAlert = nullptr;

    // Display options sent to the page with loadCenter.
    QString iManSize = QStringLiteral("34");
    QString fManColor = QStringLiteral("blue");
    QString fManSize = QStringLiteral("12");
    QString fManWeight = QStringLiteral("bold");
};
