#pragma once
// The finished rounds by the hour they reached the customer, a bar an hour from the business
// day's start (06 to 05), the busiest hour marked: drawn with QPainter alone, so the same
// chart goes onto a PDF page and into the report window.

#include "report/ReportTypes.h"

#include <QFont>
#include <QRectF>

class QPainter;

// Draws the chart inside area (device units), its texts in font's family; the first bar is
// the hour the business day begins in (dayStartsAtMinutes after midnight).
void DrawHourChart(QPainter& painter, const QRectF& area, const Report& report, const QFont& font,
                   int dayStartsAtMinutes);
