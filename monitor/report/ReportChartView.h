#pragma once
// The report window's chart, deliveries and kilometres each on an axis of its own as on the
// report's pages: for one day every member as a row of two horizontal bars, in the order the
// caller gives (the table's), tall enough to read each row (the window scrolls it); over
// several days a pair of bars a day for one member, or for all together.

#include "report/ReportTypes.h"

#include <QChartView>

class QAbstractBarSeries;

class ReportChartView : public QChartView {
    Q_OBJECT
public:
    explicit ReportChartView(QWidget* parent = nullptr);

    // The members of a one-day report, top to bottom in this order.
    void showMembers(const QList<MemberSummary>& members, const ReportRange& range);
    // A day of the range each: the member's (phone), or every member's together when phone is empty.
    void showDays(const Report& report, const QString& phone, const QString& who);
    void clear();

    // Where the row of the member with this phone lies in the widget (an empty rectangle when
    // the chart shows no such row), so that the window can scroll it into view.
    QRect rowOf(const QString& phone) const;

private:
    enum class Layout { Rows, Columns };
    // No series, axes or title; the size left as it is (a new chart follows).
    void empty();
    void fill(Layout layout, const QStringList& categories, const QList<int>& rounds, const QList<double>& km,
              const QString& title);

    QStringList m_phones;  // the rows' members, bottom row first, as the categories
};
