/*
 * Prints a report through the system's print dialog. AskAndPrint() prepares an A4 portrait
 * printer, lets the operator change it, and hands it to the caller's function on acceptance;
 * PrintReport() has what such a function needs, painting the pages and putting any failure into
 * words. Both name the job by the report's title and range.
 */
#include "monitor/report/ReportPrint.h"

#include "report/ReportPdf.h"
#include "report/ReportTexts.h"

#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

// The button comes back disabled and with no click handler; both are left to the caller.
QPushButton* PrintButton(QWidget* parent)
{
    auto* b = new QPushButton(QStringLiteral("인쇄"), parent);
    b->setObjectName(QStringLiteral("리포트인쇄"));
    b->setAccessibleName(b->text());
    b->setToolTip(QStringLiteral("보이는 리포트를 인쇄합니다 (PDF와 같은 쪽, 직원은 표의 순서로)."));
    b->setAccessibleDescription(b->toolTip());
    b->setEnabled(false);
    return b;
}

QString PrintJobName(const Report& report)
{
    return ReportTitle(report.storeName) + u' ' + RangeText(report.range);
}

// Blocks until the dialog closes. The printer lives on this stack, so print must finish with it
// before returning. Its result is not looked at here: a failure has to be told by print itself.
void AskAndPrint(QWidget* window, const Report& report, const std::function<bool(QPrinter& printer)>& print)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(PrintJobName(report));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    QPrintDialog dialog(&printer, window);
    dialog.setObjectName(QStringLiteral("리포트인쇄창"));
    dialog.setWindowTitle(QStringLiteral("리포트 인쇄"));
    // The pages are laid out as a whole (each footer counts them all): the whole report prints.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    if (dialog.exec() == QDialog::Accepted)
        print(printer);
}

// Returns false with the reason in error, which may be null; on success error is left untouched.
bool PrintReport(const Report& report, QPrinter& printer, QString* error)
{
    printer.setDocName(PrintJobName(report));
    printer.setCreator(QStringLiteral("ridewatch"));
    // The drawing keeps its own margins; the printer's own (where it cannot print) come on top.
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    if (!printer.isValid()) {
        if (error)
            *error = QStringLiteral("프린터를 쓸 수 없습니다");
        return false;
    }
    if (!PaintReport(printer, report)) {
        // An output file name is set when printing goes to a file, so the message speaks of the
        // file then and of the printer otherwise.
        if (error)
            *error = printer.outputFileName().isEmpty()
                ? QStringLiteral("%1: 인쇄할 수 없습니다").arg(PrinterShownName(printer))
                : QStringLiteral("%1: 파일을 쓸 수 없습니다").arg(PrinterShownName(printer));
        return false;
    }
    return true;
}

QString PrinterShownName(const QPrinter& printer)
{
    return printer.outputFileName().isEmpty() ? printer.printerName()
                                              : QDir::toNativeSeparators(printer.outputFileName());
}
