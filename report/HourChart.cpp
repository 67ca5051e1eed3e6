/*
 * Draws the report's finished rounds as 24 bars over a ruled count axis, using only the painter it
 * is given. Text room and margins come from a 7 point label font measured on the painter's own
 * device, so the layout follows the resolution of page or screen. The scale is settled first from
 * the fullest hour; the grid, the bars and the busiest hour's text follow. The painter's state is
 * saved on entry and put back at the end.
 */
#include "report/HourChart.h"

#include "report/PeriodTexts.h"
#include "report/ReportChart.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

void DrawHourChart(QPainter& p, const QRectF& area, const Report& report, const QFont& font, int dayStartsAtMinutes)
{
    p.save();
    QFont label = font;
    label.setPointSizeF(7);
    const QFontMetricsF fm(label, p.device());
    const int busiest = BusiestHour(report);
    int most = 0;
    for (const int n : report.hourRounds)
        most = std::max(most, n);
    // Taking at least 1 gives a chart with no rounds a scale all the same.
    const double step = ReportAxisStep(std::max(most, 1), true);
    const double top = step * ReportAxisDivisions;

    const qreal axisWidth = fm.horizontalAdvance(QStringLiteral("0000"));
    // The busiest hour's line on top, a line for the counts above the bars, the hours under them.
    const QRectF plot(area.left() + axisWidth, area.top() + 2.2 * fm.height(), area.width() - axisWidth,
                      area.height() - 3.6 * fm.height());
    p.setFont(label);
    // The grid, and the count axis at the left.
    for (int i = 0; i <= ReportAxisDivisions; ++i) {
        const qreal y = plot.bottom() - plot.height() * i / ReportAxisDivisions;
        p.setPen(QPen(i == 0 ? ReportPalette::axis : ReportPalette::rule, 0));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(ReportPalette::muted);
        DrawReportText(p, QRectF(area.left(), y - fm.height() / 2, axisWidth - fm.averageCharWidth(), fm.height()),
                       Qt::AlignRight | Qt::AlignVCenter, QString::number(qRound64(step * i)));
    }
    // With a day starting at 390 minutes the first bar is hour 6, and the bar at i = 18 is hour 0.
    const int firstHour = std::clamp(dayStartsAtMinutes / 60, 0, 23);
    const qreal slot = plot.width() / 24;
    for (int i = 0; i < 24; ++i) {
        const int hour = (firstHour + i) % 24;
        const int rounds = report.hourRounds.value(hour);
        const QRectF band(plot.left() + i * slot, plot.top(), slot, plot.height());
        if (rounds > 0) {
            const qreal height = plot.height() * rounds / top;
            const QRectF bar(band.left() + slot * 0.15, plot.bottom() - height, slot * 0.7, height);
            // On a tie BusiestHour gives the earliest clock hour, so 1 is marked rather than 20,
            // though its bar stands further right.
            p.fillRect(bar, hour == busiest ? ReportPalette::km : ReportPalette::rounds);
            p.setPen(ReportPalette::ink);
            DrawReportText(p, QRectF(band.left(), bar.top() - fm.height(), slot, fm.height()), Qt::AlignHCenter | Qt::AlignBottom,
                           QString::number(rounds));
        }
        // Every other hour named, so the labels never crowd.
        if (i % 2 == 0) {
            p.setPen(ReportPalette::muted);
            // Two slots wide and centred on the bar, borrowing the room of the unnamed neighbours.
            DrawReportText(p, QRectF(band.left() - slot / 2, plot.bottom() + 0.2 * fm.height(), 2 * slot, fm.height()),
                           Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("%1시").arg(hour));
        }
    }
    p.setPen(ReportPalette::ink);
    DrawReportText(p, QRectF(area.left(), area.top(), area.width(), fm.height()), Qt::AlignRight | Qt::AlignTop,
                   BusiestHourText(report));
    p.restore();
}
