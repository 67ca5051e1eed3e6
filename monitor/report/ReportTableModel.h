#pragma once
// The report's members, one row each in the report's order, and the totals row "합계" after
// them. Each cell has a sort key (SortRole) that sorts numbers as numbers and times as times;
// TotalsLastProxy keeps the totals at the bottom whichever way the view sorts.

#include "report/ReportTypes.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSortFilterProxyModel>
#include <QStringList>

class ReportTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        MemberColumn,
        RoundsColumn,
        AverageRoundColumn,
        OutColumn,
        AtDoorColumn,
        BackColumn,
        DistanceColumn,
        KmPerRoundColumn,
        MovingColumn,
        StandingColumn,
        AtStoreColumn,
        QuietColumn,
        FirstColumn,
        LastColumn,
        TopSpeedColumn,
        OverspeedsColumn,
        ColumnCount
    };
    static constexpr int SortRole = Qt::UserRole;
    static constexpr int TotalsRole = Qt::UserRole + 1;  // true on the totals row
    static constexpr int PhoneRole = Qt::UserRole + 2;

    explicit ReportTableModel(QObject* parent = nullptr);

    // withDate: the first and last report carry their date (a report over several days);
    // with the period before, each compared figure says how it changed ("12 ▲3").
    void setReport(const QList<MemberSummary>& members, const MemberSummary& totals, bool withDate,
                   const std::optional<ReportComparison>& previous = std::nullopt);
    void clear();

    // The members' rows, the totals' not counted.
    int memberCount() const { return int(m_members.size()); }
    bool isTotals(int row) const { return row == memberCount(); }
    const MemberSummary& member(int row) const { return isTotals(row) ? m_totals : m_members.at(row); }
    // The row of a member by phone; -1 when not in the report.
    int rowOf(const QString& phone) const;
    // The name as the list shows it; the phone for a member the history knows no name of.
    static QString shownName(const MemberSummary& member);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString text(int row, int column) const;
    static QVariant sortKey(const MemberSummary& m, int column);

    QList<MemberSummary> m_members;
    MemberSummary m_totals;
    QList<QStringList> m_cells;  // each row's texts as the report writes them, the totals' last
    bool m_hasReport = false;
};

// Sorts by ReportTableModel::SortRole with the totals row last in either order.
class TotalsLastProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit TotalsLastProxy(QObject* parent = nullptr);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};
