/*
 * Remembers the followed member by phone rather than by row, since rows shift as members come and
 * go. The list's signals drive it: a report recentres the map, while a removal, reset or data
 * change looks the phone up again and ends following once it is gone.
 */
#include "monitor/list/StaffFollow.h"

#include "staff/StaffColumns.h"
#include "staff/StaffListModel.h"

StaffFollow::StaffFollow(StaffListModel* list, CentreFunction centre, QObject* parent)
    : QObject(parent), m_list(list), m_centre(std::move(centre))
{
    connect(m_list, &StaffListModel::reported, this, &StaffFollow::onReported);
    // A member going off-line is blanked and removed, or only blanked when the last one.
    connect(m_list, &QAbstractItemModel::rowsRemoved, this, &StaffFollow::checkStillListed);
    connect(m_list, &QAbstractItemModel::modelReset, this, &StaffFollow::checkStillListed);
    connect(m_list, &QAbstractItemModel::dataChanged, this, &StaffFollow::checkStillListed);
}

bool StaffFollow::follow(int row)
{
    const QString phone = m_list->text(row, StaffColumn::Phone);
    m_phone = phone;
    if (phone.isEmpty())
        return false;
    m_centre(row);
    return true;
}

void StaffFollow::stop()
{
    m_phone.clear();
}

void StaffFollow::chosen(int row)
{
    if (isFollowing() && m_list->text(row, StaffColumn::Phone) != m_phone)
        end();
}

void StaffFollow::onReported(int row)
{
    if (isFollowing() && m_list->text(row, StaffColumn::Phone) == m_phone)
        m_centre(row);
}

void StaffFollow::checkStillListed()
{
    if (isFollowing() && m_list->find(m_phone) < 0)
        end();
}

void StaffFollow::end()
{
    // Cleared before the signal, so slots of ended() already see isFollowing() as false and cannot
    // end it twice.
    m_phone.clear();
    Q_EMIT ended();
}
