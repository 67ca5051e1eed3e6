/*
 * Owns the buttons for trails, replay and export and switches between the live map and a replay.
 * The buttons start disabled; setHistoryFile makes the history reader, the trail painter and the
 * replay player and enables the first two, while setExportFile governs the export button on its
 * own. Trails are paused before a replay starts and resumed when it ends. showPath draws one
 * member's way if the page can, and otherwise replays from its start.
 */
#include "monitor/past/PastTools.h"

#include "common/AppConfig.h"
#include "monitor/map/LiveMapGate.h"
#include "monitor/past/ExportDialog.h"
#include "monitor/past/HistoryQueries.h"
#include "monitor/past/ReplayBar.h"
#include "monitor/past/ReplayPlayer.h"
#include "monitor/past/TrailPainter.h"
#include "staff/StaffColumns.h"
#include "staff/StaffListModel.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString kNoHistoryTip = QStringLiteral("위치 기록을 남기지 않는 설정(history=0)이라 쓸 수 없습니다.");
const QString kHistoryOffTip =
    QStringLiteral("위치 기록이 꺼져 있어 내보낼 기록이 없습니다 (설정 history=0).");
const QString kExportTip = QStringLiteral("저장된 위치 기록을 CSV 또는 GPX 파일로 내보냅니다.");
const QString kCheckedLook =
    QStringLiteral("QPushButton:checked { background-color: rgb(29, 72, 152); color: white; font-weight: bold; }");

// A replayed member counts as shown for this long after their last stored point.
qint64 replayMaxAgeMs(const AppConfig& config)
{
    // A setting of 0 or less falls back to 300 s, so 300,000 ms; 120 gives 120,000 ms.
    return qint64(config.lost_after_s > 0 ? config.lost_after_s : 300) * 1000;
}

// Disabled with the reason as its tooltip, because without a history nothing enables the button
// later.
QPushButton* offButton(const char* name, QWidget* parent)
{
    auto* b = new QPushButton(QString::fromUtf8(name), parent);
    b->setObjectName(QString::fromUtf8(name));
    b->setEnabled(false);
    b->setToolTip(kNoHistoryTip);
    return b;
}

} // namespace

PastTools::PastTools(StaffListModel* list, MapCalls& page, LiveMapGate& gate, const AppConfig& config,
                     std::function<void()> showLive, QWidget* mapPanel, QWidget* window)
    : QObject(window), m_list(list), m_page(page), m_gate(gate), m_config(config), m_showLive(std::move(showLive)),
      m_mapPanel(mapPanel), m_window(window)
{
    경로 = offButton("경로", window);
    경로->setCheckable(true);
    // The search box beside it keeps the room.
    경로->setFixedWidth(경로->fontMetrics().horizontalAdvance(경로->text()) + 18);
    경로->setStyleSheet(kCheckedLook);
    // The top bar's buttons as wide as their texts: the bar holds the window's own controls
    // at its narrowest width too.
    되감기 = offButton("되감기", window);
    되감기->setFixedSize(되감기->fontMetrics().horizontalAdvance(되감기->text()) + 10, 26);
    내보내기 = offButton("내보내기", window);
    내보내기->setFixedSize(내보내기->fontMetrics().horizontalAdvance(내보내기->text()) + 10, 26);
    connect(내보내기, &QPushButton::clicked, this, &PastTools::내보내기Click);
    setExportFile(QString());
}

