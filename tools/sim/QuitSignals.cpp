/*
 * Carries a signal into the event loop: the handler writes a byte to one end of a socket pair, and
 * a notifier on the other end reads it and quits from ordinary code.
 */
#include "QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPair[2] = {-1, -1};

void OnSignal(int)
{
    // Only async-signal-safe work here: wake the event loop through the pair.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPair[0], &byte, 1);
}

} // namespace

void QuitOnSignals(QObject* parent)
{
    // The pair must exist before the handlers are installed; if it can't be made, both signals
    // keep their previous action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPair) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPair[1], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(g_signalPair[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}
