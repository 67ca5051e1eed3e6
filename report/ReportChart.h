#pragma once
// The report's drawing: its texts, set so that a PDF reader gives them back, and its bar
// chart: deliveries and kilometres side by side, each on an axis of its own, one group of two
// bars per member (a day, or several members over a range) or per day (one member over a
// range). Drawn with QPainter alone, so it goes onto any paint device.

#include "report/ReportTypes.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPaintDevice;
class QPainter;

// The report's colours, one set for its pages and its chart.
namespace ReportPalette {
inline const QColor ink{0x22, 0x25, 0x2a};
inline const QColor muted{0x6b, 0x70, 0x78};
inline const QColor rule{0xdc, 0xdf, 0xe4};        // between rows; the chart's grid
inline const QColor strongRule{0x55, 0x5a, 0x62};  // under a header, above the totals
inline const QColor axis{0x9a, 0xa0, 0xa8};
inline const QColor headerFill{0xee, 0xf1, 0xf5};
inline const QColor totalsFill{0xf6, 0xf7, 0xf9};
inline const QColor rounds{0x2f, 0x5d, 0x8a};
inline const QColor km{0xe0, 0x8e, 0x2b};
} // namespace ReportPalette

struct ChartGroup {
    QString label;     // the member's name, or the day ("12-16")
    int rounds = 0;
    double km = 0;
};

struct ReportChartData {
    QString caption;
    QList<ChartGroup> groups;
    bool byDay = false;   // days follow one another: a label may be left out, never cut short
};

// Both of the chart's axes (deliveries, kilometres) go up in this many steps, so one set of
// grid lines serves the two of them.
constexpr int ReportAxisDivisions = 4;
// The step of an axis reaching at least top in ReportAxisDivisions steps: 1, 2, 2.5 or 5
// times a power of ten (whole numbers only for counts).
double ReportAxisStep(double top, bool whole);

// What the chart of a report shows: over several days a group a day (of the one member, or
// of every member together), over one day a group a member.
ReportChartData ChartDataOf(const Report& report);

// Every text of the report, drawn and measured alike: as QPainter::drawText(rect, flags, text)
// with the painter's font (flags: alignment and Qt::TextWordWrap), but with the few
// characters the font cannot name in a PDF's text map set in one that can, so a PDF reader
// gives back what was drawn.
void DrawReportText(QPainter& painter, const QRectF& rect, int flags, const QString& text);
// The size DrawReportText takes for text on one line, or wrapped at wrapWidth when above 0.
QSizeF ReportTextSize(const QFont& font, const QPaintDevice* device, const QString& text, qreal wrapWidth = 0);

// Draws the chart inside area (device units), its texts in font's family.
void DrawReportChart(QPainter& painter, const QRectF& area, const ReportChartData& data, const QFont& font);
