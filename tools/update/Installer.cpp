#include "tools/update/Installer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

namespace {

constexpr int TarTimeoutMs = 120000;

bool isZombie(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // The state follows the command name, which ends at the last ')'.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && line.at(close + 2) == 'Z';
}

bool renamePath(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    LogLine(QStringLiteral("cannot rename %1 to %2: %3").arg(from, to, QString::fromLocal8Bit(std::strerror(errno))));
    return false;
}

bool runTar(const QStringList& arguments, QByteArray* output)
{
    QProcess tar;
    tar.start(QStringLiteral("tar"), arguments);
    if (!tar.waitForStarted() || !tar.waitForFinished(TarTimeoutMs)) {
        LogLine(QStringLiteral("tar did not run: %1").arg(tar.errorString()));
        tar.kill();
        return false;
    }
    if (tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0) {
        LogLine(QStringLiteral("tar failed: %1").arg(QString::fromLocal8Bit(tar.readAllStandardError()).trimmed()));
        return false;
    }
    if (output)
        *output = tar.readAllStandardOutput();
    return true;
}

} // namespace

void LogLine(const QString& text)
{
    std::fprintf(stderr, "ridewatch-update: %s\n", qPrintable(text));
    std::fflush(stderr);
}

bool WaitForProcessEnd(qint64 pid, int timeoutMs)
{
    for (int waited = 0;; waited += 100) {
        // EPERM means the process exists but belongs to someone else: still running.
        if ((::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) || isZombie(pid))
            return true;
        if (waited >= timeoutMs)
            return false;
        QThread::msleep(100);
    }
}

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

int Installer::run(int waitMs)
{
    const InstallRequest& r = m_request;
    LogLine(QStringLiteral("waiting for process %1 to end").arg(r.pid));
    if (!WaitForProcessEnd(r.pid, waitMs)) {
        LogLine(QStringLiteral("process %1 is still running; nothing installed").arg(r.pid));
        return 1;
    }

    int result = 1;
    {
        QTemporaryDir staging(QDir(r.programDir).filePath(QStringLiteral(".update-staging-XXXXXX")));
        QStringList members;
        QStringList files;
        if (!staging.isValid())
            LogLine(QStringLiteral("cannot create a staging folder in %1: %2").arg(r.programDir, staging.errorString()));
        else if (listMembers(&members) && unpack(staging.path()) && collectFiles(staging.path(), &files)
                 && swapIn(staging.path(), files))
            result = 0;
    }
    // A package that was refused or failed would be refused again: it goes either way.
    QFile::remove(r.package);
    if (result != 0) {
        LogLine(QStringLiteral("update not installed; the program folder is unchanged"));
        return result;
    }

    LogLine(QStringLiteral("update installed; starting %1").arg(r.program));
    if (!QProcess::startDetached(r.program, {}, r.programDir)) {
        LogLine(QStringLiteral("cannot start %1").arg(r.program));
        return 1;
    }
    return 0;
}

bool Installer::listMembers(QStringList* members)
{
    QByteArray listing;
    if (!runTar({QStringLiteral("-tzf"), m_request.package}, &listing))
        return false;
    for (const QByteArray& line : listing.split('\n')) {
        if (line.isEmpty())
            continue;
        const QString name = QString::fromUtf8(line);
        if (!IsSafeMemberName(name)) {
            LogLine(QStringLiteral("refused package: member \"%1\" leaves the program folder").arg(name));
            return false;
        }
        members->append(name);
    }
    if (members->isEmpty()) {
        LogLine(QStringLiteral("refused package: it is empty"));
        return false;
    }
    return true;
}

bool Installer::unpack(const QString& staging)
{
    return runTar({QStringLiteral("-xzf"), m_request.package, QStringLiteral("-C"), staging,
                   QStringLiteral("--no-same-owner")},
                  nullptr);
}

bool Installer::collectFiles(const QString& staging, QStringList* files)
{
    const QDir root(staging);
    QDirIterator it(staging, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = root.relativeFilePath(info.filePath());
        // Links could point anywhere once moved into the program folder; devices and pipes
        // have no place in a program folder.
        if (info.isSymLink() || (!info.isFile() && !info.isDir())) {
            LogLine(QStringLiteral("refused package: \"%1\" is not a plain file or folder").arg(rel));
            return false;
        }
        if (info.isFile())
            files->append(rel);
    }
    files->sort();
    return true;
}

bool Installer::swapIn(const QString& staging, const QStringList& files)
{
    struct Step {
        QString target;
        bool keptOld;
    };
    const QDir dir(m_request.programDir);
    QList<Step> done;
    QStringList createdDirs;

    auto rollBack = [&] {
        for (auto step = done.crbegin(); step != done.crend(); ++step) {
            QFile::remove(step->target);
            if (step->keptOld)
                renamePath(step->target + QLatin1String(".old"), step->target);
        }
        for (auto d = createdDirs.crbegin(); d != createdDirs.crend(); ++d)
            QDir().rmdir(*d);
        return false;
    };

    for (const QString& rel : files) {
        const QString target = dir.filePath(rel);
        const QString parent = QFileInfo(target).absolutePath();
        // Record each folder level this install creates, so a roll-back removes it again.
        QStringList missing;
        for (QString p = parent; !QFileInfo::exists(p); p = QFileInfo(p).absolutePath())
            missing.prepend(p);
        for (const QString& p : missing) {
            if (!QDir().mkdir(p)) {
                LogLine(QStringLiteral("cannot create folder %1").arg(p));
                return rollBack();
            }
            createdDirs.append(p);
        }

        const QFileInfo existing(target);
        const bool present = existing.exists() || existing.isSymLink();
        if (present && existing.isDir() && !existing.isSymLink()) {
            LogLine(QStringLiteral("cannot replace folder %1 with a file").arg(target));
            return rollBack();
        }
        const QString old = target + QLatin1String(".old");
        if (present) {
            QFile::remove(old);
            if (!renamePath(target, old))
                return rollBack();
        }
        if (!renamePath(QDir(staging).filePath(rel), target)) {
            if (present)
                renamePath(old, target);
            return rollBack();
        }
        done.append({target, present});
    }

    for (const Step& step : done)
        if (step.keptOld)
            QFile::remove(step.target + QLatin1String(".old"));
    return true;
}
