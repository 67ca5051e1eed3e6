#pragma once
// The report window's chart: for one day the rounds and the distance of every member as
// horizontal bars (a row of bars a member, tall enough to read thirty of them; the window
// scrolls it); over several days a pair of bars a day for one member, or for all together.

#include "report/ReportTypes.h"

#include <QChartView>

class QAbstractBarSeries;

class ReportChartView : public QChartView {
    Q_OBJECT
public:
    explicit ReportChartView(QWidget* parent = nullptr);

    // Every member of a one-day report.
    void showMembers(const Report& report);
    // A day of the range each: the member's (phone), or every member's together when phone is empty.
    void showDays(const Report& report, const QString& phone, const QString& who);
    void clear();

private:
    void fill(QAbstractBarSeries* series, const QStringList& categories, const QList<int>& rounds,
              const QList<double>& km, const QString& title);
};
