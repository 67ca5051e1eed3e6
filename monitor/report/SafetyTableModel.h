#pragma once
// The report's safety list, a row each in time order: every overspeed (who, when, how long,
// how fast, where it reached its top) and every stop outside the store longer than the
// setting; the report's own texts (the PDF's and the CSV's).

#include "report/ReportTypes.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

class SafetyTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SafetyTableModel(QObject* parent = nullptr);

    void setReport(const Report& report);
    void clear();
    const SafetyItem& item(int row) const { return m_items.at(row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<SafetyItem> m_items;
    QList<QStringList> m_cells;
};
