/*
 * Answers text commands on standard input from inside the monitor's process. A socket notifier
 * wakes the reader from the event loop, whole lines are cut from a buffer, and "count" replies
 * with the staff list's text and the page's marker count. The page replies asynchronously, so that
 * answer is written later, from a callback.
 */
#include "HostCommands.h"

#include "app/MonitorProgram.h"
#include "app/Tmainf.h"
#include "monitor/MonitorView.h"

#include <QLineEdit>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>
#include <unistd.h>

namespace {

void Answer(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    // A piped stdout is block-buffered; without the flush the reader would wait.
    std::fflush(stdout);
}

// The page's own count of staff markers; pages without a cheap counter are asked for the list.
const QString kMarkerCount = QStringLiteral(
    "typeof __view !== 'function' ? -1 : (typeof __riderCount === 'function' ? __riderCount() : __riders().length)");

} // namespace

HostCommands::HostCommands(MonitorProgram& program, QObject* parent)
    : QObject(parent), m_program(program), m_stdin(STDIN_FILENO, QSocketNotifier::Read)
{
    connect(&m_stdin, &QSocketNotifier::activated, this, &HostCommands::readCommands);
}

void HostCommands::readCommands()
{
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        // At end of input the descriptor stays readable, so an enabled notifier would fire
        // endlessly.
        m_stdin.setEnabled(false);  // the benchmark went away; it ends this process itself
        return;
    }
    // A read may end mid-line: "cou" waits here until "nt\n" arrives.
    m_pending.append(buffer, n);
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
        const QByteArray command = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        if (command == "count")
            answerCount();
    }
}

void HostCommands::answerCount()
{
    MonitorView* view = m_program.mainWindow() ? m_program.mainWindow()->view() : nullptr;
    QWebEngineView* map = view ? view->mapWB() : nullptr;
    // Spaces separate the answer's fields, so the value must contain none.
    const QByteArray list = view ? view->직원수->text().toUtf8().replace(' ', "") : QByteArray("-");
    if (!map) {
        Answer("count page=0 list=" + list + " markers=-1");
        return;
    }
    map->page()->runJavaScript(kMarkerCount, [list](const QVariant& markers) {
        // A script without a usable result counts as -1, reported as page=0.
        const int n = markers.isValid() ? markers.toInt() : -1;
        Answer("count page=" + QByteArray(n >= 0 ? "1" : "0") + " list=" + list + " markers=" + QByteArray::number(n));
    });
}
