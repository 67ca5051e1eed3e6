#include "platform/BrowserSetup.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <unistd.h>

void PrepareBrowserEnvironment(int remoteDebuggingPort)
{
    PrepareBrowserEnvironment(remoteDebuggingPort, ::geteuid() == 0);
}

void PrepareBrowserEnvironment(int remoteDebuggingPort, bool runningAsRoot)
{
    if (remoteDebuggingPort > 0 && remoteDebuggingPort < 65536) {
        // An open debugging port lets anyone who reaches it run script in the page: listen on
        // the loopback interface only.
        QByteArray address("127.0.0.1:");
        address.append(QByteArray::number(remoteDebuggingPort));
        qputenv("QTWEBENGINE_REMOTE_DEBUGGING", address);
        // Loopback is no boundary between the accounts of one machine.
        std::fprintf(stderr,
                     "ridewatch: remote debugging is open on 127.0.0.1:%d; every local account can drive the map page\n",
                     remoteDebuggingPort);
    } else {
        qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    }
    if (runningAsRoot && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        std::fprintf(stderr, "ridewatch: running as root; the browser runs without its sandbox (--no-sandbox)\n");
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // Screen readers see the map page's content (its document is named, its markers labelled)
    // only when the browser exposes its accessibility tree, which Qt leaves off on Linux unless
    // asked; Chromium builds the tree only while an assistive tool is listening.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
}
