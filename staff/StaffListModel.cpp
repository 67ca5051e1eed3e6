#include "staff/StaffListModel.h"

#include "common/GlobalModule.h"
#include "staff/StaffColumns.h"

#include <QColor>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

const QString kHeader[StaffListModel::kColumns] = {
    QString(), QStringLiteral("직원이름"), QStringLiteral("전화번호"), QStringLiteral("X"),
    QStringLiteral("Y"), QStringLiteral("최종접속시간"), QStringLiteral("접속"), QStringLiteral("경과")};

const QColor kStaleText(0x8c, 0x8c, 0x8c);
const QColor kLostText(0xc6, 0x28, 0x28);

qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

StaffListModel::StaffListModel(int frameMs, QObject* parent) : QAbstractTableModel(parent)
{
    m_rows.append(Row());
    m_phoneRows.insert(QString(), 0);
    m_frame.setSingleShot(true);
    m_frame.setInterval(frameMs);
    connect(&m_frame, &QTimer::timeout, this, &StaffListModel::flushChanges);
    m_clock = steadyMilliseconds;
    m_ageTick.setInterval(1000);
    connect(&m_ageTick, &QTimer::timeout, this, &StaffListModel::refreshAges);
    m_ageTick.start();
}

int StaffListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int StaffListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant StaffListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::ForegroundRole) {
        switch (freshness(index.row())) {
        case Freshness::Stale:
            return kStaleText;
        case Freshness::Lost:
            return kLostText;
        case Freshness::Fresh:
            break;
        }
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return text(index.row(), index.column());
}

QVariant StaffListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns)
        return kHeader[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool StaffListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    setText(index.row(), index.column(), value.toString());
    return true;
}

Qt::ItemFlags StaffListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QString StaffListModel::text(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= kColumns)
        return {};
    if (column == StaffColumn::Age)
        return AgeText(reportAge(row));
    return m_rows.at(row)[column];
}

void StaffListModel::setText(int row, int column, const QString& text)
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= kTextColumns)
        return;
    QString& cell = m_rows[row][column];
    if (cell == text)
        return;
    if (column == StaffColumn::Phone) {
        const QString old = cell;
        cell = text;
        unindex(old, row);
        indexRow(row);
    } else {
        cell = text;
    }
    markChanged(row);
}

void StaffListModel::indexRow(int row)
{
    const QString& phone = m_rows.at(row)[StaffColumn::Phone];
    auto it = m_phoneRows.find(phone);
    if (it == m_phoneRows.end())
        m_phoneRows.insert(phone, row);
    else if (it.value() > row)
        it.value() = row;
}

void StaffListModel::unindex(const QString& phone, int row)
{
    auto it = m_phoneRows.find(phone);
    if (it == m_phoneRows.end() || it.value() != row)
        return;
    // The row was the first of its phone: the next row with that phone (if any) takes over.
    // Only a phone written twice into the list makes this scan find anything.
    for (int r = row + 1; r < m_rows.size(); ++r) {
        if (m_rows.at(r)[StaffColumn::Phone] == phone) {
            it.value() = r;
            return;
        }
    }
    m_phoneRows.erase(it);
}

void StaffListModel::appendRow()
{
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(Row());
    indexRow(row);
    endInsertRows();
}

void StaffListModel::clearContents()
{
    beginResetModel();
    for (Row& row : m_rows)
        row = Row();
    m_phoneRows.clear();
    m_phoneRows.insert(QString(), 0);
    m_changedFirst = m_changedLast = -1;
    m_frame.stop();
    endResetModel();
}

void StaffListModel::setRowCount(int rows)
{
    rows = std::max(rows, 1);
    while (m_rows.size() < rows)
        appendRow();
    if (m_rows.size() > rows) {
        forgetChangesFrom(rows);
        beginRemoveRows(QModelIndex(), rows, int(m_rows.size()) - 1);
        while (m_rows.size() > rows) {
            const int last = int(m_rows.size()) - 1;
            const QString phone = m_rows.at(last)[StaffColumn::Phone];
            m_rows.removeLast();
            unindex(phone, last);
        }
        endRemoveRows();
    }
}

int StaffListModel::find(const QString& phone) const
{
    return m_phoneRows.value(phone, -1);
}

int StaffListModel::memberCount() const
{
    return int(m_phoneRows.size()) - (m_phoneRows.contains(QString()) ? 1 : 0);
}

