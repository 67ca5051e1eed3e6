/*
 * Installs a downloaded update into the program folder once the running program has ended, then
 * starts the program again. Control runs from run through install, where the description's
 * signature, the version, the size, the hash and the member list are checked before anything is
 * unpacked. The unpacked files are checked again in a staging folder and handed to FolderSwap. run
 * fills m_unverified first, because both install and recordFailure decide by it. The swap happens
 * under a lock on the program folder, and a refusal is logged with its reason.
 */
#include "tools/update/Installer.h"

#include "common/AppConfig.h"
#include "common/Dialogs.h"
#include "platform/FailedUpdate.h"
#include "platform/FolderSwap.h"
#include "platform/UpdateDescription.h"
#include "platform/UpdateLog.h"
#include "platform/UpdateSignature.h"
#include "tools/update/PackageNames.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

constexpr int TarTimeoutMs = 120000;

// A process that has ended but was not yet collected by its parent still answers kill(pid, 0), so
// without this test the wait would run to its timeout.
bool isZombie(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // The state follows the command name, which ends at the last ')'.
    const QByteArray line = stat.readAll();
    // In "42 (a) b) Z 1" the last ')' is at 8 and the state at 10. Searching for the first ')'
    // would misread a command name that holds one.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && line.at(close + 2) == 'Z';
}

// tar reads the package from its standard input: the bytes that were checked are the bytes
// that are unpacked.
bool runTar(const QStringList& arguments, const QByteArray& input, QByteArray* output)
{
    QProcess tar;
    // By its full path: a tar found on the PATH is whatever the PATH offers.
    tar.start(QStringLiteral("/usr/bin/tar"), arguments);
    if (tar.waitForStarted()) {
        tar.write(input);
        // Closing the channel lets tar see the end of its input once the pending bytes are
        // written.
        tar.closeWriteChannel();
    }
    // This wait also moves the data through the pipes in both directions. If tar never started it
    // returns false at once, so that case is logged here too.
    if (!tar.waitForFinished(TarTimeoutMs)) {
        UpdateLog(QStringLiteral("tar did not run: %1").arg(tar.errorString()));
        tar.kill();
        // Collects the killed process before the QProcess is destroyed.
        tar.waitForFinished();
        return false;
    }
    if (tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0) {
        UpdateLog(QStringLiteral("tar failed: %1").arg(QString::fromLocal8Bit(tar.readAllStandardError()).trimmed()));
        return false;
    }
    if (output)
        *output = tar.readAllStandardOutput();
    return true;
}

// Returns false so that a check can log its reason and fail in one statement.
bool refuse(const QString& why)
{
    UpdateLog(QStringLiteral("refused package: ") + why);
    return false;
}

// The handed description, read whole or not at all: a longer text is refused, not cut.
UpdateDescription readDescription(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        UpdateDescription d;
        d.defect = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return d;
    }
    // The one byte past the limit is what tells an overlong text from one that just fits.
    return UpdateDescription::parse(file.read(UpdateDescription::MaxBytes + 1));
}

} // namespace

// Signal 0 sends nothing and only asks whether the process exists. The check comes before the
// timeout test, so a timeout of 0 still looks once; a timeout of 120 looks at 0, 50, 100 and 150
// ms and then gives up.
bool WaitForProcessEnd(qint64 pid, int timeoutMs)
{
    for (int waited = 0;; waited += 50) {
        // EPERM means the process exists but belongs to someone else: still running.
        if ((::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) || isZombie(pid))
            return true;
        if (waited >= timeoutMs)
            return false;
        QThread::msleep(50);
    }
}

// Compares whole segments: "a/../b" is refused, while "a..b" and the "./" that many archives put
// in front of their names pass.
bool IsSafeMemberName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(u'/'))
        return false;
    const QStringList segments = name.split(u'/');
    for (const QString& s : segments)
        if (s == QLatin1String(".."))
            return false;
    return true;
}

