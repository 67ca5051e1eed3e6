#pragma once
// The report as an A4 PDF: title, chart, the members' table with its totals and the rounds'
// table, drawn with Qt's own PDF writer and its Korean texts kept as text.

#include "report/ReportTypes.h"

#include <QString>

// Writes the report whole or not at all: it goes to a temporary file beside path, which
// replaces path only once it is complete. On failure returns false and, when error is given,
// says why; path is then left as it was.
bool WriteReportPdf(const Report& report, const QString& path, QString* error);

class QPagedPaintDevice;

// The same pages painted on any paged device (a printer): the device's page size and
// resolution as they are set, the margins inside its paintable area. False when the device
// cannot be painted on or refuses a new page.
bool PaintReport(QPagedPaintDevice& device, const Report& report);
