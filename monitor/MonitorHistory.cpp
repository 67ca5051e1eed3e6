// The window's side of the position history: a note in the status bar while the history
// cannot keep what arrives, and the export of what it kept.
#include "monitor/MonitorView.h"

#include "history/HistoryRecorder.h"
#include "monitor/past/ExportDialog.h"

#include <QLabel>
#include <QPushButton>

namespace {

const QString kHistoryOffTip =
    QStringLiteral("위치 기록이 꺼져 있어 내보낼 기록이 없습니다 (설정 history=0).");
const QString kExportTip = QStringLiteral("저장된 위치 기록을 CSV 또는 GPX 파일로 내보냅니다.");

}  // namespace

// The constructor calls this with no recorder, which puts the window in the "history off" state; a
// later call with one turns the export on.
void MonitorView::watchHistory(HistoryRecorder* recorder, const QString& historyFile)
{
    // The file name doubles as the switch for the export: it is empty whenever there is no
    // recorder, even if a name was passed.
    m_historyFile = recorder ? historyFile : QString();
    m_recorder = recorder;
    if (recorder)
        reloadEventLog(historyFile);
    내보내기->setEnabled(!m_historyFile.isEmpty());
    내보내기->setToolTip(m_historyFile.isEmpty() ? kHistoryOffTip : kExportTip);
    historyNote->clear();
    historyNote->setToolTip(QString());
    historyNote->hide();
    if (!recorder)
        return;
    // An empty text hides the note, which is how resumed takes back what paused showed.
    auto note = [this](const QString& text) {
        historyNote->setText(text);
        historyNote->setToolTip(text);
        historyNote->setVisible(!text.isEmpty());
    };
    connect(recorder, &HistoryRecorder::paused, historyNote,
            [note](const QString& why) { note(QStringLiteral("기록 일시중지: %1").arg(why)); });
    connect(recorder, &HistoryRecorder::resumed, historyNote, [note] { note(QString()); });
    connect(recorder, &HistoryRecorder::turnedOff, historyNote,
            [note](const QString& why) { note(QStringLiteral("기록 꺼짐: %1").arg(why)); });
}

void MonitorView::내보내기Click()
{
    // Holds the rule for any caller, not only for the button, which is disabled in this state.
    if (m_historyFile.isEmpty())
        return;
    // open returns at once, so the dialog must live on the heap; WA_DeleteOnClose frees it when it
    // is closed.
    auto* dialog = new ExportDialog(m_historyFile, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}
