// The monitor's look into the past: members' recent trails and the replay of the stored
// positions, both read from the history file off the window's thread.
#include "monitor/MonitorView.h"

#include "common/AppConfig.h"
#include "staff/StaffColumns.h"
#include "staff/StaffListModel.h"
#include "monitor/past/HistoryQueries.h"
#include "monitor/map/LiveMapGate.h"
#include "monitor/past/ReplayBar.h"
#include "monitor/past/ReplayPlayer.h"
#include "monitor/past/TrailPainter.h"

#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString kNoHistoryTip = QStringLiteral("위치 기록을 남기지 않는 설정(history=0)이라 쓸 수 없습니다.");

// A replayed member counts as shown for this long after their last stored point.
qint64 replayMaxAgeMs(const AppConfig& config)
{
    return qint64(config.lost_after_s > 0 ? config.lost_after_s : 300) * 1000;
}

}  // namespace

QPushButton* MonitorView::buildReplayButton(QWidget* parent)
{
    되감기 = new QPushButton(QStringLiteral("되감기"), parent);
    되감기->setObjectName(QStringLiteral("되감기"));
    되감기->setFixedSize(60, 26);
    되감기->setEnabled(false);
    되감기->setToolTip(kNoHistoryTip);
    return 되감기;
}

QPushButton* MonitorView::buildTrailsButton(QWidget* parent)
{
    경로 = new QPushButton(QStringLiteral("경로"), parent);
    경로->setObjectName(QStringLiteral("경로"));
    경로->setCheckable(true);
    // The search box beside it keeps the room.
    경로->setFixedWidth(경로->fontMetrics().horizontalAdvance(경로->text()) + 18);
    경로->setEnabled(false);
    경로->setToolTip(kNoHistoryTip);
    경로->setStyleSheet(QStringLiteral(
        "QPushButton:checked { background-color: rgb(29, 72, 152); color: white; font-weight: bold; }"));
    return 경로;
}

void MonitorView::setHistoryFile(const QString& path)
{
    if (m_history || path.isEmpty() || !config.history)
        return;
    m_history = new HistoryQueries(path, this);
    m_trails = new TrailPainter(staffList, m_history, *m_gate, config.trail_minutes, this);
    m_replay = new ReplayPlayer(m_history, *m_bridge, *m_gate, replayMaxAgeMs(config), this);
    m_replay->setLiveMarkers(
        [this] {
            QStringList phones;
            for (int row = 0; row < staffList->rowCount(); ++row) {
                const QString phone = staffList->text(row, StaffColumn::Phone);
                if (!phone.isEmpty())
                    phones << phone;
            }
            return phones;
        },
        [this] {
            try {
                showListedStaffAgain();
            } catch (...) {
            }
        });
    되감기판넬 = new ReplayBar(m_replay, 지도판넬);
    // Over the map: the browser, made at the first load, comes after it in the panel.
    if (auto* mapLayout = qobject_cast<QVBoxLayout*>(지도판넬->layout()))
        mapLayout->insertWidget(0, 되감기판넬);

    경로->setEnabled(true);
    경로->setToolTip(QStringLiteral("목록의 모든 직원이 최근 %1분 동안 지나온 길을 지도에 그립니다.")
                       .arg(config.trail_minutes));
    되감기->setEnabled(true);
    되감기->setToolTip(QStringLiteral("저장된 위치 기록으로 지난 시각의 지도를 다시 봅니다."));

    connect(경로, &QPushButton::toggled, this, &MonitorView::경로Click);
    connect(되감기, &QPushButton::clicked, this, &MonitorView::되감기Click);
    connect(직원목록->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                m_trails->setSelected(staffList->text(staffRowOf(current), StaffColumn::Phone));
            });
    connect(m_replay, &ReplayPlayer::ended, this, [this] {
        m_trails->setPaused(false);
        되감기->setEnabled(true);
    });
    // A selection made before the history was known.
    m_trails->setSelected(staffList->text(selectedStaffRow(), StaffColumn::Phone));
}

void MonitorView::경로Click(bool on)
{
    if (m_trails)
        m_trails->setShowAll(on);
}

void MonitorView::되감기Click()
{
    replayFrom(0);
}

void MonitorView::replayFrom(qint64 t)
{
    if (!m_replay)
        return;
    if (m_replay->active()) {
        if (t > 0)
            m_replay->seek(t);
        return;
    }
    // The trails leave the map while the gate still lets them.
    m_trails->setPaused(true);
    되감기->setEnabled(false);
    m_replay->startAt(t);
}
