#pragma once
// Settings of the embedded browser library that must be in place before the QApplication
// (and with it the browser library) starts: the remote-debugging listener, bound to
// 127.0.0.1 only, and the sandbox, which Chromium refuses to run as root.

// Call before constructing QApplication. port 0 opens no debugging listener.
void PrepareBrowserEnvironment(int remoteDebuggingPort);
// The same for a process whose effective user is root or not, as given.
void PrepareBrowserEnvironment(int remoteDebuggingPort, bool runningAsRoot);
