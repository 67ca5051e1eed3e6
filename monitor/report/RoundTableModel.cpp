#include "monitor/report/RoundTableModel.h"

#include "report/ReportTexts.h"

namespace {

// The table is the report's rounds' table without the member's name (it is the one chosen):
// its column c is the report's c + 1.
constexpr int kSkipped = 1;
static_assert(int(RoundTableModel::LeftColumn) + kSkipped == int(RoundColumn::Left));
static_assert(int(RoundTableModel::SplitColumn) + kSkipped == int(RoundColumn::Split));
static_assert(int(RoundTableModel::TopSpeedColumn) + kSkipped == int(RoundColumn::TopSpeed));
static_assert(int(RoundTableModel::ColumnCount) + kSkipped == int(RoundColumn::Count));

}  // namespace

RoundTableModel::RoundTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void RoundTableModel::setRounds(const QList<ReportRound>& rounds, bool withDate)
{
    beginResetModel();
    m_rounds = rounds;
    // The report's texts put the day in a time when the range is more than one day; only
    // that matters to them, so any two days stand for "several".
    const QDate day(2000, 1, 1);
    m_range = ReportRange{day, withDate ? day.addDays(1) : day, {}};
    m_cells.clear();
    for (const ReportRound& r : std::as_const(m_rounds))
        m_cells.append(RoundCells(r, m_range));
    endResetModel();
}

int RoundTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rounds.size());
}

int RoundTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RoundTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const DeliveryRound& r = m_rounds.at(index.row()).round;
    switch (role) {
    // A round cut off (off-line for too long, or out when the day ended) never came back:
    // "미복귀", its time running up to its last report.
    case Qt::DisplayRole: return m_cells.at(index.row()).value(index.column() + kSkipped);
    case Qt::ToolTipRole:
        if ((index.column() == BackColumn || index.column() == TimeColumn) && !r.finished)
            return (m_rounds.at(index.row()).underWay
                        ? QStringLiteral("아직 돌아오지 않은 배달: 시간은 마지막 보고(%1)까지이며, 돌아오면 배달 수에 듭니다.")
                        : QStringLiteral("매장에 돌아오지 않은 배달: 시간은 마지막 보고(%1)까지이며, 배달 수에 들지 않습니다."))
                .arg(ReportTimeText(r.back, m_range));
        return {};
    case Qt::TextAlignmentRole:
        return index.column() <= BackColumn ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                            : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant RoundTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return RoundHeader(RoundColumn(section + kSkipped));
    return {};
}
