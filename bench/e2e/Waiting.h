#pragma once
// Waiting without spinning: the event loop sleeps between checks, so the benchmark's own
// process takes no CPU away from the processes it measures.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

inline void Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, int stepMs = 20)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        Pause(stepMs);
    }
    return true;
}
