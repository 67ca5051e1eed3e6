#pragma once
// Shared pieces of the monitor's browser tests: a main that prepares the browser library,
// running a script in a view and waiting for its result, and pages written to a folder.

#include "platform/BrowserSetup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <optional>

// Runs script in the page's main world and waits for its value (a JSON-like QVariant).
inline QVariant EvalJs(QWebEngineView* view, const QString& script, int timeoutMs = 10000)
{
    std::optional<QVariant> result;
    view->page()->runJavaScript(script, [&result](const QVariant& v) { result = v; });
    QElapsedTimer timer;
    timer.start();
    while (!result && timer.elapsed() < timeoutMs)
        QTest::qWait(5);
    if (!result)
        qWarning("script did not answer: %s", qPrintable(script.left(200)));
    return result.value_or(QVariant());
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
