#pragma once
// The delivery rounds of the member chosen in the report, in the order they left the store:
// when they left and came back, how long and how far, the top speed and the customers' stops.

#include "report/ReportTypes.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

class RoundTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { LeftColumn, BackColumn, TimeColumn, SplitColumn, DistanceColumn, TopSpeedColumn, StopsColumn, ColumnCount };

    explicit RoundTableModel(QObject* parent = nullptr);

    // withDate: the times carry their date (a report over several days).
    void setRounds(const QList<ReportRound>& rounds, bool withDate);
    const ReportRound& round(int row) const { return m_rounds.at(row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<ReportRound> m_rounds;
    QList<QStringList> m_cells;  // each round's texts as the report writes them
    ReportRange m_range;         // only whether it is more than one day: the times' form
};
