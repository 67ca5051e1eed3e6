#pragma once
// The event log's grid, a list of rows to choose from with the keys: Home and End choose the
// newest and the oldest event (a plain grid's Home and End only go to the first and last
// cell of the row), and a move key that leaves the focus frame where it stands (put on the top
// row as the log got the focus, nobody's choice yet) chooses that row, so that Ctrl+E, Home
// and Space mark the newest event.

#include <QKeyEvent>
#include <QTableView>

class EventLogTable : public QTableView {
public:
    explicit EventLogTable(QWidget* parent = nullptr) : QTableView(parent) {}

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        if (action == MoveHome || action == MoveEnd)
            modifiers |= Qt::ControlModifier;
        return QTableView::moveCursor(action, modifiers);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        QTableView::keyPressEvent(event);
        switch (event->key()) {
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: break;
        default: return;
        }
        const QModelIndex current = currentIndex();
        if (current.isValid() && !selectionModel()->isRowSelected(current.row(), current.parent()))
            selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
};
