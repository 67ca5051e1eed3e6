/*
 * Lets a row through only when it passes both the chosen state and the search text. Each setter
 * stores its criterion and refilters only when the value really changed; filterAcceptsRow then
 * tests the state first and the text second.
 */
#include "monitor/list/StaffFilterModel.h"

#include "staff/StaffColumns.h"
#include "staff/StaffListModel.h"

namespace {

// The digits of text when it holds nothing but digits, dashes and spaces.
QString phoneDigits(const QString& text)
{
    // "010-12 34" gives "0101234", while "kim 12" gives an empty string at its first letter, so
    // digits mixed into a name are not searched on their own.
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit())
            digits.append(c);
        else if (c != u'-' && c != u' ')
            return {};
    }
    return digits;
}

} // namespace

StaffFilterModel::StaffFilterModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    // A member renamed while the search is on is judged again.
    setDynamicSortFilter(true);
    setSortRole(Qt::UserRole);
}

void StaffFilterModel::setStateFilter(std::optional<StaffState> state)
{
    if (state == m_state)
        return;
    m_state = state;
    invalidateRowsFilter();
}

void StaffFilterModel::setSearchText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == m_text)
        return;
    m_text = trimmed;
    m_digits = phoneDigits(trimmed);
    invalidateRowsFilter();
}

bool StaffFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* source = sourceModel();
    if (m_state) {
        const QModelIndex phoneCell = source->index(sourceRow, StaffColumn::Phone, sourceParent);
        // A row without a phone holds no member, so any state filter drops it before its state is
        // read.
        if (phoneCell.data().toString().isEmpty())
            return false;
        // The moving count holds those riding too fast as well.
        const auto state = StaffState(phoneCell.data(StaffListModel::StaffStateRole).toInt());
        const bool moving = *m_state == StaffState::Moving && state == StaffState::Overspeed;
        if (state != *m_state && !moving)
            return false;
    }
    if (m_text.isEmpty())
        return true;
    const QString name = source->index(sourceRow, StaffColumn::Name, sourceParent).data().toString();
    const QString phone = source->index(sourceRow, StaffColumn::Phone, sourceParent).data().toString();
    if (name.contains(m_text, Qt::CaseInsensitive) || phone.contains(m_text, Qt::CaseInsensitive))
        return true;
    // "010-1234" is not part of "01012345678", but its digits "0101234" are. The empty check is
    // needed because contains() is true for an empty string.
    return !m_digits.isEmpty() && phone.contains(m_digits);
}
