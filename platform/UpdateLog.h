#pragma once
// Lines about the update on standard error, prefixed with the running program's name, so
// the monitor's and the installer's lines tell apart in one log.

#include <QString>

void UpdateLog(const QString& text);
