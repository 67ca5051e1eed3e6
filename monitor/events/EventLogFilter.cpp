/*
 * Lets a source row through when it passes both the kind and the handled test, read from column 0
 * through the model's roles. Each setter ignores an unchanged value and otherwise has the rows
 * filtered again.
 */
#include "monitor/events/EventLogFilter.h"

#include "monitor/events/EventLogModel.h"

EventLogFilter::EventLogFilter(QObject* parent) : QSortFilterProxyModel(parent)
{
}

void EventLogFilter::setKind(const QString& kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    invalidateRowsFilter();
}

void EventLogFilter::setUnhandledOnly(bool on)
{
    if (on == m_unhandledOnly)
        return;
    m_unhandledOnly = on;
    invalidateRowsFilter();
}

bool EventLogFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (!m_kind.isEmpty() && index.data(EventLogModel::KindRole).toString() != m_kind)
        return false;
    return !m_unhandledOnly || !index.data(EventLogModel::HandledRole).toBool();
}
