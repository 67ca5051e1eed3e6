#pragma once
// Turns SIGINT and SIGTERM into a clean end of the event loop, so that listening sockets
// close and the output is flushed.

class QObject;

void QuitOnSignals(QObject* parent);
