#pragma once
// "인쇄" of the report window: the system's print dialog, then the report painted on the
// printer chosen by the same drawing as its PDF (ReportPdf), so paper and file agree.

#include "report/ReportTypes.h"

#include <QString>

#include <functional>

class QPrinter;
class QPushButton;
class QWidget;

// The button, off until a report is shown.
QPushButton* PrintButton(QWidget* parent);
// Opens the system's print dialog over window (object name "리포트인쇄창") for report (its
// name is the job's, and the file's where the dialog prints to a file); once it is accepted,
// print is handed the printer as the operator set it up.
void AskAndPrint(QWidget* window, const Report& report, const std::function<bool(QPrinter& printer)>& print);
// The print job's name: the report's title and days.
QString PrintJobName(const Report& report);
// The report's pages on printer, A4 upright unless the dialog chose otherwise. False and why
// when the printer cannot be painted on (no such printer, a file that cannot be written).
bool PrintReport(const Report& report, QPrinter& printer, QString* error);
// The printer or the file printed to, as the window names it.
QString PrinterShownName(const QPrinter& printer);
