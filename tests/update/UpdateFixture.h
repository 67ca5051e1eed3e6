#pragma once
// What the update tests share: a signing key, packages made with the real tar, signed
// descriptions, and whole-folder snapshots to see what an install changed.

#include "platform/UpdateDescription.h"
#include "platform/UpdateSignature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>

struct SigningKey {
    QByteArray publicKey;
    QByteArray secretKey;

    static SigningKey make()
    {
        SigningKey k;
        UpdateSignature::GenerateKeyPair(&k.publicKey, &k.secretKey);
        return k;
    }
    QString publicBase64() const { return QString::fromLatin1(publicKey.toBase64()); }
    // "[settings]" with this key, as the program folder's ridewatch.conf carries it.
    QByteArray conf(const QByteArray& more = {}) const
    {
        return "[settings]\nupdate_public_key=" + publicKey.toBase64() + '\n' + more;
    }
};

// The description of package as it is published: signed over version, path, size and hash.
inline UpdateDescription SignedDescription(const SigningKey& key, const QString& version, const QString& path,
                                           const QByteArray& package)
{
    UpdateDescription d;
    d.version = version;
    d.file = path;
    d.size = package.size();
    d.sha256 = QCryptographicHash::hash(package, QCryptographicHash::Sha256);
    d.signature = UpdateSignature::Sign(d.signedText(), key.secretKey);
    return d;
}

inline bool WriteFile(const QString& path, const QByteArray& content, QFile::Permissions mode = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return false;
    f.close();
    return mode == QFile::Permissions() || f.setPermissions(mode);
}

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

constexpr QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// A tar.gz of members of folder from, taken as written (-P keeps a name like "../x").
inline QByteArray TarGz(const QString& from, const QStringList& members)
{
    QProcess tar;
    tar.setWorkingDirectory(from);
    tar.start(QStringLiteral("tar"), QStringList{QStringLiteral("-czPf"), QStringLiteral("-")} + members);
    if (!tar.waitForFinished(30000) || tar.exitCode() != 0)
        return {};
    return tar.readAllStandardOutput();
}

// Every entry below dir with its content ("<dir>", "<link>" for those), by relative path.
inline QMap<QString, QByteArray> Snapshot(const QString& dir)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries.insert(QDir(dir).relativeFilePath(info.filePath()),
                       info.isSymLink() ? "<link>" : info.isDir() ? "<dir>" : ReadFile(info.filePath()));
    }
    return entries;
}

inline QStringList FilesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}
