#include "monitor/StaffStateCounts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

// The line's order: what a dispatcher reads first is who is on the road.
constexpr std::array<StaffState, kStaffStates> kOrder = {StaffState::Moving, StaffState::Stopped,
                                                         StaffState::AtStore, StaffState::Stale, StaffState::Lost};

} // namespace

StaffStateCounts::StaffStateCounts(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("상태수"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(0);
    // Tight buttons: the line must fit the list's default width with counts in the hundreds.
    setStyleSheet(QStringLiteral("QToolButton { padding: 0px 1px; }"));
    for (size_t i = 0; i < kOrder.size(); ++i) {
        const StaffState state = kOrder[i];
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("·"), this);
            dot->setContentsMargins(1, 0, 1, 0);
            row->addWidget(dot);
        }
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("상태수") + StaffStateWord(state));
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setToolTip(StaffStateWord(state) + QStringLiteral(" 상태인 직원만 봅니다 (다시 누르면 모두)."));
        connect(b, &QToolButton::clicked, this, [this, state] { clicked(state); });
        m_buttons[size_t(state)] = b;
        row->addWidget(b);
    }
    row->addStretch(1);
    showCounts({});
}

void StaffStateCounts::showCounts(const StaffListModel::Counts& counts)
{
    for (const StaffState state : kOrder)
        m_buttons[size_t(state)]->setText(StaffStateWord(state) + u' ' + QString::number(counts[size_t(state)]));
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
    for (QToolButton* b : m_buttons)
        b->setChecked(false);
    Q_EMIT chosenChanged(m_chosen);
}
