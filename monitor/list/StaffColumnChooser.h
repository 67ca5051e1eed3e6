#pragma once
// Which columns of the staff list show: a right-click on the list's header lists the
// columns the operator may show or hide, each ticked while shown; the choice is kept in the
// settings file (ridewatch.ini, section STAFFCOLUMNS), so the list looks the same after a
// restart. The last shown column cannot be hidden.

#include <QList>
#include <QObject>
#include <QString>

class QMenu;
class QTableView;

class StaffColumnChooser : public QObject {
    Q_OBJECT
public:
    explicit StaffColumnChooser(QTableView* table, QObject* parent = nullptr);

    // The columns the operator may show or hide, in the menu's order.
    static QList<int> choosable();
    // The columns shown before the operator chooses: name, state, age, speed, rounds.
    static QList<int> shownAtFirst();

    // Shows the columns the settings file at iniPath keeps (shownAtFirst() when none), and
    // keeps each change there.
    void restore(const QString& iniPath);
    // Shows or hides a choosable column (the last shown one stays) and keeps the choice.
    void setShown(int column, bool shown);
    QList<int> shown() const;
    // The header's menu, as a right-click opens it.
    QMenu* buildMenu(QWidget* parent);

Q_SIGNALS:
    // The operator showed or hid a column.
    void shownChanged();

private:
    void apply(const QList<int>& shown);
    void save() const;

    QTableView* m_table;
    QString m_iniPath;
};