// Returns an empty text when the signature verifies, otherwise the reason it cannot be relied on.
// The key comes from the configuration in the installed program folder, not from the package, and
// without a valid key the update is refused rather than let through unchecked.
QString Installer::checkSignature(const UpdateDescription& d) const
{
    if (!d.defect.isEmpty())
        return d.defect;
    const AppConfig config = AppConfig::load(m_request.programDir);
    const QByteArray publicKey =
        UpdateSignature::DecodeBase64Exact(config.update_public_key, UpdateSignature::PublicKeyBytes);
    if (publicKey.isEmpty())
        return QStringLiteral("no valid update_public_key in %1").arg(m_request.programDir);
    if (!d.signatureVerifies(publicKey))
        return QStringLiteral("the description's signature does not verify");
    return {};
}

// Reads m_unverified, so it may be called only after run has set it.
void Installer::recordFailure(const UpdateDescription& d)
{
    // Only a signed version is held back: the version of a description nobody signed is
    // anybody's text, and recording it would hold back every genuine update up to it.
    if (!m_unverified.isEmpty()) {
        UpdateLog(QStringLiteral("nothing recorded as failed: %1").arg(m_unverified));
        return;
    }
    FailedUpdate::write(m_request.programDir, d.version);
}

int Installer::run(int waitMs)
{
    const InstallRequest& r = m_request;
    const UpdateDescription d = readDescription(r.description);
    m_unverified = checkSignature(d);

    UpdateLog(QStringLiteral("waiting for process %1 to end").arg(r.pid));
    // The program is still running here, so unlike the other failure below this one does not start
    // it again.
    if (!WaitForProcessEnd(r.pid, waitMs)) {
        UpdateLog(QStringLiteral("process %1 is still running; nothing installed").arg(r.pid));
        removeHandedFiles();
        recordFailure(d);
        return 1;
    }

    // The inner block ends the lock's life before the program is started.
    bool installed = false;
    {
        SwapLock lock(r.programDir);
        if (!lock.lock()) {
            UpdateLog(QStringLiteral("cannot lock %1 for the update").arg(r.programDir));
        } else {
            // A swap an earlier run left half done is settled before this one starts, and
            // what a run killed while unpacking left is removed.
            RecoverInterruptedSwap(r.programDir);
            removeStaleStaging();
            installed = install(d);
        }
    }
    // The handed files go whatever the outcome; the description is already in memory, so its
    // version can still be logged and recorded.
    removeHandedFiles();
    if (!installed) {
        UpdateLog(QStringLiteral("update to %1 not installed; the program folder is unchanged").arg(d.version));
        // Recorded before the program starts, so that it does not start ahead of its own failure
        // record.
        recordFailure(d);
        startProgram("the old program");
        return 1;
    }
    FailedUpdate::clear(r.programDir);
    UpdateLog(QStringLiteral("update to %1 installed").arg(d.version));
    startProgram("the new program");
    return 0;
}

// Must run under the lock, or it could delete the folder another run is unpacking into. The
// pattern has to match the name install gives its staging folder, and Hidden is needed because
// that name starts with a dot.
void Installer::removeStaleStaging()
{
    const QDir dir(m_request.programDir);
    const QStringList stale = dir.entryList({QStringLiteral(".update-staging-*")},
                                            QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : stale)
        QDir(dir.filePath(name)).removeRecursively();
}

void Installer::removeHandedFiles()
{
    QFile::remove(m_request.package);
    QFile::remove(m_request.description);
}

// The program runs detached and outlives the installer. A failed start is only logged and does not
// change the exit status.
void Installer::startProgram(const char* which)
{
    UpdateLog(QStringLiteral("starting %1 %2").arg(QLatin1String(which), m_request.program));
    if (!QProcess::startDetached(m_request.program, {}, m_request.programDir))
        UpdateLog(QStringLiteral("cannot start %1").arg(m_request.program));
}

