#pragma once
// The tools above the staff list: the search box, the follow toggle and the state counts,
// with the filtered view of the list they make and their keys (Ctrl+F, Ctrl+Shift+F, Esc, ↓
// from the search box into the list). The window places the search row and the counts line
// and hands over the table that shows the list.

#include <QObject>

#include <functional>

class QHBoxLayout;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QTableView;
class QWidget;
class StaffColumnChooser;
class StaffFilterModel;
class StaffFollow;
class StaffListModel;
class StaffStateCounts;

class StaffListTools : public QObject {
    Q_OBJECT
public:
    // centreOn: the map centres on the member of a list row (each report while followed).
    // panel: the staff panel the controls are made in.
    StaffListTools(StaffListModel* list, std::function<void(int row)> centreOn, QWidget* panel,
                   QObject* parent = nullptr);

    // The search box and the follow toggle, in one row; the window may add buttons after them.
    QHBoxLayout* searchRow() const { return m_searchRow; }
    // The table shows the filtered list; the member chosen in it is the one followed.
    void showIn(QTableView* table);
    // The header's right-click shows and hides the table's columns, kept in the settings file
    // at iniPath.
    void chooseColumns(QTableView* table, const QString& iniPath);
    // The window-wide keys, on the window that shows the list.
    void installKeys(QWidget* window);

    // The row of the list a (filtered) index of the table shows; -1 for none.
    int listRow(const QModelIndex& index) const;
    // The list row of the table's current row; -1 without one.
    int chosenRow() const;

    // The search box's text changed: the list shows the members matching it.
    void 직원검색Change(const QString& text);
    // The follow toggle: on follows the member of the chosen row (and stays off without one).
    void 따라가기Click(bool on);
    // Esc: clears the search and the chosen state count, so the list shows every member.
    void clearStaffFilters();

    QLineEdit* 직원검색 = nullptr;      // search by name or phone; Esc clears it
    QPushButton* 따라가기 = nullptr;    // follow the chosen member on the map
    StaffStateCounts* staffCounts = nullptr;  // the counts line; a click filters the list
    StaffFilterModel* staffFilter = nullptr;
    StaffFollow* staffFollow = nullptr;
    StaffColumnChooser* columnChooser = nullptr;  // made by chooseColumns

private:
    StaffListModel* m_list;
    QHBoxLayout* m_searchRow = nullptr;
    QTableView* m_table = nullptr;
};
