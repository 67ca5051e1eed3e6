#pragma once
// Shared pieces of the monitor's browser tests: a main that prepares the browser library,
// running a script in a view and waiting for its result, and pages written to a folder.

#include "platform/BrowserSetup.h"

#include <QApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <optional>

// Runs the event loop until condition() holds or timeoutMs has passed, and says which. The
// loop waits for events rather than sleeping between checks (as QTest::qWait does), so the
// browser's own tasks, which run on this thread, are never held up.
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// QTest::qWait for browser tests: lets the browser run for ms.
inline void RunEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// QTRY_COMPARE and QTRY_VERIFY for browser tests, on WaitUntil.
#define BROWSER_TRY_COMPARE(expr, expected, timeoutMs)                                \
    do {                                                                             \
        (void)WaitUntil([&] { return (expr) == (expected); }, timeoutMs);            \
        QCOMPARE(expr, expected);                                                    \
    } while (false)
#define BROWSER_TRY_VERIFY(expr, timeoutMs)                                           \
    do {                                                                             \
        (void)WaitUntil([&] { return bool(expr); }, timeoutMs);                      \
        QVERIFY(expr);                                                               \
    } while (false)

// Runs script in the page's main world and waits for its value (a JSON-like QVariant).
inline QVariant EvalJs(QWebEngineView* view, const QString& script, int timeoutMs = 10000)
{
    // Shared with the callback, which may come after a time-out has given up on it.
    auto result = std::make_shared<std::optional<QVariant>>();
    QEventLoop loop;
    const QPointer<QEventLoop> waiting(&loop);
    view->page()->runJavaScript(script, [result, waiting](const QVariant& v) {
        *result = v;
        if (waiting)
            waiting->quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!result->has_value())
        loop.exec();
    if (!result->has_value())
        qWarning("script did not answer: %s", qPrintable(script.left(200)));
    return result->value_or(QVariant());
}

// Writes html as name in dir and returns its file URL.
inline QUrl WritePage(const QString& dir, const QString& name, const QString& html)
{
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(html.toUtf8());
    return QUrl::fromLocalFile(path);
}

// A page that records every call of the page functions the monitor uses in window.calls as
// [name, arg, ...], and holds an "xycenter" element; echo(...) hands each argument straight
// back through app.loadpolygon, then the number of arguments through app.mousemove.
inline QString RecorderPageHtml(const QString& extraHead = QString())
{
    return QStringLiteral(R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<script>
window.calls = [];
function record(name, args) { window.calls.push([name].concat(Array.prototype.slice.call(args))); }
function setCenterPoint() { record('setCenterPoint', arguments); }
function loadCenter() { record('loadCenter', arguments); }
function addStore() { record('addStore', arguments); }
function addRider() { record('addRider', arguments); }
function removeRider() { record('removeRider', arguments); }
function addInfo() { record('addInfo', arguments); }
function echo() {
  for (var i = 0; i < arguments.length; ++i) app.loadpolygon(arguments[i]);
  app.mousemove(String(arguments.length));
}
</script>%1</head><body><input id="xycenter" value=""></body></html>)")
        .arg(extraHead);
}

#define RIDEWATCH_BROWSER_TEST_MAIN(TestClass)                        \
    int main(int argc, char** argv)                                   \
    {                                                                 \
        PrepareBrowserEnvironment(0);                                 \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);   \
        QApplication app(argc, argv);                                 \
        TestClass test;                                               \
        return QTest::qExec(&test, argc, argv);                       \
    }
