#pragma once
// The staff list's grid. The panel starts as wide as its shown columns; where the operator
// makes it narrower, what falls off the right edge is the last columns: the grid is never
// scrolled sideways (no scroll bar, and choosing a cell brings only its row into view), so the
// names stay where the operator expects them. A narrowed panel simply shows less of the row;
// the chosen member's phone is in the details below.

#include <QHeaderView>
#include <QTableView>

class StaffTableView : public QTableView {
public:
    explicit StaffTableView(QWidget* parent = nullptr) : QTableView(parent)
    {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override
    {
        // The row of the first column in view, so only the vertical position moves.
        const int column = horizontalHeader()->logicalIndexAt(0);
        QTableView::scrollTo(index.siblingAtColumn(column < 0 ? index.column() : column), hint);
    }
};
