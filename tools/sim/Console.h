#pragma once
// The simulator's output: one line on standard output per event, flushed at once so that
// a test or a script reading the pipe sees it immediately. Control characters show as "?".

#include <QString>

void ConsoleLine(const QString& line);
