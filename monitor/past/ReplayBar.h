#pragma once
// The replay's controls, a bar over the map while a replay runs: play/pause, a time slider
// over the stored range (the last two hours at first, the whole range on asking), the speed,
// the replayed moment in plain words and "실시간" to go back to the live map.

#include <QFrame>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class ReplayPlayer;

class ReplayBar : public QFrame {
    Q_OBJECT
public:
    ReplayBar(ReplayPlayer* player, QWidget* parent = nullptr);

    // "2026-12-16 14:20:05", in local time.
    static QString MomentText(qint64 t);

    QPushButton* 재생 = nullptr;        // checkable: playing while checked
    QSlider* 재생위치 = nullptr;        // seconds from the start of the span shown
    QComboBox* 재생범위 = nullptr;      // "최근 2시간", "전체"
    QComboBox* 재생속도 = nullptr;      // "1×", "10×", "60×"
    QLabel* 재생시각 = nullptr;
    QPushButton* 실시간 = nullptr;

private:
    void spanRange();
    void showTime(qint64 t);

    ReplayPlayer* m_player;
    qint64 m_spanStart = 0;
};
