#pragma once
// The staff list 직원목록 as a table model: seven text columns (StaffColumns.h), a blank first
// row that stays when the list is empty, new members appended at the end, and a phone → row
// index kept up to date with every change, so finding a member never scans the list.
//
// Cell changes reach views at most once per frame (a views' repaint per received line would
// cost more than the line itself); row insertions and removals reach them at once.
//
// An eighth column tells how long ago each member last reported; once a second the ages are
// refreshed and each member is judged fresh, stale or lost (stale rows read grey, lost ones
// red). Ages run on a monotonic clock, so a change of the system time moves none of them.

#include "staff/StaffAge.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>

class StaffListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 8;
    static constexpr int kTextColumns = 7;   // the written ones; the age column is computed
    // Milliseconds on a clock that only runs forward.
    using Clock = std::function<qint64()>;

    // frameMs: how long cell changes gather before views hear of them; 0 tells them at once.
    explicit StaffListModel(int frameMs = 40, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The text of a cell; empty outside the list.
    QString text(int row, int column) const;
    // Writes a cell (nothing outside the list); a phone cell moves the row in the index.
    void setText(int row, int column, const QString& text);
    // Appends a row of blank cells.
    void appendRow();
    // Blanks every cell; the rows stay.
    void clearContents();
    // Grows the list with blank rows or cuts rows off its end; never below one row.
    void setRowCount(int rows);
    // The first row whose phone cell equals phone exactly, or -1.
    int find(const QString& phone) const;
    // How many different phones the list holds (blank rows not counted).
    int memberCount() const;
    // Blanks every cell of the row, then removes the row unless it is the only one.
    void ClearGridRow(int row);
    // The count shown beside the list: "0 명" while the first row has no name, else the rows.
    QString countText() const;

    // Tells views now of the cell changes gathered for the next frame.
    void flushChanges();

    // --- Report ages.
    void setClock(Clock clock);
    void setFreshnessLimits(const FreshnessLimits& limits);
    // The member of the row reported now: the row is fresh again and its age starts over.
    void markReported(int row);
    // Milliseconds since the row's last report; -1 for a row never reported.
    qint64 reportAge(int row) const;
    Freshness freshness(int row) const;
    // Judges every row by its age and tells views of the new ages; runs once a second.
    void refreshAges();

signals:
    // A listed member turned fresh, stale or lost (not sent for a member joining fresh).
    void freshnessChanged(const QString& phone, Freshness state);
    // The member of the row reported (after its cells were written).
    void reported(int row);

private:
    struct Row {
        std::array<QString, kTextColumns> cells;
        qint64 reportedAt = -1;   // on the clock; -1: never
        Freshness state = Freshness::Fresh;
        QString& operator[](int column) { return cells[size_t(column)]; }
        const QString& operator[](int column) const { return cells[size_t(column)]; }
    };
    void setFreshness(int row, Freshness state);
    void indexRow(int row);
    void unindex(const QString& phone, int row);
    void markChanged(int row);
    void forgetChangesFrom(int row);

    QList<Row> m_rows;
    QHash<QString, int> m_phoneRows;  // the first row of each phone
    QTimer m_frame;
    QTimer m_ageTick;
    Clock m_clock;
    FreshnessLimits m_limits;
    int m_changedFirst = -1;
    int m_changedLast = -1;
};
