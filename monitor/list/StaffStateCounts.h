#pragma once
// The line above the staff list that counts the members in each state:
// "이동 12 · 정지 3 · 매장 4 · 지연 2 · 끊김 1". Each count is a button: a click shows only the
// members in that state, a second click on the same count shows them all again. When the
// line does not fit the list's width (counts in the thousands), the stale and lost counts go
// to a second line instead of any count being cut.

#include "staff/StaffListModel.h"

#include <QWidget>

#include <array>
#include <optional>

class QHBoxLayout;
class QLabel;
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
    // The count's button; overspeed has none (its members count as moving).
    QToolButton* button(StaffState state) const { return m_buttons[size_t(state)]; }
    // Whether the counts take two lines.
    bool twoLines() const { return m_twoLines; }

protected:
    void resizeEvent(QResizeEvent* event) override;

signals:
    void chosenChanged(std::optional<StaffState> state);

private:
    void clicked(StaffState state);
    // One line when every count fits in it, else two.
    void arrange();

    // Five counts: a member riding too fast is on the road, counted (and filtered) as moving.
    static constexpr size_t kCounts = 5;
    std::array<QToolButton*, kStaffStates> m_buttons{};  // none for overspeed
    std::array<QLabel*, kCounts - 1> m_dots{};  // m_dots[i] stands before the (i+1)th count
    QHBoxLayout* m_lines[2] = {};
    bool m_twoLines = false;
    std::optional<StaffState> m_chosen;
};
