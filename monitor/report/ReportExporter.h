#pragma once
// "CSV" and "PDF" of the report window: the operator picks a file, the shown report is
// written there on a thread of its own (whole or not at all: the writer's job), and the
// window is told how it went. The writers are given by whoever makes the window; a format
// without one keeps its button off. The file dialogs carry object names for tests
// ("리포트CSV파일", "리포트PDF파일"); where the desktop offers its own dialog it is used.

#include "report/ReportTypes.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QPushButton;
class QWidget;
template <typename T>
class QFutureWatcher;

struct ReportFileOutcome {
    bool ok = false;
    qint64 rows = 0;  // the rows written (a CSV's lines after its header)
    QString error;
};
using ReportFileWriter = std::function<ReportFileOutcome(const Report& report, const QString& path)>;

class ReportExporter : public QObject {
    Q_OBJECT
public:
    enum class Format { Csv, Pdf };

    // say: the line the window shows how an export went in (error: in red).
    ReportExporter(QWidget* window, std::function<void(const QString& text, bool error)> say);
    // The file is written whole before the window goes.
    ~ReportExporter() override;

    void setWriter(Format format, ReportFileWriter writer);
    // The report the buttons write; none leaves them off.
    void setReport(std::shared_ptr<const Report> report);
    // The file offered for the report: ridewatch-report-2026-12-16.csv, or with the range's
    // first and last day.
    static QString defaultFileName(const ReportRange& range, Format format);

    // "CSV" / "PDF": asks for the file, then writes to it.
    void csvClick();
    void pdfClick();
    // Writes the shown report to path in the background.
    void write(Format format, const QString& path);
    bool writing() const { return m_writing != nullptr; }

    QPushButton* csvButton = nullptr;
    QPushButton* pdfButton = nullptr;

Q_SIGNALS:
    void written(bool ok, qint64 rows, const QString& text);

private:
    void ask(Format format);
    void updateButtons();
    void done(Format format, const QString& path, const ReportFileOutcome& outcome);

    QWidget* m_window;
    std::function<void(const QString&, bool)> m_say;
    ReportFileWriter m_csv;
    ReportFileWriter m_pdf;
    std::shared_ptr<const Report> m_report;
    QString m_folder;
    QFutureWatcher<ReportFileOutcome>* m_writing = nullptr;
};
