#include "staff/PhoneRows.h"

#include <utility>

PhoneRows::PhoneRows(PhoneAt phoneAt, std::function<int()> rows)
    : m_phoneAt(std::move(phoneAt)), m_count(std::move(rows))
{
    reset();
}

void PhoneRows::reset()
{
    m_rows.clear();
    m_rows.insert(QString(), 0);
}

void PhoneRows::rewritten(int row, const QString& old)
{
    unindex(old, row);
    index(row);
}

void PhoneRows::added(int row)
{
    index(row);
}

void PhoneRows::removedLast(int row, const QString& phone)
{
    unindex(phone, row);
}

void PhoneRows::removed(int row)
{
    // Every row after the removed one moves up by one; so does its place in the index.
    auto blank = m_rows.find(QString());
    if (blank != m_rows.end() && blank.value() == row)
        m_rows.erase(blank);
    const int count = m_count();
    for (int r = row; r < count; ++r) {
        const QString& key = m_phoneAt(r);
        auto it = m_rows.find(key);
        if (it == m_rows.end())
            m_rows.insert(key, r);  // the removed row's phone, found again further down
        else if (it.value() == r + 1)
            it.value() = r;
    }
}

void PhoneRows::index(int row)
{
    const QString& phone = m_phoneAt(row);
    auto it = m_rows.find(phone);
    if (it == m_rows.end())
        m_rows.insert(phone, row);
    else if (it.value() > row)
        it.value() = row;
}

void PhoneRows::unindex(const QString& phone, int row)
{
    auto it = m_rows.find(phone);
    if (it == m_rows.end() || it.value() != row)
        return;
    // The row was the first of its phone: the next row with that phone (if any) takes over.
    // Only a phone written twice into the list makes this scan find anything.
    const int count = m_count();
    for (int r = row + 1; r < count; ++r) {
        if (m_phoneAt(r) == phone) {
            it.value() = r;
            return;
        }
    }
    m_rows.erase(it);
}
