#include "CommandOutput.h"

#include <cstdio>

int Complain(const QString& text, int status)
{
    // The server's sentences may run over lines of their own: still one line.
    std::fprintf(stderr, "ridewatch-history: %s\n", qPrintable(text.simplified()));
    return status;
}

CommandOutput::CommandOutput(const QString& path)
{
    if (path.isEmpty()) {
        m_stdout.open(stdout, QIODevice::WriteOnly);
        m_device = &m_stdout;
    } else {
        m_file = std::make_unique<QSaveFile>(path);
        m_file->open(QIODevice::WriteOnly);
        m_device = m_file.get();
    }
}

bool CommandOutput::close()
{
    if (m_file)
        return m_file->commit();
    return m_stdout.flush();
}
