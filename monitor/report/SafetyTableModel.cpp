/*
 * Feeds a report's safety items to a table view. setReport() copies the items and makes their
 * texts up front, so data() merely looks them up when a view paints. Both lists change inside a
 * model reset, which makes attached views drop their old indexes.
 */
#include "monitor/report/SafetyTableModel.h"

#include "report/PeriodTexts.h"

#include <QColor>

SafetyTableModel::SafetyTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void SafetyTableModel::setReport(const Report& report)
{
    beginResetModel();
    m_items = report.safety;
    m_cells.clear();
    // One row of texts per item, in the same order: data() uses one row number for both lists.
    for (const SafetyItem& item : std::as_const(m_items))
        m_cells.append(SafetyCells(item, report.range));
    endResetModel();
}

void SafetyTableModel::clear()
{
    beginResetModel();
    m_items.clear();
    m_cells.clear();
    endResetModel();
}

int SafetyTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, which has no child rows.
    return parent.isValid() ? 0 : int(m_items.size());
}

int SafetyTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(SafetyColumn::Count);
}

QVariant SafetyTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const SafetyItem& item = m_items.at(index.row());
    const SafetyColumn column = SafetyColumn(index.column());
    switch (role) {
    // value() yields an empty string if the column has no text; at() needs the row check above.
    case Qt::DisplayRole: return m_cells.at(index.row()).value(index.column());
    case Qt::ToolTipRole:
        return item.kind == SafetyItem::Kind::Overspeed ? QStringLiteral("두 번 누르면 과속한 길을 지도에 그립니다")
                                                        : QStringLiteral("두 번 누르면 정차한 곳을 지도에 보여 줍니다");
    case Qt::ForegroundRole:
        if (column == SafetyColumn::Kind && item.kind == SafetyItem::Kind::Overspeed)
            return QColor(0xb0, 0x00, 0x20);
        // An empty variant leaves the view's default text colour.
        return {};
    case Qt::TextAlignmentRole:
        return column == SafetyColumn::Duration || column == SafetyColumn::TopSpeed
            ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
            : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant SafetyTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < int(SafetyColumn::Count))
        return SafetyHeaders().at(section);
    return {};
}
