#pragma once
// What the staff list shows while the operator searches: the members whose name or phone
// contains the search text (letters in either case; a phone typed with dashes or spaces
// matches too). An empty search shows the whole list, its blank first row included.

#include <QSortFilterProxyModel>
#include <QString>

class StaffFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit StaffFilterModel(QObject* parent = nullptr);

    void setSearchText(const QString& text);
    QString searchText() const { return m_text; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_text;     // trimmed
    QString m_digits;   // the digits of m_text when it reads as a phone number, else empty
};
