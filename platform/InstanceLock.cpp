#include "platform/InstanceLock.h"

#include "common/FileLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The lock's folder in the user's state folder (which is made when missing, as the log's
// folder is): made 0700 when missing; when present it must be a real folder (not a link)
// owned by this user, and is narrowed to 0700. Returns a reason when it cannot be used.
QString preparePrivateFolder(const QString& folder)
{
    const QString stateHome = QFileInfo(folder).path();
    if (!QDir().mkpath(stateHome))
        return QStringLiteral("cannot create %1").arg(stateHome);
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("cannot create %1: %2").arg(folder, systemError(errno));
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return QStringLiteral("cannot inspect %1: %2").arg(folder, systemError(errno));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a folder").arg(folder);
    if (st.st_uid != ::getuid())
        return QStringLiteral("%1 belongs to another user").arg(folder);
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return QStringLiteral("cannot make %1 private: %2").arg(folder, systemError(errno));
    return QString();
}

} // namespace

InstanceLock::InstanceLock(const QString& name)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists()) {
        m_path = QDir(QString::fromLocal8Bit(runtime)).filePath(name + QStringLiteral(".lock"));
        return;
    }
    // Not the shared temporary folder: another account could take the name there first.
    const QString folder = QDir(UserFolders::fromEnvironment().stateHome).filePath(name);
    m_path = QDir(folder).filePath(name + QStringLiteral(".lock"));
    m_failure = preparePrivateFolder(folder);
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);  // closing the descriptor releases the lock
}

InstanceLock::Outcome InstanceLock::acquire()
{
    if (m_fd >= 0)
        return Outcome::Acquired;
    if (!m_failure.isEmpty())
        return Outcome::Failed;
    // O_NOFOLLOW: a link planted where the lock belongs must not redirect the open.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_failure = QStringLiteral("cannot open %1: %2").arg(m_path, systemError(errno));
        return Outcome::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Outcome::HeldElsewhere;
        m_failure = QStringLiteral("cannot lock %1: %2").arg(m_path, systemError(error));
        return Outcome::Failed;
    }
    m_fd = fd;
    return Outcome::Acquired;
}
