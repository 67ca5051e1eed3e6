#include "monitor/report/RoundTableModel.h"

#include "monitor/report/CellTexts.h"
#include "staff/StaffState.h"

namespace {

const char* const kHeaders[RoundTableModel::ColumnCount] = {"출발", "복귀", "시간", "거리", "최고 속도", "정차"};

}  // namespace

RoundTableModel::RoundTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void RoundTableModel::setRounds(const QList<ReportRound>& rounds, bool withDate)
{
    beginResetModel();
    m_rounds = rounds;
    m_withDate = withDate;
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

QString RoundTableModel::text(const DeliveryRound& r, int column) const
{
    switch (column) {
    case LeftColumn: return CellTexts::clock(r.left, m_withDate);
    // A round cut off (off-line, or out when the day ended) never came back.
    case BackColumn: return r.finished ? CellTexts::clock(r.back, m_withDate) : QStringLiteral("미복귀");
    case TimeColumn: return CellTexts::span(r.durationMs());
    case DistanceColumn: return DistanceText(r.distanceM);
    case TopSpeedColumn: return CellTexts::speed(r.topKmh);
    case StopsColumn: return QString::number(r.stops.size());
    default: return {};
    }
}

QVariant RoundTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const DeliveryRound& r = m_rounds.at(index.row()).round;
    switch (role) {
    case Qt::DisplayRole: return text(r, index.column());
    case Qt::ToolTipRole:
        if (index.column() == BackColumn && !r.finished)
            return QStringLiteral("매장에 돌아오지 않은 배달 (%1에 끊김): 배달 수에 들지 않습니다.")
                .arg(CellTexts::clock(r.back, m_withDate));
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
        return QString::fromUtf8(kHeaders[section]);
    return {};
}
