#pragma once
// The event log's rows, newest first: what happened to a member or the link, with its time,
// member and text. Holds at most a bounded number of rows; the oldest go first.

#include "staff/StaffEvent.h"

#include <QAbstractTableModel>
#include <QList>

class EventLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TimeColumn, KindColumn, MemberColumn, TextColumn, ColumnCount };
    // The row's kind as stored ("lost"), for filtering.
    static constexpr int KindRole = Qt::UserRole + 1;
    static constexpr int kDefaultMaxRows = 5000;

    explicit EventLogModel(QObject* parent = nullptr, int maxRows = kDefaultMaxRows);

    // The operator's word for a kind ("끊김" for lost); the kind itself when unknown.
    static QString kindLabel(const QString& kind);
    // Every kind in the order the filter lists them.
    static QStringList kinds();
    // The time as the log shows it: "HH:mm:ss" today, with the date before it otherwise.
    static QString timeText(qint64 t, const QDateTime& now);
    // "name (phone)", or whichever of them is known.
    static QString memberText(const StaffEvent& event);

    // Adds an event in its place by time (usually the top).
    void add(const StaffEvent& event);
    // Adds events that arrived together, in their order of arrival: the views hear of one
    // insertion at the top instead of one per event when they are the newest, as they are
    // when ten thousand members join at once.
    void add(QList<StaffEvent> events);
    // Replaces the rows with these (any order), keeping the newest.
    void reset(QList<StaffEvent> events);
    const StaffEvent& event(int row) const { return m_rows.at(row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void trim();

    QList<StaffEvent> m_rows;  // newest first
    int m_maxRows;
};
