/*
 * Writes one prefixed line and flushes it straight away.
 */
#include "platform/UpdateLog.h"

#include <cerrno>
#include <cstdio>

void UpdateLog(const QString& text)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, qPrintable(text));
    std::fflush(stderr);
}
