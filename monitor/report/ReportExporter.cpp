/*
 * Saves the shown report as CSV or PDF without blocking the window. A click opens a save dialog,
 * the chosen path goes to write(), which runs that format's writer on a pool thread, and done()
 * tells the outcome back on this object's thread. m_writing ties these together: while it is set,
 * both buttons stay off and a second export is turned away.
 */
#include "monitor/report/ReportExporter.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPushButton>
#include <QStandardPaths>
#include <QtConcurrent>

#include <exception>

namespace {

const char* Suffix(ReportExporter::Format format)
{
    return format == ReportExporter::Format::Pdf ? "pdf" : "csv";
}

// Falls back to the home folder when the documents location is empty or is not an existing
// directory.
QString DefaultFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QPushButton* FormatButton(const char* text, const char* name, QWidget* parent)
{
    // The caption is read as Latin-1 and so must stay plain ASCII here; the object name is Korean
    // and needs UTF-8.
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::fromUtf8(name));
    b->setAccessibleName(b->text());
    b->setEnabled(false);
    return b;
}

}  // namespace

ReportExporter::ReportExporter(QWidget* window, std::function<void(const QString& text, bool error)> say)
    : QObject(window), m_window(window), m_say(std::move(say)), m_folder(DefaultFolder())
{
    csvButton = FormatButton("CSV", "리포트CSV", window);
    pdfButton = FormatButton("PDF", "리포트PDF", window);
    connect(csvButton, &QPushButton::clicked, this, &ReportExporter::csvClick);
    connect(pdfButton, &QPushButton::clicked, this, &ReportExporter::pdfClick);
    updateButtons();
}

ReportExporter::~ReportExporter()
{
    // Blocks until the writer returns. The finished handler needs the event loop, so done() does
    // not run and written is not emitted for this export.
    if (m_writing)
        m_writing->waitForFinished();
}

void ReportExporter::setWriter(Format format, ReportFileWriter writer)
{
    (format == Format::Pdf ? m_pdf : m_csv) = std::move(writer);
    updateButtons();
}

void ReportExporter::setReport(std::shared_ptr<const Report> report)
{
    // An export under way is not affected: its worker holds its own pointer to the report it began
    // with.
    m_report = std::move(report);
    updateButtons();
}

QString ReportExporter::defaultFileName(const ReportRange& range, Format format)
{
    const QString day = QStringLiteral("yyyy-MM-dd");
    // A range from 2026-12-14 to 2026-12-16 gives ridewatch-report-2026-12-14-2026-12-16.csv; a
    // single day is named once.
    const QString days = range.first == range.last
        ? range.first.toString(day)
        : range.first.toString(day) + u'-' + range.last.toString(day);
    return QStringLiteral("ridewatch-report-%1.%2").arg(days, QLatin1String(Suffix(format)));
}

void ReportExporter::updateButtons()
{
    const struct {
        QPushButton* button;
        bool hasWriter;
        QString tip;
    } buttons[] = {
        {csvButton, bool(m_csv), QStringLiteral("보이는 리포트를 CSV 파일로 저장합니다.")},
        {pdfButton, bool(m_pdf), QStringLiteral("보이는 리포트를 PDF 파일로 저장합니다.")},
    };
    for (const auto& b : buttons) {
        b.button->setEnabled(b.hasWriter && m_report && !m_writing);
        b.button->setToolTip(b.hasWriter ? b.tip : QStringLiteral("이 형식으로 저장할 수 없습니다."));
    }
}

void ReportExporter::csvClick()
{
    ask(Format::Csv);
}

void ReportExporter::pdfClick()
{
    ask(Format::Pdf);
}

void ReportExporter::ask(Format format)
{
    // The click methods are public, so the disabled buttons alone do not keep a call out.
    if (!m_report || m_writing)
        return;
    const bool pdf = format == Format::Pdf;
    auto* dialog = new QFileDialog(m_window, pdf ? QStringLiteral("리포트 PDF 저장") : QStringLiteral("리포트 CSV 저장"),
                                   QDir(m_folder).filePath(defaultFileName(m_report->range, format)),
                                   pdf ? QStringLiteral("PDF (*.pdf)") : QStringLiteral("CSV (*.csv)"));
    dialog->setObjectName(pdf ? QStringLiteral("리포트PDF파일") : QStringLiteral("리포트CSV파일"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QLatin1String(Suffix(format)));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this, format](const QString& path) { write(format, path); });
    // open() returns at once. The report or the writing state can change before a file is picked,
    // which is why write() checks both again.
    dialog->open();
}

void ReportExporter::write(Format format, const QString& path)
{
    const ReportFileWriter& writer = format == Format::Pdf ? m_pdf : m_csv;
    if (!writer || !m_report || m_writing || path.isEmpty())
        return;
    // The next dialog starts in the folder chosen last, for as long as this object lives.
    m_folder = QFileInfo(path).absolutePath();
    m_writing = new QFutureWatcher<ReportFileOutcome>(this);
    // Connected before setFuture(), so that even a writer that finishes at once is noticed.
    connect(m_writing, &QFutureWatcherBase::finished, this, [this, format, path] {
        const ReportFileOutcome outcome = m_writing->result();
        // The watcher is still emitting its signal here, so it may not be deleted directly. The
        // pointer is cleared before done(), whose updateButtons() would otherwise leave the
        // buttons off.
        m_writing->deleteLater();
        m_writing = nullptr;
        done(format, path, outcome);
    });
    // The writer, the report pointer and the path are captured by value, so setWriter() and
    // setReport() may be called meanwhile. Exceptions become a failed outcome; one that escaped
    // would be thrown again by result() in the handler above, before m_writing is cleared.
    m_writing->setFuture(QtConcurrent::run([writer, report = m_report, path] {
        try {
            return writer(*report, path);
        } catch (const std::exception& e) {
            return ReportFileOutcome{false, 0, QString::fromUtf8(e.what())};
        } catch (...) {
            return ReportFileOutcome{false, 0, QStringLiteral("알 수 없는 오류")};
        }
    }));
    updateButtons();
    m_say(QStringLiteral("저장하는 중…"), false);
}

void ReportExporter::done(Format format, const QString& path, const ReportFileOutcome& outcome)
{
    const QString where = QDir::toNativeSeparators(path);
    QString text;
    // This text promises an unchanged file, which holds only for a writer that writes whole or not
    // at all.
    if (!outcome.ok)
        text = QStringLiteral("저장하지 못했습니다. 파일은 바뀌지 않았습니다: %1").arg(outcome.error);
    else if (format == Format::Csv)
        text = QStringLiteral("%1행을 내보냈습니다: %2").arg(outcome.rows).arg(where);
    else
        text = QStringLiteral("PDF로 저장했습니다: %1").arg(where);
    updateButtons();
    m_say(text, !outcome.ok);
    Q_EMIT written(outcome.ok, outcome.rows, text);
}
