/*
 * Puts the report button into the window and opens the report window behind it. setHistoryFile()
 * switches the button on or off, and the shortcut goes through the button, so both ways in obey
 * the same state. The report window is made at the first click and given its file writers before
 * it is shown.
 */
#include "monitor/report/ReportTools.h"

#include "report/ReportCsv.h"
#include "report/ReportPdf.h"

#include <QKeySequence>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>

#include <utility>

namespace {

const QString kNoHistoryTip = QStringLiteral("위치 기록을 남기지 않는 설정(history=0)이라 쓸 수 없습니다.");
const QString kReportTip = QStringLiteral("저장된 기록으로 하루(또는 기간)의 배달, 주행, 시간, 속도를 봅니다.");

ReportFileOutcome WriteCsvFile(const Report& report, const QString& path)
{
    // QSaveFile replaces the file at path only on commit(), so a failed write leaves an older file
    // there as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !WriteReportCsv(file, report) || !file.commit())
        return {false, 0, file.errorString()};
    // The rows written: 5 members, the totals and 40 rounds count as 46.
    return {true, qint64(report.members.size()) + 1 + qint64(report.rounds.size()), {}};
}

ReportFileOutcome WritePdfFile(const Report& report, const QString& path)
{
    QString error;
    if (!WriteReportPdf(report, path, &error))
        return {false, 0, error};
    return {true, qint64(report.members.size()) + 1 + qint64(report.rounds.size()), {}};
}

} // namespace

ReportTools::ReportTools(const TrackRules& rules, ReportWindow::ShowRound showRound, QWidget* window)
    : QObject(window), m_rules(rules), m_showRound(std::move(showRound)), m_window(window)
{
    리포트 = new QPushButton(QStringLiteral("리포트"), window);
    리포트->setObjectName(QStringLiteral("리포트"));
    리포트->setFixedSize(리포트->fontMetrics().horizontalAdvance(리포트->text()) + 10, 26);
    리포트->setEnabled(false);
    리포트->setToolTip(kNoHistoryTip);
    connect(리포트, &QPushButton::clicked, this, &ReportTools::리포트Click);
}

void ReportTools::setHistoryFile(const HistoryPlace& path)
{
    m_historyFile = path;
    리포트->setEnabled(!path.isEmpty());
    리포트->setToolTip(path.isEmpty() ? kNoHistoryTip : kReportTip + QStringLiteral(" (Ctrl+R)"));
}

void ReportTools::installKeys(QWidget* window)
{
    auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), window);
    key->setContext(Qt::WindowShortcut);
    // click() does nothing on a disabled button, so the key is off whenever the button is.
    connect(key, &QShortcut::activated, 리포트, &QPushButton::click);
}

void ReportTools::리포트Click()
{
    if (m_historyFile.isEmpty())
        return;
    // m_report is a QPointer: it turns null if the window is destroyed, and the next click makes a
    // new one. A window that was only closed is shown again, which builds its report afresh.
    if (!m_report) {
        m_report = new ReportWindow(HistoryReportSource(m_historyFile, m_rules), m_rules, m_showRound, m_window);
        m_report->setCsvWriter(WriteCsvFile);
        m_report->setPdfWriter(WritePdfFile);
        m_report->resize(1100, 720);
    }
    m_report->show();
    m_report->raise();
    m_report->activateWindow();
}
