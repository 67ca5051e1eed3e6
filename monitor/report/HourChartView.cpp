/*
 * Paints one report's deliveries by the hour on a plain widget. Setting or clearing the report
 * swaps a shared pointer and asks for a repaint; the paint handler draws from that pointer alone,
 * or centres a short notice when it is empty.
 */
#include "monitor/report/HourChartView.h"

#include "report/HourChart.h"
#include "report/ReportTexts.h"

#include <QPainter>

HourChartView::HourChartView(int dayStartsAtMinutes, QWidget* parent)
    : QWidget(parent), m_dayStartsAt(dayStartsAtMinutes)
{
    setObjectName(QStringLiteral("리포트시간대"));
    setAccessibleName(QStringLiteral("시간대별 배달"));
    setMinimumHeight(140);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

void HourChartView::showReport(std::shared_ptr<const Report> report)
{
    m_report = std::move(report);
    // update() only queues the paint, so several changes in a row cost one drawing.
    update();
}

void HourChartView::clear()
{
    m_report.reset();
    update();
}

void HourChartView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(10, 8, -10, -6);
    if (!m_report) {
        p.drawText(area, Qt::AlignCenter, NothingRecordedText());
        return;
    }
    QFont font = this->font();
    DrawHourChart(p, area, *m_report, font, m_dayStartsAt);
}