void StaffListModel::ClearGridRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    for (int column = 0; column < kTextColumns; ++column)
        setText(row, column, QString());
    if (m_rows.size() <= 1) {
        // The blank row left behind reports nothing.
        m_rows[row].reportedAt = -1;
        m_rows[row].state = Freshness::Fresh;
        return;
    }
    forgetChangesFrom(row);
    beginRemoveRows(QModelIndex(), row, row);
    const QString phone = m_rows.at(row)[StaffColumn::Phone];
    m_rows.removeAt(row);
    // Every row after the removed one moves up by one; so does its place in the index.
    auto removed = m_phoneRows.find(phone);
    const bool removedWasFirst = removed != m_phoneRows.end() && removed.value() == row;
    if (removedWasFirst)
        m_phoneRows.erase(removed);
    for (int r = row; r < m_rows.size(); ++r) {
        const QString& key = m_rows.at(r)[StaffColumn::Phone];
        auto it = m_phoneRows.find(key);
        if (it == m_phoneRows.end())
            m_phoneRows.insert(key, r);  // the removed row's phone, found again further down
        else if (it.value() == r + 1)
            it.value() = r;
    }
    endRemoveRows();
}

QString StaffListModel::countText() const
{
    return TrimText(text(0, StaffColumn::Name)).isEmpty() ? QStringLiteral("0 명")
                                                          : QString::number(m_rows.size()) + QStringLiteral(" 명");
}

void StaffListModel::markChanged(int row)
{
    if (m_changedFirst < 0) {
        m_changedFirst = m_changedLast = row;
    } else {
        m_changedFirst = std::min(m_changedFirst, row);
        m_changedLast = std::max(m_changedLast, row);
    }
    if (m_frame.interval() <= 0)
        flushChanges();
    else if (!m_frame.isActive())
        m_frame.start();
}

void StaffListModel::forgetChangesFrom(int row)
{
    // Rows about to move or go: views repaint the whole affected part on removal anyway.
    if (m_changedFirst < 0)
        return;
    if (m_changedFirst >= row) {
        m_changedFirst = m_changedLast = -1;
        m_frame.stop();
    } else {
        m_changedLast = std::min(m_changedLast, row - 1);
    }
}

void StaffListModel::flushChanges()
{
    m_frame.stop();
    if (m_changedFirst < 0)
        return;
    const int first = m_changedFirst;
    const int last = std::min(m_changedLast, int(m_rows.size()) - 1);
    m_changedFirst = m_changedLast = -1;
    if (first <= last)
        Q_EMIT dataChanged(index(first, 0), index(last, kColumns - 1), {Qt::DisplayRole, Qt::ForegroundRole});
}

void StaffListModel::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void StaffListModel::setFreshnessLimits(const FreshnessLimits& limits)
{
    m_limits = limits;
}

void StaffListModel::markReported(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].reportedAt = m_clock();
    setFreshness(row, Freshness::Fresh);
    markChanged(row);
    Q_EMIT reported(row);
}

qint64 StaffListModel::reportAge(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).reportedAt < 0)
        return -1;
    return std::max<qint64>(0, m_clock() - m_rows.at(row).reportedAt);
}

Freshness StaffListModel::freshness(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).state : Freshness::Fresh;
}

void StaffListModel::setFreshness(int row, Freshness state)
{
    Row& r = m_rows[row];
    if (r.state == state)
        return;
    r.state = state;
    // Rows the page has never been told of (no phone yet) are nobody's marker.
    if (!r[StaffColumn::Phone].isEmpty())
        Q_EMIT freshnessChanged(r[StaffColumn::Phone], state);
}

void StaffListModel::refreshAges()
{
    const qint64 now = m_clock();
    bool anyReported = false;
    QList<std::pair<QString, Freshness>> turned;
    int first = -1;
    int last = -1;
    for (int row = 0; row < m_rows.size(); ++row) {
        Row& r = m_rows[row];
        if (r.reportedAt < 0)
            continue;
        anyReported = true;
        const Freshness state = FreshnessOf(now - r.reportedAt, m_limits);
        if (state == r.state)
            continue;
        r.state = state;
        if (!r[StaffColumn::Phone].isEmpty())
            turned.append({r[StaffColumn::Phone], state});
        if (first < 0)
            first = row;
        last = row;
    }
    if (!anyReported)
        return;
    // The ages: one column of every row (views repaint what they show of it).
    Q_EMIT dataChanged(index(0, StaffColumn::Age), index(int(m_rows.size()) - 1, StaffColumn::Age),
                       {Qt::DisplayRole});
    if (first >= 0)
        Q_EMIT dataChanged(index(first, 0), index(last, kColumns - 1), {Qt::ForegroundRole});
    // Told after the rows are consistent, so a listener may read the list.
    for (const auto& [phone, state] : std::as_const(turned))
        Q_EMIT freshnessChanged(phone, state);
}
