#include "monitor/report/ReportTableModel.h"

#include "monitor/report/CellTexts.h"

#include <QFont>

namespace {

const char* const kHeaders[ReportTableModel::ColumnCount] = {
    "직원", "배달", "평균 배달 시간", "주행 (km)", "km/배달", "운행 시간", "정지 시간",
    "매장 시간", "끊김 시간", "첫 보고", "마지막 보고", "최고 속도", "과속",
};

}  // namespace

ReportTableModel::ReportTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void ReportTableModel::setReport(const QList<MemberSummary>& members, const MemberSummary& totals, bool withDate)
{
    beginResetModel();
    m_members = members;
    m_totals = totals;
    m_withDate = withDate;
    m_hasReport = true;
    endResetModel();
}

void ReportTableModel::clear()
{
    beginResetModel();
    m_members.clear();
    m_totals = {};
    m_hasReport = false;
    endResetModel();
}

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
    return parent.isValid() || !m_hasReport ? 0 : memberCount() + 1;
}

int ReportTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString ReportTableModel::text(const MemberSummary& m, int column) const
{
    switch (column) {
    case MemberColumn: return &m == &m_totals ? QStringLiteral("합계") : shownName(m);
    case RoundsColumn: return QString::number(m.rounds);
    case AverageRoundColumn: return m.rounds > 0 ? CellTexts::span(m.roundMs / m.rounds) : QString();
    case DistanceColumn: return CellTexts::km(m.distanceM);
    case KmPerRoundColumn: return m.rounds > 0 ? CellTexts::km(m.distanceM / m.rounds) : QString();
    case MovingColumn: return CellTexts::span(m.movingMs);
    case StandingColumn: return CellTexts::span(m.standingMs);
    case AtStoreColumn: return CellTexts::span(m.atStoreMs);
    case QuietColumn: return CellTexts::span(m.quietMs);
    case FirstColumn: return CellTexts::clock(m.first, m_withDate);
    case LastColumn: return CellTexts::clock(m.last, m_withDate);
    case TopSpeedColumn: return CellTexts::speed(m.topKmh);
    case OverspeedsColumn: return QString::number(m.overspeeds);
    default: return {};
    }
}

QVariant ReportTableModel::sortKey(const MemberSummary& m, int column)
{
    // No figure (no round to average, no report) sorts after every figure.
    switch (column) {
    case MemberColumn: return shownName(m);
    case RoundsColumn: return m.rounds;
    case AverageRoundColumn: return m.rounds > 0 ? QVariant(m.roundMs / m.rounds) : QVariant();
    case DistanceColumn: return m.distanceM;
    case KmPerRoundColumn: return m.rounds > 0 ? QVariant(m.distanceM / m.rounds) : QVariant();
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
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const MemberSummary& m = member(index.row());
    const bool totals = isTotals(index.row());
    switch (role) {
    case Qt::DisplayRole: return text(m, index.column());
    case SortRole: return sortKey(m, index.column());
    case TotalsRole: return totals;
    case PhoneRole: return m.phone;
    case Qt::ToolTipRole:
        if (index.column() == MemberColumn && !totals && !m.phone.isEmpty())
            return m.phone;
        return {};
    case Qt::TextAlignmentRole:
        return index.column() == MemberColumn ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                              : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::FontRole:
        if (totals) {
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
        return QString::fromUtf8(kHeaders[section]);
    return {};
}

TotalsLastProxy::TotalsLastProxy(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortRole(ReportTableModel::SortRole);
    setSortLocaleAware(true);
}

bool TotalsLastProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // A descending sort puts last what is least: the totals are least then, and greatest otherwise.
    if (left.data(ReportTableModel::TotalsRole).toBool())
        return sortOrder() == Qt::DescendingOrder;
    if (right.data(ReportTableModel::TotalsRole).toBool())
        return sortOrder() == Qt::AscendingOrder;
    return QSortFilterProxyModel::lessThan(left, right);
}
