/*
 * Maps key text to row number for a table widget. Model signals only raise a flag, so a burst of
 * changes costs a single rebuild, paid by the next find, which also compares its hit with the grid
 * before returning it.
 */
#include "link/StaffRowIndex.h"

#include <QAbstractItemModel>
#include <QTableWidget>

StaffRowIndex::StaffRowIndex(QTableWidget* grid, int keyColumn, QObject* parent)
    : QObject(parent)
    , m_grid(grid)
    , m_column(keyColumn)
{
    watch();
}

void StaffRowIndex::watch()
{
    if (!m_grid)
        return;
    QAbstractItemModel* model = m_grid->model();
    const auto stale = [this] { m_stale = true; };
    connect(model, &QAbstractItemModel::rowsInserted, this, stale);
    connect(model, &QAbstractItemModel::rowsRemoved, this, stale);
    connect(model, &QAbstractItemModel::rowsMoved, this, stale);
    connect(model, &QAbstractItemModel::layoutChanged, this, stale);
    connect(model, &QAbstractItemModel::modelReset, this, stale);
    // An invalid topLeft is taken as a change to everything. With key column 1, a change over
    // columns 0 to 2 marks the index stale; one in column 3 alone does not.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                if (!topLeft.isValid() || (topLeft.column() <= m_column && m_column <= bottomRight.column()))
                    m_stale = true;
            });
}

QString StaffRowIndex::keyAt(int row) const
{
    // A cell that was never given an item reads as empty text, the same key as a blank cell.
    const QTableWidgetItem* item = m_grid->item(row, m_column);
    return item ? item->text() : QString();
}

void StaffRowIndex::rebuild()
{
    m_rows.clear();
    const int rows = m_grid->rowCount();
    m_rows.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        QString key = keyAt(row);
        if (!m_rows.contains(key))  // the first row of a key wins
            m_rows.insert(std::move(key), row);
    }
    m_stale = false;
}

int StaffRowIndex::find(const QString& key)
{
    // The QPointer becomes null when the grid is destroyed, so a later look-up answers -1.
    if (!m_grid)
        return -1;
    if (m_stale)
        rebuild();
    auto it = m_rows.constFind(key);
    if (it != m_rows.constEnd() && (it.value() >= m_grid->rowCount() || keyAt(it.value()) != key)) {
        // Changed behind the model's back (signals blocked): start over.
        rebuild();
        it = m_rows.constFind(key);
    }
    return it == m_rows.constEnd() ? -1 : it.value();
}
