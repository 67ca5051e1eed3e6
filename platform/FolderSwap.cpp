/*
 * Replaces files in the program folder by renames that a journal can undo or complete. The order
 * is prepare(), step() for 0 up to stepCount() - 1, markInstalled(), and last
 * RecoverInterruptedSwap(), which after a finished swap clears away the kept files, the staging
 * folder and the journal. The journal's state line decides the direction of a recovery; before it
 * says installed, the staged copies and ".old" files still on disk show how far the renames came.
 * None of these functions takes SwapLock itself.
 */
#include "platform/FolderSwap.h"

#include "platform/UpdateLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString kJournal = QStringLiteral("ridewatch-update.journal");
const QString kStagingPrefix = QStringLiteral(".update-staging-");
// Compared with the whole first line, so a journal with any other heading is refused, not half
// read.
constexpr char kJournalHeader[] = "ridewatch update journal 1";

QString oldName(const QString& target)
{
    return target + QLatin1String(".old");
}

bool present(const QString& path)
{
    // exists() follows a link and is false when its target is gone, yet such a link still occupies
    // the name.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Data and names reach the disk before anything depends on them.
void syncPath(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool renamePath(const QString& from, const QString& to)
{
    // rename() replaces an existing file in one move and does not follow a link in the last
    // segment, only in the folders before it.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    UpdateLog(QStringLiteral("cannot rename %1 to %2: %3")
                  .arg(from, to, QString::fromLocal8Bit(std::strerror(errno))));
    return false;
}

// The first folder on the way from the program folder down to rel that is a symbolic link,
// relative; empty when there is none. A rename through it would write wherever it points.
QString linkedParent(const QString& programDir, const QString& rel)
{
    const QStringList segments = rel.split(u'/');
    QString path;
    // Stops before the last segment: for maps/tiles/a.png it looks at maps and maps/tiles.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        path = path.isEmpty() ? segments[i] : path + u'/' + segments[i];
        if (QFileInfo(QDir(programDir).filePath(path)).isSymLink())
            return path;
    }
    return {};
}

// A journal names only paths below the program folder.
bool isRelativeInside(const QString& rel)
{
    if (rel.isEmpty() || rel.startsWith(u'/'))
        return false;
    // split() keeps empty parts, so a//b and a trailing slash are refused too.
    const QStringList segments = rel.split(u'/');
    for (const QString& s : segments)
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
            return false;
    return true;
}

struct Journal {
    bool installed = false;
    QString staging;          // relative
    QStringList folders;      // relative, parents first
    QList<std::pair<bool, QString>> files;  // kept, relative
};

std::optional<Journal> readJournal(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Journal j;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.value(0) != kJournalHeader)
        return std::nullopt;
    // Lines of no known form are passed over. "state swapping" is one of them: installed stays
    // false, which means undo. "file 1 maps/a.png" gives kept = true and the path from position 7
    // on.
    for (const QByteArray& raw : lines.mid(1)) {
        const QString line = QString::fromUtf8(raw);
        if (line == QLatin1String("state installed"))
            j.installed = true;
        else if (line.startsWith(QLatin1String("staging ")))
            j.staging = line.mid(8);
        else if (line.startsWith(QLatin1String("folder ")))
            j.folders.append(line.mid(7));
        else if (line.startsWith(QLatin1String("file 0 ")) || line.startsWith(QLatin1String("file 1 ")))
            j.files.append({line.at(5) == u'1', line.mid(7)});
    }
    // The recovery deletes this folder with all it holds, so it must be a single name directly in
    // the program folder and bear the staging prefix.
    if (!isRelativeInside(j.staging) || j.staging.contains(u'/') || !j.staging.startsWith(kStagingPrefix))
        return std::nullopt;
    for (const QString& f : std::as_const(j.folders))
        if (!isRelativeInside(f))
            return std::nullopt;
    for (const auto& f : std::as_const(j.files))
        if (!isRelativeInside(f.second))
            return std::nullopt;
    return j;
}

} // namespace

