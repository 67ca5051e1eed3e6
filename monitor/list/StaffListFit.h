#pragma once
// The staff list's room. Each column the operator may show is at least as wide as its header
// (sort arrow included) and a typical cell of it need, and the list's pane starts as wide as
// the columns it shows, with room for the vertical scroll bar, so nothing shown at first is
// cut off, and grows or shrinks with the columns the operator shows or hides. Once the
// operator drags the pane's edge, that width is kept in the settings file (ridewatch.ini,
// section STAFFLIST) and the pane starts with it after a restart; the pane keeps it when the
// window grows or shrinks, and when columns are shown or hidden.

#include <QObject>
#include <QString>

class QSplitter;
class QTableView;
class QTimer;
class QWidget;

// A cell of the column as wide as most of its cells get ("23시간", "123 km/h"); empty for the
// columns no one shows.
QString TypicalStaffCell(int column);
// The width the column needs in table for its header and its typical cell.
int StaffColumnNeed(const QTableView* table, int column);
// Widens each column the operator may show to its need; none is made narrower. A hidden
// column counts as no width: fit them while they show.
void FitStaffColumns(QTableView* table);
// The width pane (holding table) needs for the columns table shows.
int StaffPaneNeed(const QTableView* table, const QWidget* pane);

class StaffPaneWidth : public QObject {
    Q_OBJECT
public:
    // splitter: its first pane is the list's; iniPath: the settings file. The width the
    // operator drags is kept there shortly after the drag, and when this goes.
    StaffPaneWidth(QSplitter* splitter, const QString& iniPath, QObject* parent = nullptr);
    ~StaffPaneWidth() override;

    // The width kept in the settings file, or fallback when none is.
    int keptWidth(int fallback) const;
    // Whether the operator has set the pane's width, now or before a restart.
    bool operatorsOwn() const { return m_width >= 0 || keptWidth(-1) >= 0; }
    // The width the operator dragged the pane to into the settings file.
    void keep();

private:
    QSplitter* m_splitter;
    QString m_iniPath;
    QTimer* m_later;
    int m_width = -1;  // as last dragged; none yet
};
