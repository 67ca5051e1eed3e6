#pragma once
// Commands from the benchmark on standard input, one a line; each answer is one line on
// standard output:
//   count -> "count page=<0|1> list=<staff count text> markers=<staff markers on the page>"
// page is 1 once the map page's scripts have run; markers is -1 before that.

#include <QObject>
#include <QSocketNotifier>

class MonitorProgram;

class HostCommands : public QObject {
public:
    HostCommands(MonitorProgram& program, QObject* parent = nullptr);

private:
    void readCommands();
    void answerCount();

    MonitorProgram& m_program;
    QSocketNotifier m_stdin;
    QByteArray m_pending;
};