// Both folders are made absolute so that the relative staging path and the comparison of parents
// in markInstalled() work on one form. stagingDir must sit directly in programDir under a
// .update-staging- name, or readJournal() refuses the journal.
FolderSwap::FolderSwap(const QString& programDir, const QString& stagingDir, const QStringList& files)
    : m_programDir(QDir(programDir).absolutePath())
    , m_stagingDir(QDir(stagingDir).absolutePath())
    , m_files(files)
{
}

// Reads m_kept for every file, so prepare() must have been through its whole loop first.
bool FolderSwap::writeJournal(const QByteArray& state)
{
    QByteArray text = QByteArray(kJournalHeader) + "\nstate " + state + "\nstaging "
        + QDir(m_programDir).relativeFilePath(m_stagingDir).toUtf8() + '\n';
    for (const QString& f : std::as_const(m_newFolders))
        text += "folder " + f.toUtf8() + '\n';
    for (int i = 0; i < m_files.size(); ++i)
        text += QByteArray("file ") + (m_kept.at(i) ? '1' : '0') + ' ' + m_files.at(i).toUtf8() + '\n';

    // QSaveFile puts the new text in place whole on commit(), so a crash while the state changes
    // leaves the earlier journal readable.
    QSaveFile journal(QDir(m_programDir).filePath(kJournal));
    if (!journal.open(QIODevice::WriteOnly) || journal.write(text) != text.size() || !journal.commit()) {
        UpdateLog(QStringLiteral("cannot write the update journal: %1").arg(journal.errorString()));
        return false;
    }
    syncPath(m_programDir);
    return true;
}

bool FolderSwap::prepare()
{
    const QDir dir(m_programDir);
    const QDir staging(m_stagingDir);
    m_kept.clear();
    m_newFolders.clear();
    m_steps.clear();
    QStringList stagedFolders;
    for (const QString& rel : std::as_const(m_files)) {
        const QString link = linkedParent(m_programDir, rel);
        if (!link.isEmpty()) {
            UpdateLog(QStringLiteral("refused: %1 lies behind the symbolic link %2").arg(rel, dir.filePath(link)));
            return false;
        }
        const QString target = dir.filePath(rel);
        const QFileInfo existing(target);
        if (existing.isDir() && !existing.isSymLink()) {
            UpdateLog(QStringLiteral("cannot replace folder %1 with a file").arg(target));
            return false;
        }
        // Noted before any rename; afterwards a file at target could be the old one or the new
        // one.
        const bool kept = present(target);
        m_kept.append(kept);
        // A stale ".old" would be taken for this swap's kept file by a recovery.
        if (present(oldName(target)) && !QFile::remove(oldName(target))) {
            UpdateLog(QStringLiteral("cannot remove %1").arg(oldName(target)));
            return false;
        }
        // For maps/tiles/a.png this visits maps/tiles, then maps, and ends at the "." that path()
        // gives for a bare name.
        for (QString p = QFileInfo(rel).path(); p != QLatin1String("."); p = QFileInfo(p).path()) {
            if (!present(dir.filePath(p)) && !m_newFolders.contains(p))
                m_newFolders.append(p);
            if (!stagedFolders.contains(p))
                stagedFolders.append(p);
        }
        // A present file takes two steps and a new one takes one: three files, two of them
        // present, make five steps.
        if (kept)
            m_steps.append({target, oldName(target), rel});
        m_steps.append({staging.filePath(rel), target, rel});
        syncPath(staging.filePath(rel));
    }
    for (const QString& p : std::as_const(stagedFolders))
        syncPath(staging.filePath(p));
    syncPath(m_stagingDir);
    // Parents before their children.
    std::sort(m_newFolders.begin(), m_newFolders.end(),
              [](const QString& a, const QString& b) { return a.count(u'/') < b.count(u'/'); });

    // Written before the first mkdir, so that a recovery knows which folders the swap made.
    if (!writeJournal("swapping"))
        return false;
    for (const QString& p : std::as_const(m_newFolders)) {
        if (!QDir().mkdir(dir.filePath(p))) {
            UpdateLog(QStringLiteral("cannot create folder %1").arg(dir.filePath(p)));
            return false;
        }
    }
    return true;
}

