#pragma once
// Installs a verified update package once the monitor has ended: unpacks the tar.gz into a
// staging folder inside the program folder, swaps the files in one by one with renames
// (the old ones kept as ".old" until all are in, put back on failure), then starts the
// new program.

#include <QString>
#include <QStringList>

struct InstallRequest {
    qint64 pid = 0;          // the monitor that must end first
    QString package;         // the verified tar.gz
    QString programDir;
    QString program;         // started once the files are in
};

// True when the process has ended (or is a zombie) within timeoutMs.
bool WaitForProcessEnd(qint64 pid, int timeoutMs);

// A package member may only name a path below the folder it is unpacked into.
bool IsSafeMemberName(const QString& name);

class Installer {
public:
    explicit Installer(InstallRequest request) : m_request(std::move(request)) {}

    // 0 when the new program was started; otherwise the program folder is as it was.
    int run(int waitMs);

private:
    bool listMembers(QStringList* members);
    bool unpack(const QString& staging);
    bool collectFiles(const QString& staging, QStringList* files);
    bool swapIn(const QString& staging, const QStringList& files);

    InstallRequest m_request;
};

// Lines on standard error, prefixed with the tool's name.
void LogLine(const QString& text);