void PastTools::setHistoryFile(const HistoryPlace& path)
{
    // Takes effect once: a second call would make another reader and connect every signal twice.
    if (m_history || path.isEmpty() || !m_config.history)
        return;
    // Made first, since the painter and the player are both given it.
    m_history = new HistoryQueries(path, this);
    m_trails = new TrailPainter(m_list, m_history, m_gate, m_config.trail_minutes, this);
    m_replay = new ReplayPlayer(m_history, m_page, m_gate, replayMaxAgeMs(m_config), this);
    m_replay->setLiveMarkers(
        [this] {
            QStringList phones;
            for (int row = 0; row < m_list->rowCount(); ++row) {
                const QString phone = m_list->text(row, StaffColumn::Phone);
                if (!phone.isEmpty())
                    phones << phone;
            }
            return phones;
        },
        [this] {
            // The player calls this back from its own code, so an exception must not travel out
            // through it.
            try {
                m_showLive();
            } catch (...) {
            }
        });
    되감기판넬 = new ReplayBar(m_replay, m_mapPanel);
    // Over the map: the browser, made at the first load, comes after it in the panel.
    if (auto* mapLayout = qobject_cast<QVBoxLayout*>(m_mapPanel->layout()))
        mapLayout->insertWidget(0, 되감기판넬);

    경로->setEnabled(true);
    경로->setToolTip(QStringLiteral("목록의 모든 직원이 최근 %1분 동안 지나온 길을 지도에 그립니다.")
                       .arg(m_config.trail_minutes));
    되감기->setEnabled(true);
    되감기->setToolTip(QStringLiteral("저장된 위치 기록으로 지난 시각의 지도를 다시 봅니다."));

    // A round's way, read for showPath: drawn whole, as fresh as at its end.
    connect(m_history, &HistoryQueries::trailRead, this, [this](const QString& phone, const QList<TrailPoint>& points) {
        // An answer carries only the phone, so it is matched to the oldest waiting path of that
        // phone; with none waiting it is ignored here. The entry is taken out, so each request
        // draws once.
        for (qsizetype i = 0; i < m_paths.size(); ++i) {
            if (m_paths.at(i).phone != phone)
                continue;
            const qint64 toT = m_paths.takeAt(i).toT;
            m_page.CallOptionalMapFunction(QStringLiteral("setRiderTrail"), {phone, TrailPainter::TrailJson(points, toT)});
            return;
        }
    });
    connect(경로, &QPushButton::toggled, this, &PastTools::경로Click);
    connect(되감기, &QPushButton::clicked, this, &PastTools::되감기Click);
    // Undoes both steps replayFrom takes before it starts the player.
    connect(m_replay, &ReplayPlayer::ended, this, [this] {
        m_trails->setPaused(false);
        되감기->setEnabled(true);
    });
    // A member chosen before the history was known.
    m_trails->setSelected(m_selected);
}

void PastTools::setExportFile(const HistoryPlace& path)
{
    m_exportFile = path;
    내보내기->setEnabled(!path.isEmpty());
    내보내기->setToolTip(path.isEmpty() ? kHistoryOffTip : kExportTip);
}

void PastTools::setSelected(const QString& phone)
{
    // Kept even before the painter exists; setHistoryFile hands it over then.
    m_selected = phone;
    if (m_trails)
        m_trails->setSelected(phone);
}

void PastTools::drawAgain()
{
    try {
        // A replay keeps the map: its markers are drawn again, and the trails wait for its end.
        if (m_replay && m_replay->active())
            m_replay->redraw();
        else
            m_showLive();
    } catch (...) {
    }
    if (m_trails)
        m_trails->drawAgain();
}

void PastTools::경로Click(bool on)
{
    if (m_trails)
        m_trails->setShowAll(on);
}

void PastTools::되감기Click()
{
    replayFrom(0);
}

// During a replay a time above 0 moves it there, and 0, which the button gives, leaves it as it
// is.
void PastTools::replayFrom(qint64 t)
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

void PastTools::showPath(const QString& phone, qint64 fromT, qint64 toT)
{
    if (!m_history || phone.isEmpty() || toT < fromT)
        return;
    // Receives whether the page has setRiderTrail. A page without it shows the way as a replay
    // from fromT instead.
    auto draw = [this, phone, fromT, toT](bool drawsTrails) {
        if (!drawsTrails) {
            replayFrom(fromT);
            return;
        }
        // toT is stored because trailRead does not bring it back, and the drawing needs it as the
        // moment the trail's age is measured from.
        m_paths.append({phone, toT});
        m_history->askTrail(phone, fromT, toT);
    };
    // With nobody to ask, the page is taken to draw trails.
    if (m_askPage)
        m_askPage(QStringLiteral("setRiderTrail"), draw);
    else
        draw(true);
}

void PastTools::내보내기Click()
{
    if (m_exportFile.isEmpty())
        return;
    auto* dialog = new ExportDialog(m_exportFile, m_window);
    // open() returns at once, so the dialog must delete itself when it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}
