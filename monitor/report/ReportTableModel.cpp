/*
 * Holds the members of a report and its totals as table rows, with the texts prepared once and the
 * sort keys worked out on demand. setReport() stores the summaries and has the report's own text
 * functions write each row into m_cells; data() then answers from m_cells for display and from the
 * summaries for sorting. The totals are the row after the last member, known by its number alone,
 * and TotalsLastProxy asks for TotalsRole to hold that row at the bottom.
 */
#include "monitor/report/ReportTableModel.h"

#include "report/PeriodTexts.h"
#include "report/ReportTexts.h"

#include <QFont>

// The cells are the report's own (the PDF's and the CSV's too), column by column.
static_assert(int(ReportTableModel::ColumnCount) == int(::MemberColumn::Count));
// The two enums are cast into each other by number: text() reads the report's cells by this one,
// and headerData() and the alignment cast back. The count and four places are checked here; the
// columns between rely on both lists being kept in the same order.
static_assert(int(ReportTableModel::AverageRoundColumn) == int(::MemberColumn::AverageRound));
static_assert(int(ReportTableModel::BackColumn) == int(::MemberColumn::Back));
static_assert(int(ReportTableModel::QuietColumn) == int(::MemberColumn::Quiet));
static_assert(int(ReportTableModel::OverspeedsColumn) == int(::MemberColumn::Overspeeds));

ReportTableModel::ReportTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void ReportTableModel::setReport(const QList<MemberSummary>& members, const MemberSummary& totals, bool withDate,
                                 const std::optional<ReportComparison>& previous)
{
    beginResetModel();
    m_members = members;
    m_totals = totals;
    m_hasReport = true;
    // The report's texts put the day in a time when the range is more than one day; only
    // that matters to them, so any two days stand for "several".
    const QDate day(2000, 1, 1);
    const ReportRange range{day, withDate ? day.addDays(1) : day, {}};
    m_cells.clear();
    // ReportMemberCells() gets a report with only its range and previous filled. A cell text that
    // comes to need another field of Report needs it set here too.
    Report compared;
    compared.range = range;
    compared.previous = previous;
    for (const MemberSummary& m : std::as_const(m_members))
        m_cells.append(ReportMemberCells(compared, m));
    // Appended after the members, so m_cells has memberCount() + 1 rows and the row isTotals()
    // names finds its texts. The phone is cleared on a copy; m_totals stays as given.
    MemberSummary all = m_totals;
    all.phone.clear();
    m_cells.append(ReportMemberCells(compared, all));
    endResetModel();
}

// Dropping m_hasReport takes the totals row away as well, unlike a report without members, which
// still shows it.
void ReportTableModel::clear()
{
    beginResetModel();
    m_members.clear();
    m_totals = {};
    m_cells.clear();
    m_hasReport = false;
    endResetModel();
}

// The row is this model's own. A view over TotalsLastProxy has to map it with mapFromSource()
// first.
int ReportTableModel::rowOf(const QString& phone) const
{
    for (int row = 0; row < m_members.size(); ++row)
        if (m_members.at(row).phone == phone)
            return row;
    return -1;
}

QString ReportTableModel::shownName(const MemberSummary& member)
{
    return member.name.isEmpty() ? member.phone : member.name;
}

int ReportTableModel::rowCount(const QModelIndex& parent) const
{
    // Three members give 4 rows and a report without members gives 1, its totals. Before any
    // report there are 0, and an index has no children, as this is a table and not a tree.
    return parent.isValid() || !m_hasReport ? 0 : memberCount() + 1;
}

int ReportTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString ReportTableModel::text(int row, int column) const
{
    // A member the history knows no name of goes by phone here; the totals row is always 합계.
    if (column == MemberColumn)
        return isTotals(row) ? TotalsName() : shownName(member(row));
    return m_cells.at(row).value(column);
}

// Keys are raw numbers, so 9 sorts before 10, which their texts would not. Averages are divided
// here: a roundMs of 4,800,000 over 4 rounds gives 1,200,000. The way out, the door and the way
// back divide by splitRounds instead, so a member with 5 rounds and no split one has an average
// round but no key in those three columns.
QVariant ReportTableModel::sortKey(const MemberSummary& m, int column)
{
    // No figure (no round to average, no report) sorts after every figure.
    switch (column) {
    case MemberColumn: return shownName(m);
    case RoundsColumn: return m.rounds;
    case AverageRoundColumn: return m.rounds > 0 ? QVariant(m.roundMs / m.rounds) : QVariant();
    case OutColumn: return m.splitRounds > 0 ? QVariant(m.outMs / m.splitRounds) : QVariant();
    case AtDoorColumn: return m.splitRounds > 0 ? QVariant(m.doorMs / m.splitRounds) : QVariant();
    case BackColumn: return m.splitRounds > 0 ? QVariant(m.backMs / m.splitRounds) : QVariant();
    case DistanceColumn: return m.distanceM;
    case KmPerRoundColumn: return m.rounds > 0 ? QVariant(m.roundDistanceM / m.rounds) : QVariant();
    case MovingColumn: return m.movingMs;
    case StandingColumn: return m.standingMs;
    case AtStoreColumn: return m.atStoreMs;
    case QuietColumn: return m.quietMs;
    case FirstColumn: return m.first > 0 ? QVariant(m.first) : QVariant();
    case LastColumn: return m.last > 0 ? QVariant(m.last) : QVariant();
    case TopSpeedColumn: return m.topKmh;
    case OverspeedsColumn: return m.overspeeds;
    default: return {};
    }
}

QVariant ReportTableModel::data(const QModelIndex& index, int role) const
{
    // Without a report rowCount() is 0, so the row lookups below are never reached with empty
    // lists.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const MemberSummary& m = member(index.row());
    const bool totals = isTotals(index.row());
    switch (role) {
    case Qt::DisplayRole: return text(index.row(), index.column());
    case SortRole: return sortKey(m, index.column());
    case TotalsRole: return totals;
    case PhoneRole: return m.phone;
    // The member column shows the name in place of the phone, so the phone is offered here; the
    // totals have none to offer.
    case Qt::ToolTipRole:
        if (index.column() == MemberColumn && !totals && !m.phone.isEmpty())
            return m.phone;
        return {};
    case Qt::TextAlignmentRole:
        return IsFigureColumn(::MemberColumn(index.column())) ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                              : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::FontRole:
        if (totals) {
            // Only bold is set. The view's delegate fills in the family and size from its own
            // font.
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    default: return {};
    }
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return MemberHeader(::MemberColumn(section));
    return {};
}

TotalsLastProxy::TotalsLastProxy(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortRole(ReportTableModel::SortRole);
    setSortLocaleAware(true);
}

// Called with the two rows in either order, so both sides are tested for the totals before the
// base class compares the SortRole keys. Ascending, a member with 12 rounds is less than totals of
// 5 or of 120 alike, because the figures are not looked at.
bool TotalsLastProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // A descending sort puts last what is least: the totals are least then, and greatest otherwise.
    if (left.data(ReportTableModel::TotalsRole).toBool())
        return sortOrder() == Qt::DescendingOrder;
    if (right.data(ReportTableModel::TotalsRole).toBool())
        return sortOrder() == Qt::AscendingOrder;
    return QSortFilterProxyModel::lessThan(left, right);
}
