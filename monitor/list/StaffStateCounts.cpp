#include "monitor/list/StaffStateCounts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A count's button is as wide as its text and a few pixels: a style's tool button asks for
// about 16 px around its text, which would not leave five counts room in the list's width.
constexpr int kButtonMargin = 6;

// The line's order: what a dispatcher reads first is who is on the road.
constexpr std::array<StaffState, 5> kOrder = {StaffState::Moving, StaffState::Stopped, StaffState::AtStore,
                                              StaffState::Stale, StaffState::Lost};

} // namespace

StaffStateCounts::StaffStateCounts(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("상태수"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 0, 2, 0);
    column->setSpacing(0);
    for (QHBoxLayout*& line : m_lines) {
        line = new QHBoxLayout;
        line->setSpacing(0);
        column->addLayout(line);
    }
    for (size_t i = 0; i < kOrder.size(); ++i) {
        const StaffState state = kOrder[i];
        if (i > 0)
            m_dots[i - 1] = new QLabel(QStringLiteral("·"), this);
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("상태수") + StaffStateWord(state));
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setToolTip(StaffStateWord(state) + QStringLiteral(" 상태인 직원만 봅니다 (다시 누르면 모두)."));
        connect(b, &QToolButton::clicked, this, [this, state] { clicked(state); });
        m_buttons[size_t(state)] = b;
    }
    showCounts({});
    m_twoLines = true;  // so that arrange() lays out the single line the first time
    arrange();
}

void StaffStateCounts::showCounts(const StaffListModel::Counts& counts)
{
    for (const StaffState state : kOrder) {
        QToolButton* b = m_buttons[size_t(state)];
        int count = counts[size_t(state)];
        if (state == StaffState::Moving)
            count += counts[size_t(StaffState::Overspeed)];
        b->setText(StaffStateWord(state) + u' ' + QString::number(count));
        b->setFixedWidth(b->fontMetrics().horizontalAdvance(b->text()) + kButtonMargin);
    }
    arrange();
}

void StaffStateCounts::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void StaffStateCounts::arrange()
{
    // The second line starts at the stale count: what is on the road stays together above.
    constexpr size_t kSecondLineFrom = 3;
    int oneLine = contentsMargins().left() + contentsMargins().right();
    for (size_t i = 0; i < kOrder.size(); ++i)
        oneLine += m_buttons[size_t(kOrder[i])]->maximumWidth() + (i > 0 ? m_dots[i - 1]->sizeHint().width() : 0);
    const bool twoLines = oneLine > width();
    if (twoLines == m_twoLines)
        return;
    m_twoLines = twoLines;
    for (QHBoxLayout* line : m_lines)
        while (QLayoutItem* item = line->takeAt(0))
            delete item;  // the layout item only; the widget stays
    for (size_t i = 0; i < kOrder.size(); ++i) {
        QHBoxLayout* line = m_lines[twoLines && i >= kSecondLineFrom ? 1 : 0];
        if (i > 0) {
            QLabel* dot = m_dots[i - 1];
            const bool starts = twoLines && i == kSecondLineFrom;
            dot->setVisible(!starts);
            if (!starts)
                line->addWidget(dot);
        }
        line->addWidget(m_buttons[size_t(kOrder[i])]);
    }
    for (QHBoxLayout* line : m_lines)
        line->addStretch(1);
}

void StaffStateCounts::clicked(StaffState state)
{
    m_chosen = m_chosen == state ? std::nullopt : std::optional<StaffState>(state);
    for (const StaffState s : kOrder)
        m_buttons[size_t(s)]->setChecked(m_chosen == s);
    Q_EMIT chosenChanged(m_chosen);
}

void StaffStateCounts::clearChoice()
{
    if (!m_chosen)
        return;
    m_chosen.reset();
    for (const StaffState s : kOrder)
        m_buttons[size_t(s)]->setChecked(false);
    Q_EMIT chosenChanged(m_chosen);
}
