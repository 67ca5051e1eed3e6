#pragma once
// The event log's rows, newest first: what happened to a member or the link, with its time,
// member and text, and who marked it handled. Holds at most a bounded number of rows; the
// oldest go first.

#include "staff/StaffEvent.h"

#include <QAbstractTableModel>
#include <QList>

class EventLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TimeColumn, KindColumn, MemberColumn, TextColumn, HandledColumn, ColumnCount };
    // The row's kind as stored ("lost"), for filtering.
    static constexpr int KindRole = Qt::UserRole + 1;
    // Whether the row's event is marked handled (bool), for filtering.
    static constexpr int HandledRole = Qt::UserRole + 2;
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
    // Who marked the event handled: "kim01 (DISPATCH-2)", the login ID and the computer.
    static QString handlerText(const StaffEvent& event);
    // "kim01 (DISPATCH-2) 14:05:09", the time as timeText shows it; empty while not handled.
    static QString handledText(const StaffEvent& event, const QDateTime& now);

    // Adds an event in its place by time (usually the top).
    void add(const StaffEvent& event);
    // Adds events that arrived together, in their order of arrival: the views hear of one
    // insertion per run of events that land between the same two rows, so ten thousand
    // members joining at once, or a day read back from the history around a few live rows,
    // are a few insertions, not one per event.
    void add(QList<StaffEvent> events);
    // Replaces the rows with these (any order), keeping the newest.
    void reset(QList<StaffEvent> events);
    const StaffEvent& event(int row) const { return m_rows.at(row); }
    // The row of the event named by e's time, kind and member; -1 when the log holds none.
    int rowOf(const StaffEvent& e) const;
    // Takes the row of the event named by e out of the log; false when there is none.
    bool remove(const StaffEvent& e);
    // Puts by in the place of the event named by shown: in the same row when its time keeps
    // the order (the views keep their choice of it), else in its own place. False when the
    // log holds no such event.
    bool replace(const StaffEvent& shown, const StaffEvent& by);
    // Marks the event named by (t, kind, phone) handled by the login ID by on the computer
    // host at the time at. False when the log holds no such event or it is handled already:
    // the first mark stays.
    bool setHandled(qint64 t, const QString& kind, const QString& phone, const QString& by, const QString& host,
                    qint64 at);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void trim();

    QList<StaffEvent> m_rows;  // newest first
    int m_maxRows;
};