bool Installer::install(const UpdateDescription& d)
{
    const InstallRequest& r = m_request;
    // Has to stay first: the lines below use the description's fields, and dereferencing the
    // parsed version counts on a description without defect.
    if (!m_unverified.isEmpty())
        return refuse(m_unverified);
    const AppConfig config = AppConfig::load(r.programDir);
    const FileVersion announced = *ParseFileVersion(d.version);
    const std::optional<FileVersion> installedVersion =
        ParseFileVersion(FileVersionText(r.program));
    // The same version is refused as well as an older one. If the installed program's version
    // cannot be read, there is nothing to compare and the update goes on.
    if (installedVersion && announced <= *installedVersion)
        return refuse(QStringLiteral("%1 is not newer than the installed program").arg(d.version));

    // The package is checked and unpacked from memory: nothing past the cap is read.
    if (d.size > config.update_max_package_bytes)
        return refuse(QStringLiteral("%1 bytes announced, more than update_max_package_bytes (%2)")
                          .arg(d.size)
                          .arg(config.update_max_package_bytes));
    QFile file(r.package);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("cannot read %1: %2").arg(r.package, file.errorString()));
    if (file.size() != d.size)
        return refuse(QStringLiteral("%1 bytes, %2 announced").arg(file.size()).arg(d.size));
    const QByteArray package = file.read(d.size);
    // Catches a file that changed after the size check: if 1000 bytes were announced and it grew
    // to 1200 meanwhile, the read gives 1000 but atEnd is false.
    if (package.size() != d.size || !file.atEnd())
        return refuse(QStringLiteral("the package changed while it was read"));
    if (QCryptographicHash::hash(package, QCryptographicHash::Sha256) != d.sha256)
        return refuse(QStringLiteral("the package's SHA-256 does not match the description"));
    if (!checkMembers(package))
        return false;

    // Inside the program folder the staged files are normally on the same file system, where a
    // move is a rename and not a copy. QTemporaryDir deletes the folder on each return below, so
    // the swap has to be settled before install returns.
    QTemporaryDir staging(QDir(r.programDir).filePath(QStringLiteral(".update-staging-XXXXXX")));
    if (!staging.isValid())
        return refuse(QStringLiteral("cannot create a staging folder: %1").arg(staging.errorString()));
    QStringList files;
    if (!unpack(package, staging.path()) || !collectFiles(staging.path(), &files))
        return false;
    if (files.isEmpty())
        return refuse(QStringLiteral("it holds no files"));
    const QString stagedProgram = QDir(staging.path()).filePath(QFileInfo(r.program).fileName());
    const QString note = FileVersionText(stagedProgram);
    // A program without a version text is accepted. One whose text does not parse is refused,
    // since an empty optional never equals the announced version.
    if (!note.isEmpty() && ParseFileVersion(note) != announced)
        return refuse(QStringLiteral("its program carries version %1, %2 announced").arg(note, d.version));
    return swapIn(staging.path(), files);
}

// Lists the package twice: the plain listing gives bare names for the path check, the verbose one
// gives the type and mode letters. Both run before unpacking, so a refused package writes nothing
// to the folder.
bool Installer::checkMembers(const QByteArray& package)
{
    QByteArray names;
    QByteArray modes;
    if (!runTar({QStringLiteral("-tzf"), QStringLiteral("-")}, package, &names)
        || !runTar({QStringLiteral("-tvzf"), QStringLiteral("-")}, package, &modes))
        return refuse(QStringLiteral("not a readable tar.gz"));
    int count = 0;
    for (const QByteArray& line : names.split('\n')) {
        if (line.isEmpty())
            continue;
        const QString name = QString::fromUtf8(line);
        if (!IsSafeMemberName(name))
            return refuse(QStringLiteral("member \"%1\" leaves the program folder").arg(name));
        ++count;
    }
    if (count == 0)
        return refuse(QStringLiteral("it is empty"));
    // "-rwsr-xr-x user/group size date time name": type and permission letters come first.
    for (const QByteArray& line : modes.split('\n')) {
        // Skips lines too short for the ten letters read below, such as the empty piece after the
        // last line break.
        if (line.size() < 10)
            continue;
        const QString member = QString::fromUtf8(line);
        if (line[0] != '-' && line[0] != 'd')
            return refuse(QStringLiteral("\"%1\" is not a plain file or folder").arg(member));
        // Index 3 is the owner's execute place and index 6 the group's. A capital S is the same
        // bit without execute permission.
        if (line[3] == 's' || line[3] == 'S' || line[6] == 's' || line[6] == 'S')
            return refuse(QStringLiteral("\"%1\" is setuid or setgid").arg(member));
        // Index 8 is the write letter for others, as in "-rw-rw-rw-".
        if (line[8] == 'w')
            return refuse(QStringLiteral("\"%1\" is writable by everyone").arg(member));
    }
    return true;
}