bool FolderSwap::step(int index)
{
    // index must be below stepCount(), and the steps must run in rising order: a new file moved in
    // before the old one is out would overwrite the only old copy.
    const Rename& r = m_steps.at(index);
    // Checked again at each rename: the folders on the way are the program folder's, not the
    // staged ones.
    const QString link = linkedParent(m_programDir, r.rel);
    if (!link.isEmpty()) {
        UpdateLog(QStringLiteral("refused: %1 lies behind the symbolic link %2")
                      .arg(r.rel, QDir(m_programDir).filePath(link)));
        return false;
    }
    return renamePath(r.from, r.to);
}

bool FolderSwap::markInstalled()
{
    const QDir dir(m_programDir);
    // The renames must be on disk before the journal says installed. Otherwise a power cut could
    // leave that state beside lost renames, and the recovery would delete old files that are still
    // needed.
    for (const QString& rel : std::as_const(m_files)) {
        const QString parent = QFileInfo(dir.filePath(rel)).absolutePath();
        if (parent != m_programDir)
            syncPath(parent);
    }
    syncPath(m_programDir);
    return writeJournal("installed");
}

bool HasSwapJournal(const QString& programDir)
{
    // Also true for a journal that does not parse, which RecoverInterruptedSwap() reports as
    // Failed.
    return present(QDir(programDir).filePath(kJournal));
}

SwapRecovery RecoverInterruptedSwap(const QString& programDir)
{
    const QDir dir(programDir);
    const QString journalPath = dir.filePath(kJournal);
    if (!present(journalPath))
        return SwapRecovery::Nothing;
    const std::optional<Journal> j = readJournal(journalPath);
    if (!j) {
        UpdateLog(QStringLiteral("unreadable update journal %1 left as it is").arg(journalPath));
        return SwapRecovery::Failed;
    }

    // One failure does not end the loops. Each operation stands left of "&& ok" so that it still
    // runs when ok is already false.
    bool ok = true;
    if (j->installed) {
        for (const auto& [kept, rel] : j->files)
            if (kept && present(oldName(dir.filePath(rel))))
                ok = QFile::remove(oldName(dir.filePath(rel))) && ok;
    } else {
        // A kept file without its ".old" was not moved out yet or is already back, so it is left
        // alone; this lets the recovery be repeated. A new file whose staged copy is still there
        // was not moved in, so its target is not touched.
        for (auto f = j->files.crbegin(); f != j->files.crend(); ++f) {
            const QString target = dir.filePath(f->second);
            if (f->first) {
                // The kept old file goes back over whatever the swap had put in its place.
                if (present(oldName(target)))
                    ok = renamePath(oldName(target), target) && ok;
            } else if (!present(QDir(dir.filePath(j->staging)).filePath(f->second)) && present(target)) {
                ok = QFile::remove(target) && ok;  // the new file had been moved in
            }
        }
        // Children first, since rmdir() removes only empty folders. One that holds other files
        // stays, and that does not count as a failure.
        for (auto f = j->folders.crbegin(); f != j->folders.crend(); ++f)
            QDir().rmdir(dir.filePath(*f));
    }
    syncPath(programDir);
    if (!ok) {
        UpdateLog(QStringLiteral("the interrupted update could not be fully %1; the journal stays for the next try")
                      .arg(j->installed ? QStringLiteral("completed") : QStringLiteral("undone")));
        return SwapRecovery::Failed;
    }
    // Deleted only after full success, because another try needs the staged copies to tell which
    // new files were moved in. The journal goes last, as it alone records the staging folder's
    // name.
    QDir(dir.filePath(j->staging)).removeRecursively();
    QFile::remove(journalPath);
    syncPath(programDir);
    return j->installed ? SwapRecovery::RolledForward : SwapRecovery::RolledBack;
}

SwapLock::SwapLock(const QString& programDir)
    : m_path(QDir(programDir).filePath(QStringLiteral("ridewatch-update.lock")))
{
}

SwapLock::~SwapLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SwapLock::take(bool wait)
{
    // The descriptor is kept when flock() fails, so the next call tries again on the same open
    // file. O_CLOEXEC keeps it out of programs started from here, which could otherwise hold the
    // lock on after this process.
    if (m_fd < 0)
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_fd < 0)
        return false;
    return ::flock(m_fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0;
}

bool SwapLock::tryLock()
{
    return take(false);
}

bool SwapLock::lock()
{
    return take(true);
}
