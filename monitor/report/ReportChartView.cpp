#include "monitor/report/ReportChartView.h"

#include "monitor/report/ReportTableModel.h"
#include "report/ReportChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QColor>
#include <QHorizontalBarSeries>
#include <QSet>
#include <QValueAxis>
#include <QtMath>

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
    chart()->setMargins(QMargins(6, 2, 12, 2));
    // Should the chart ever be taller than the view, its title and axes stay in sight.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    clear();
}

void ReportChartView::clear()
{
    empty();
    setMinimumSize(0, kPlainHeight);
}

void ReportChartView::empty()
{
    chart()->removeAllSeries();
    for (QAbstractAxis* axis : chart()->axes())
        chart()->removeAxis(axis);
    chart()->setTitle(QString());
    m_phones.clear();
}

void ReportChartView::showMembers(const QList<MemberSummary>& members, const ReportRange& range)
{
    // Horizontal bars list their first category at the bottom: the order given reads downwards.
    const QList<MemberSummary> upwards(members.crbegin(), members.crend());
    QList<int> rounds;
    QList<double> km;
    for (const MemberSummary& m : upwards) {
        rounds.append(m.rounds);
        km.append(Km(m.distanceM));
    }
    fill(Layout::Rows, MemberCategories(upwards), rounds, km,
         QStringLiteral("%1 직원별 배달과 주행").arg(DayRange(range)));
    for (const MemberSummary& m : upwards)
        m_phones.append(m.phone);
    setMinimumSize(0, std::max<int>(kPlainHeight, kFrame + int(upwards.size()) * kRowPerMember));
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
    fill(Layout::Columns, days, rounds, km, QStringLiteral("%1 날짜별 배달과 주행 (%2)").arg(who, DayRange(report.range)));
    setMinimumSize(int(days.size()) * kColumnPerDay + 120, kPlainHeight);
}

QRect ReportChartView::rowOf(const QString& phone) const
{
    const qsizetype index = m_phones.indexOf(phone);
    const QRectF plot = chart()->plotArea();
    if (index < 0 || plot.isEmpty())
        return {};
    // Rows share the plot's height evenly, the first category at the bottom.
    const qreal row = plot.height() / qreal(m_phones.size());
    const QPointF top = mapFromScene(chart()->mapToScene(QPointF(plot.left(), plot.bottom() - row * qreal(index + 1))));
    return QRect(0, top.toPoint().y(), width(), qCeil(row));
}

void ReportChartView::fill(Layout layout, const QStringList& categories, const QList<int>& rounds,
                           const QList<double>& km, const QString& title)
{
    empty();
    const bool rows = layout == Layout::Rows;
    // Which side each figure is read on, as the report's pages say it. Rows scroll: both
    // their axes stand at the top, where the chart begins, each in its bars' colour.
    auto* roundSet = new QBarSet(rows ? QStringLiteral("배달 (건, 파란 눈금)") : QStringLiteral("배달 (건, 왼쪽 축)"));
    auto* kmSet = new QBarSet(rows ? QStringLiteral("주행 (km, 주황 눈금)") : QStringLiteral("주행 (km, 오른쪽 축)"));
    roundSet->setColor(ReportPalette::rounds);
    kmSet->setColor(ReportPalette::km);
    int mostRounds = 0;
    double mostKm = 0;
    for (int i = 0; i < categories.size(); ++i) {
        roundSet->append(rounds.at(i));
        kmSet->append(km.at(i));
        mostRounds = std::max(mostRounds, rounds.at(i));
        mostKm = std::max(mostKm, km.at(i));
    }
    chart()->setTitle(title);
    auto* names = new QBarCategoryAxis;
    names->append(categories);
    chart()->addAxis(names, rows ? Qt::AlignLeft : Qt::AlignBottom);

    // Each figure a series of its own on an axis of its own; side by side in each category.
    // Both axes go up in the same number of steps, so their grid lines are the same lines;
    // the longest bar leaves room for its label.
    const auto add = [&](QBarSet* set, double most, bool whole, Qt::Alignment side, bool grid) {
        QAbstractBarSeries* series = rows ? static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries)
                                          : static_cast<QAbstractBarSeries*>(new QBarSeries);
        // The theme's label colour is for labels inside a bar; these stand past its end.
        set->setLabelColor(ReportPalette::ink);
        series->append(set);
        series->setLabelsVisible(true);
        series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
        chart()->addSeries(series);
        auto* values = new QValueAxis;
        values->setRange(0, ReportAxisStep(most * 1.12, whole) * ReportAxisDivisions);
        values->setTickCount(ReportAxisDivisions + 1);
        values->setLabelFormat(QStringLiteral("%g"));
        values->setLabelsColor(set->color().darker(whole ? 100 : 130));
        values->setGridLineVisible(grid);

        chart()->addAxis(values, side);
        series->attachAxis(names);
        series->attachAxis(values);
    };
    add(roundSet, mostRounds, true, rows ? Qt::AlignTop : Qt::AlignLeft, true);
    add(kmSet, mostKm, false, rows ? Qt::AlignTop : Qt::AlignRight, false);
}
