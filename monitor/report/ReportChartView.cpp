#include "monitor/report/ReportChartView.h"

#include "monitor/report/ReportTableModel.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QColor>
#include <QHorizontalBarSeries>
#include <QSet>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kRowPerMember = 34;  // two bars and their labels
constexpr int kColumnPerDay = 44;
constexpr int kFrame = 110;        // title, legend and the value axis
constexpr int kPlainHeight = 240;

QString DayRange(const ReportRange& range)
{
    const QString format = QStringLiteral("yyyy-MM-dd");
    return range.first == range.last ? range.first.toString(format)
                                     : range.first.toString(format) + QStringLiteral(" ~ ") + range.last.toString(format);
}

double Km(double metres)
{
    return std::round(metres / 100.0) / 10.0;
}

// Categories must differ: two members of one name are told apart by their phone.
QStringList MemberCategories(const QList<MemberSummary>& members)
{
    QSet<QString> seen;
    QSet<QString> twice;
    for (const MemberSummary& m : members) {
        const QString name = ReportTableModel::shownName(m);
        if (seen.contains(name))
            twice.insert(name);
        seen.insert(name);
    }
    QStringList out;
    for (const MemberSummary& m : members) {
        const QString name = ReportTableModel::shownName(m);
        out.append(twice.contains(name) ? QStringLiteral("%1 (%2)").arg(name, m.phone) : name);
    }
    return out;
}

}  // namespace

ReportChartView::ReportChartView(QWidget* parent) : QChartView(parent)
{
    setObjectName(QStringLiteral("리포트그래프"));
    setAccessibleName(QStringLiteral("리포트 그래프"));
    setRenderHint(QPainter::Antialiasing);
    chart()->setAnimationOptions(QChart::NoAnimation);
    chart()->legend()->setAlignment(Qt::AlignTop);
    clear();
}

void ReportChartView::clear()
{
    chart()->removeAllSeries();
    for (QAbstractAxis* axis : chart()->axes())
        chart()->removeAxis(axis);
    chart()->setTitle(QString());
    setMinimumSize(0, kPlainHeight);
}

void ReportChartView::showMembers(const Report& report)
{
    // Horizontal bars list their first category at the bottom: the report's order reads downwards.
    QList<MemberSummary> members(report.members.crbegin(), report.members.crend());
    QList<int> rounds;
    QList<double> km;
    for (const MemberSummary& m : members) {
        rounds.append(m.rounds);
        km.append(Km(m.distanceM));
    }
    fill(new QHorizontalBarSeries, MemberCategories(members), rounds, km,
         QStringLiteral("%1 직원별 배달과 주행").arg(DayRange(report.range)));
    setMinimumSize(0, std::max<int>(kPlainHeight, kFrame + int(members.size()) * kRowPerMember));
}

void ReportChartView::showDays(const Report& report, const QString& phone, const QString& who)
{
    const QString format =
        report.range.first.year() == report.range.last.year() ? QStringLiteral("MM-dd") : QStringLiteral("yy-MM-dd");
    QStringList days;
    QList<int> rounds;
    QList<double> metres;
    for (QDate d = report.range.first; d.isValid() && d <= report.range.last; d = d.addDays(1)) {
        days.append(d.toString(format));
        rounds.append(0);
        metres.append(0);
    }
    for (const auto& [memberPhone, memberDays] : report.days) {
        if (!phone.isEmpty() && memberPhone != phone)
            continue;
        for (const MemberDay& day : memberDays) {
            const qint64 at = report.range.first.daysTo(day.day);
            if (at >= 0 && at < days.size()) {
                rounds[at] += day.rounds;
                metres[at] += day.distanceM;
            }
        }
    }
    QList<double> km;
    for (double m : metres)
        km.append(Km(m));
    fill(new QBarSeries, days, rounds, km, QStringLiteral("%1 날짜별 배달과 주행 (%2)").arg(who, DayRange(report.range)));
    setMinimumSize(int(days.size()) * kColumnPerDay + 80, kPlainHeight);
}

void ReportChartView::fill(QAbstractBarSeries* series, const QStringList& categories, const QList<int>& rounds,
                       const QList<double>& km, const QString& title)
{
    clear();
    auto* roundSet = new QBarSet(QStringLiteral("배달"));
    auto* kmSet = new QBarSet(QStringLiteral("주행 (km)"));
    double top = 1;
    // The theme's label colour is for labels inside a bar; these stand past its end.
    for (QBarSet* set : {roundSet, kmSet})
        set->setLabelColor(QColor(40, 40, 40));
    for (int i = 0; i < categories.size(); ++i) {
        roundSet->append(rounds.at(i));
        kmSet->append(km.at(i));
        top = std::max({top, double(rounds.at(i)), km.at(i)});
    }
    series->append(roundSet);
    series->append(kmSet);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    chart()->addSeries(series);
    chart()->setTitle(title);

    auto* names = new QBarCategoryAxis;
    names->append(categories);
    auto* values = new QValueAxis;
    values->setRange(0, top * 1.15);  // room for the labels past the longest bar
    values->applyNiceNumbers();
    values->setLabelFormat(QStringLiteral("%g"));
    // Horizontal bars name their rows at the left and measure along the bottom.
    const bool across = series->type() == QAbstractSeries::SeriesTypeHorizontalBar;
    chart()->addAxis(names, across ? Qt::AlignLeft : Qt::AlignBottom);
    chart()->addAxis(values, across ? Qt::AlignBottom : Qt::AlignLeft);
    series->attachAxis(names);
    series->attachAxis(values);
}