bool Installer::unpack(const QByteArray& package, const QString& staging)
{
    // Even when run as root, the files then belong to the user running tar, and the umask applies
    // to their modes until collectFiles sets them.
    return runTar({QStringLiteral("-xzf"), QStringLiteral("-"), QStringLiteral("-C"), staging,
                   QStringLiteral("--no-same-owner"), QStringLiteral("--no-same-permissions")},
                  package, nullptr);
}

// Looks at what tar really put on disk, not at its listing, and fills files with paths relative to
// the staging folder. Folders are checked and given a mode but not listed.
bool Installer::collectFiles(const QString& staging, QStringList* files)
{
    const QDir root(staging);
    // Hidden brings in dot files; System brings in broken links, pipes and devices, which would
    // otherwise go unnoticed instead of being refused.
    QDirIterator it(staging, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = root.relativeFilePath(info.filePath());
        // Links could point anywhere once moved into the program folder; devices and pipes
        // have no place in a program folder; a line break would break the journal.
        if (info.isSymLink() || (!info.isFile() && !info.isDir()))
            return refuse(QStringLiteral("\"%1\" is not a plain file or folder").arg(rel));
        if (std::any_of(rel.begin(), rel.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }))
            return refuse(QStringLiteral("a member's name holds a control character"));
        const QString reserved = ReservedMemberReason(rel);
        if (!reserved.isEmpty())
            return refuse(reserved);
        // Plain modes whatever the package carried: executables 0755, the rest 0644.
        const QByteArray path = QFile::encodeName(info.filePath());
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0)
            return refuse(QStringLiteral("cannot read %1").arg(rel));
        // The condition is the whole "folder or owner may execute" test, as ?: binds looser than
        // ||. A file with 0700 becomes 0755, one with 0640 becomes 0644, and folders need the
        // execute bits to be entered.
        const mode_t mode = info.isDir() || (st.st_mode & S_IXUSR) ? 0755 : 0644;
        if (::chmod(path.constData(), mode) != 0)
            return refuse(QStringLiteral("cannot set the mode of %1").arg(rel));
        if (info.isFile())
            files->append(rel);
    }
    // The iterator promises no order; sorting makes the swap's steps the same for the same
    // package.
    files->sort();
    return true;
}

// Each stage runs only if the one before succeeded, and markInstalled comes last because it
// decides the direction of the recovery.
bool Installer::swapIn(const QString& staging, const QStringList& files)
{
    FolderSwap swap(m_request.programDir, staging, files);
    bool ok = swap.prepare();
    for (int i = 0; ok && i < swap.stepCount(); ++i)
        ok = swap.step(i);
    ok = ok && swap.markInstalled();
    // Rolls the swap forward when it was marked installed, back otherwise.
    const SwapRecovery settled = RecoverInterruptedSwap(m_request.programDir);
    // Both must hold: a swap with all its steps done still counts as failed if settling it did not
    // end in a roll forward.
    return ok && settled == SwapRecovery::RolledForward;
}
