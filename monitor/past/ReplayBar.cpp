#include "monitor/past/ReplayBar.h"

#include "monitor/past/ReplayPlayer.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <limits>

namespace {

template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromUtf8(name));
    return widget;
}

}  // namespace

ReplayBar::ReplayBar(ReplayPlayer* player, QWidget* parent) : QFrame(parent), m_player(player)
{
    setObjectName(QStringLiteral("되감기판넬"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setFixedHeight(34);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(6);

    재생 = named(new QPushButton(QStringLiteral("재생"), this), "재생");
    재생->setCheckable(true);
    재생->setFixedWidth(70);
    재생위치 = named(new QSlider(Qt::Horizontal, this), "재생위치");
    재생위치->setRange(0, 0);
    재생범위 = named(new QComboBox(this), "재생범위");
    재생범위->addItems({QStringLiteral("최근 2시간"), QStringLiteral("전체")});
    재생속도 = named(new QComboBox(this), "재생속도");
    for (int speed : {1, 10, 60})
        재생속도->addItem(QString::number(speed) + QStringLiteral("×"), speed);
    재생시각 = named(new QLabel(this), "재생시각");
    재생시각->setMinimumWidth(재생시각->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 8);
    QFont bold = 재생시각->font();
    bold.setBold(true);
    재생시각->setFont(bold);
    실시간 = named(new QPushButton(QStringLiteral("실시간"), this), "실시간");
    실시간->setToolTip(QStringLiteral("되감기를 끝내고 지금 위치를 보여 줍니다."));

    재생위치->setAccessibleName(QStringLiteral("재생 위치"));
    재생범위->setAccessibleName(QStringLiteral("재생 범위"));
    재생속도->setAccessibleName(QStringLiteral("재생 속도"));

    row->addWidget(재생);
    row->addWidget(재생시각);
    row->addWidget(재생위치, 1);
    row->addWidget(재생범위);
    row->addWidget(재생속도);
    row->addWidget(실시간);

    connect(재생, &QPushButton::toggled, this, [this](bool on) {
        if (on && m_player->time() >= m_player->rangeLast())
            m_player->seek(m_spanStart);
        m_player->setPlaying(on);
    });
    connect(m_player, &ReplayPlayer::playingChanged, this, [this](bool on) {
        const QSignalBlocker quiet(재생);
        재생->setChecked(on);
        재생->setText(on ? QStringLiteral("일시정지") : QStringLiteral("재생"));
    });
    // The operator's moves only (dragging, clicks, keys); the replay's own steps are not echoed.
    connect(재생위치, &QSlider::actionTriggered, this,
            [this] { m_player->seek(m_spanStart + qint64(재생위치->sliderPosition()) * 1000); });
    connect(재생범위, &QComboBox::currentIndexChanged, this, &ReplayBar::spanRange);
    connect(재생속도, &QComboBox::currentIndexChanged, this,
            [this] { m_player->setSpeed(재생속도->currentData().toInt()); });
    connect(실시간, &QPushButton::clicked, m_player, &ReplayPlayer::stop);
    connect(m_player, &ReplayPlayer::rangeKnown, this, [this] { spanRange(); });
    connect(m_player, &ReplayPlayer::timeChanged, this, &ReplayBar::showTime);
    connect(m_player, &ReplayPlayer::started, this, [this] {
        재생범위->setCurrentIndex(0);
        재생시각->setText(QStringLiteral("…"));
        show();
    });
    connect(m_player, &ReplayPlayer::ended, this, &QWidget::hide);
    hide();
}

void ReplayBar::spanRange()
{
    const qint64 last = m_player->rangeLast();
    const bool whole = 재생범위->currentIndex() == 1;
    m_spanStart = whole ? m_player->rangeFirst() : qMax(m_player->rangeFirst(), last - ReplayPlayer::kDefaultSpanMs);
    {
        const QSignalBlocker quiet(재생위치);
        재생위치->setRange(0, int(qMin<qint64>((last - m_spanStart) / 1000, std::numeric_limits<int>::max())));
        재생위치->setPageStep(qMax(1, 재생위치->maximum() / 20));
    }
    if (m_player->time() < m_spanStart)
        m_player->seek(m_spanStart);
    else
        showTime(m_player->time());
}

void ReplayBar::showTime(qint64 t)
{
    재생시각->setText(MomentText(t));
    const QSignalBlocker quiet(재생위치);
    재생위치->setValue(int((t - m_spanStart) / 1000));
}

QString ReplayBar::MomentText(qint64 t)
{
    return QDateTime::fromMSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
