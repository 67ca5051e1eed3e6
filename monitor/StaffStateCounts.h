#pragma once
// The line above the staff list that counts the members in each state:
// "이동 12 · 정지 3 · 매장 4 · 지연 2 · 끊김 1". Each count is a button: a click shows only the
// members in that state, a second click on the same count shows them all again.

#include "staff/StaffListModel.h"

#include <QWidget>

#include <array>
#include <optional>

class QToolButton;

class StaffStateCounts : public QWidget {
    Q_OBJECT
public:
    explicit StaffStateCounts(QWidget* parent = nullptr);

    void showCounts(const StaffListModel::Counts& counts);
    // The state whose count is pressed, if any.
    std::optional<StaffState> chosen() const { return m_chosen; }
    // Releases the pressed count (the list shows every state again).
    void clearChoice();
    QToolButton* button(StaffState state) const { return m_buttons[size_t(state)]; }

signals:
    void chosenChanged(std::optional<StaffState> state);

private:
    void clicked(StaffState state);

    std::array<QToolButton*, kStaffStates> m_buttons{};
    std::optional<StaffState> m_chosen;
};
