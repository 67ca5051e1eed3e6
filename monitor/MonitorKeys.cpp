// The keyboard of the main window: every action of the staff list and the top bar can be
// reached without the mouse, through window-wide shortcuts that call the same handlers as
// the buttons and the list.
#include "monitor/MonitorView.h"

#include "monitor/list/StaffFilterModel.h"
#include "monitor/list/StaffStateCounts.h"

#include <QHeaderView>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>

namespace {

QShortcut* windowKey(const QKeySequence& keys, QWidget* owner)
{
    auto* shortcut = new QShortcut(keys, owner);
    shortcut->setContext(Qt::WindowShortcut);
    return shortcut;
}

} // namespace

void MonitorView::installKeys()
{
    // Ctrl+F: to the search box, its text selected so typing replaces it.
    connect(windowKey(QKeySequence(Qt::CTRL | Qt::Key_F), this), &QShortcut::activated, this, [this] {
        직원검색->setFocus(Qt::ShortcutFocusReason);
        직원검색->selectAll();
    });
    // Ctrl+Shift+F: 따라가기 on or off, as its click.
    connect(windowKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), this), &QShortcut::activated, 따라가기,
            &QPushButton::click);
    // Alt+1 … Alt+5: the position buttons (saving instead while 위치선택 is armed, as a click).
    const QList<QPushButton*> positions = {위치1, 위치2, 위치3, 위치4, 위치5};
    for (int i = 0; i < positions.size(); ++i)
        connect(windowKey(QKeySequence(Qt::ALT | (Qt::Key_1 + i)), this), &QShortcut::activated, positions.at(i),
                &QPushButton::click);
    // Esc: the whole list again.
    connect(windowKey(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &MonitorView::clearStaffFilters);
    // Enter in the list: the map centres on the member, as a double-click. Only in the list:
    // Enter elsewhere belongs to its box (the centre boxes, the search box).
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), 직원목록);
        enter->setContext(Qt::WidgetShortcut);
        connect(enter, &QShortcut::activated, this, [this] {
            const QModelIndex current = 직원목록->currentIndex();
            if (current.isValid())
                직원목록DblClickCell(staffRowOf(current), current.column());
        });
    }
    // ↑/↓ in the list move its current row; the details follow through currentRowChanged
    // (connectHandlers), the same path as a click.
    // ↓ in the search box: into the list, at its first shown row when none is chosen, so that
    // Ctrl+F, a few letters, ↓ and Enter centre on a member. Tab from the search box also goes
    // to the list, before the buttons beside the box.
    auto* down = new QShortcut(QKeySequence(Qt::Key_Down), 직원검색);
    down->setContext(Qt::WidgetShortcut);
    connect(down, &QShortcut::activated, this, [this] {
        직원목록->setFocus(Qt::ShortcutFocusReason);
        if (!직원목록->currentIndex().isValid() && 직원목록->model()->rowCount() > 0)
            직원목록->setCurrentIndex(
                직원목록->model()->index(0, 직원목록->horizontalHeader()->logicalIndex(0)));
    });
    setTabOrder(직원검색, 직원목록);
}

void MonitorView::clearStaffFilters()
{
    // Esc stands for "the whole list": the search and the chosen state count both go.
    직원검색->clear();
    staffCounts->clearChoice();
}
