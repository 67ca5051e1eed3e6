#pragma once
// The first row of each phone in the staff list, kept up to date as rows are written, added
// and removed, so that finding a member never scans the list. Rows are only asked for their
// phone (phoneAt) when a phone written twice into the list moves from one row to another.

#include <QHash>
#include <QString>

#include <functional>

class PhoneRows {
public:
    // The phone of a row of the list, and how many rows it has.
    using PhoneAt = std::function<const QString&(int row)>;

    PhoneRows(PhoneAt phoneAt, std::function<int()> rows);

    // The first row with this phone, or -1.
    int find(const QString& phone) const { return m_rows.value(phone, -1); }
    // Different phones listed (blank rows not counted).
    int members() const { return int(m_rows.size()) - (m_rows.contains(QString()) ? 1 : 0); }

    // Every row blank, the first one indexed.
    void reset();
    // The row now holds its phone (from phoneAt), having held old.
    void rewritten(int row, const QString& old);
    // A row was added (it holds its phone).
    void added(int row);
    // The row holding phone is gone from the end of the list.
    void removedLast(int row, const QString& phone);
    // The row is gone from the middle: every row after it moved up by one.
    void removed(int row);

private:
    void index(int row);
    void unindex(const QString& phone, int row);

    PhoneAt m_phoneAt;
    std::function<int()> m_count;
    QHash<QString, int> m_rows;
};
