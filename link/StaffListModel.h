#pragma once
// The staff list 직원목록 as a table model: seven text columns (StaffColumns.h), a blank first
// row that stays when the list is empty, new members appended at the end, and a phone → row
// index kept up to date with every change, so finding a member never scans the list.
//
// Cell changes reach views at most once per frame (a views' repaint per received line would
// cost more than the line itself); row insertions and removals reach them at once.

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimer>

#include <array>

class StaffListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 7;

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
    // Blanks every cell of the row, then removes the row unless it is the only one.
    void ClearGridRow(int row);
    // The count shown beside the list: "0 명" while the first row has no name, else the rows.
    QString countText() const;

    // Tells views now of the cell changes gathered for the next frame.
    void flushChanges();

private:
    using Row = std::array<QString, kColumns>;
    void indexRow(int row);
    void unindex(const QString& phone, int row);
    void markChanged(int row);
    void forgetChangesFrom(int row);

    QList<Row> m_rows;
    QHash<QString, int> m_phoneRows;  // the first row of each phone
    QTimer m_frame;
    int m_changedFirst = -1;
    int m_changedLast = -1;
};
