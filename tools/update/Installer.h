#pragma once
// Installs an update package once the monitor has ended. It trusts nothing it is handed: the
// description's signature, the version and the package's size and SHA-256 are checked again
// here, on the bytes read from the package file it holds open (never more than
// update_max_package_bytes), before anything is unpacked.
// The files are unpacked into a staging folder inside the program folder, given plain modes
// and swapped in under a journal (FolderSwap), then the new program is started. Every way
// out that does not install removes the package and the staging folder, records the
// version as failed when its description's signature verified, and starts the old program
// again, once.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct UpdateDescription;

struct InstallRequest {
    qint64 pid = 0;          // the monitor that must end first
    QString description;     // the ridewatch.inf the monitor acted on
    QString package;         // the downloaded tar.gz
    QString programDir;
    QString program;         // started once the files are in (or, on failure, again)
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
    // Why the description cannot be trusted (unreadable, too long, a key twice, no key, a
    // signature that does not verify); empty when its signature verified.
    QString checkSignature(const UpdateDescription& d) const;
    void recordFailure(const UpdateDescription& d);
    bool install(const UpdateDescription& d);
    bool checkMembers(const QByteArray& package);
    bool unpack(const QByteArray& package, const QString& staging);
    bool collectFiles(const QString& staging, QStringList* files);
    bool swapIn(const QString& staging, const QStringList& files);
    void removeHandedFiles();
    void removeStaleStaging();
    void startProgram(const char* which);

    InstallRequest m_request;
    QString m_unverified;  // checkSignature's answer for the handed description
};
