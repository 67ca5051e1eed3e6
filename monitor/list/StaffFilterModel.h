#pragma once
// What the staff list shows while the operator searches: the members whose name or phone
// contains the search text (letters in either case; a phone typed with dashes or spaces
// matches too). An empty search shows the whole list, its blank first row included.
// A state chosen in the counts line narrows it further to the members in that state; both
// apply at once. Sorting by a column sorts its numbers as numbers (the model's sort key).

#include "staff/StaffState.h"

#include <QSortFilterProxyModel>

#include <optional>
#include <QString>

class StaffFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit StaffFilterModel(QObject* parent = nullptr);

    void setSearchText(const QString& text);
    QString searchText() const { return m_text; }
    // Only the members in state; nullopt shows every state.
    void setStateFilter(std::optional<StaffState> state);
    std::optional<StaffState> stateFilter() const { return m_state; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_text;     // trimmed
    QString m_digits;
    std::optional<StaffState> m_state;   // the digits of m_text when it reads as a phone number, else empty
};
