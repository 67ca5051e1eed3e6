#pragma once
// Finds the staff list row of a telephone number without scanning the list on every staff
// message. Any change to the list that can move or change its key cells (rows inserted,
// removed, moved or re-sorted, a key cell written, a reset) marks the index stale, and the
// next look-up rebuilds it; edits of the other columns keep it as it is.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QTableWidget;

class StaffRowIndex : public QObject {
public:
    StaffRowIndex(QTableWidget* grid, int keyColumn, QObject* parent = nullptr);

    // The table row of the first row whose key cell equals key exactly, or -1.
    int find(const QString& key);

private:
    void watch();
    void rebuild();
    QString keyAt(int row) const;

    QPointer<QTableWidget> m_grid;
    int m_column;
    QHash<QString, int> m_rows;
    bool m_stale = true;
};
