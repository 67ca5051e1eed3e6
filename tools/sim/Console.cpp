#include "Console.h"

#include <cstdio>

void ConsoleLine(const QString& line)
{
    // Text from the network may hold control characters; one event stays one output line.
    QString shown = line;
    for (QChar& c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    }
    const QByteArray bytes = shown.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
