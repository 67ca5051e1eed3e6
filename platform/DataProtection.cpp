/*
 * Seals text with libsodium's secretbox under a random local key, and opens it again. The key
 * comes from the desktop's secret store if support is built in, enabled and answering in time,
 * otherwise from a key file. protect() may create a key, while unprotect() looks only for existing
 * ones, in both places. The sealed form is Base64 over the nonce, the authentication tag and the
 * ciphertext, in that order.
 */
#include "platform/DataProtection.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef RIDEWATCH_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace {

constexpr int kKeyBytes = crypto_secretbox_KEYBYTES;
const QString kServiceName = QStringLiteral("ridewatch");
const QString kKeyEntry = QStringLiteral("password-key");

bool sodiumReady()
{
    // sodium_init() gives 0 the first time and 1 if already done, so only a negative result is a
    // failure. The outcome is kept for the life of the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Wipes a key buffer when it goes out of scope.
struct KeyWiper {
    // A reference, so the wiper must be declared after its buffer: destruction runs in reverse
    // order and the buffer is still alive when wiped.
    QByteArray& key;
    ~KeyWiper()
    {
        if (!key.isEmpty())
            sodium_memzero(key.data(), size_t(key.size()));
    }
};

bool writeAll(int fd, const char* data, size_t size)
{
    // One write() may take only part of the data: if 20 of 32 bytes go out, the next round sends
    // the other 12. An interrupted call is repeated.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Reads the key file, refusing anything but a regular file of exactly the key's size that
// belongs to us and that nobody else may read or write.
std::optional<QByteArray> readKeyFile(const QByteArray& path)
{
    // O_NOFOLLOW makes the open fail if the last path component is a symbolic link. The checks
    // below use the descriptor, so the file checked is the file read.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    QByteArray key(kKeyBytes, '\0');
    // The mask 077 covers all group and other bits: mode 0600 leaves 0 and passes, 0640 leaves 040
    // and is refused.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
              && (st.st_mode & 077) == 0 && st.st_size == kKeyBytes;
    if (ok) {
        size_t got = 0;
        while (got < size_t(kKeyBytes)) {
            const ssize_t n = ::read(fd, key.data() + got, size_t(kKeyBytes) - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        ok = got == size_t(kKeyBytes);
    }
    ::close(fd);
    if (!ok) {
        sodium_memzero(key.data(), size_t(key.size()));
        return std::nullopt;
    }
    return key;
}

// Writes a fresh key beside the final name and links it into place, so that the key file
// is either absent or whole, and a key another process made first is never overwritten.
bool createKeyFile(const QString& dir, const QByteArray& path)
{
    if (!QDir().mkpath(dir))
        return false;
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    // The random name keeps processes apart, and the shared directory matters because a hard link
    // cannot cross file systems.
    const QByteArray temp = QFile::encodeName(dir + QStringLiteral("/.key-")
                                              + QUuid::createUuid().toString(QUuid::Id128));
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    QByteArray key(kKeyBytes, '\0');
    KeyWiper wipe{key};
    randombytes_buf(key.data(), size_t(kKeyBytes));
    // The umask can strip bits from the mode given to open(), so it is set again. fsync() comes
    // before the link, so the final name does not appear ahead of the key's bytes.
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, key.constData(), size_t(kKeyBytes)) && ::fsync(fd) == 0;
    // close() stands first in the expression so that it runs even after a failed write.
    ok = (::close(fd) == 0) && ok;
    // EEXIST counts as success: another process made its key first, and fileKey() then reads that
    // one.
    if (ok)
        ok = ::link(temp.constData(), path.constData()) == 0 || errno == EEXIST;
    ::unlink(temp.constData());
    return ok;
}

#ifdef RIDEWATCH_HAVE_KEYCHAIN
// Runs a keychain job to its end, or gives up after the time-out: a session without a
// secret service may never answer.
bool runJob(QKeychain::Job* job, int timeoutMs)
{
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    // The loop is the timer's context, so a timer still pending is dropped when the loop is
    // destroyed on return.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // A job may finish inside start(); the quit() sent then would be lost and the loop would wait
    // for the time-out.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // An unanswered job cleans up after itself whenever it ends; a finished one is ours.
    if (finished)
        job->deleteLater();
    else
        job->setAutoDelete(true);
    return finished;
}
#endif

} // namespace

// An override directory is used as given. Otherwise XDG_DATA_HOME=/data gives /data/ridewatch, and
// an unset or relative value falls back to ~/.local/share/ridewatch.
DataProtection::Options DataProtection::defaultOptions()
{
    Options o;
    const QString overrideDir = qEnvironmentVariable("RIDEWATCH_KEY_DIR");
    if (!overrideDir.isEmpty()) {
        o.keyDir = overrideDir;
    } else {
        QString base = qEnvironmentVariable("XDG_DATA_HOME");
        if (base.isEmpty() || QDir::isRelativePath(base))
            base = QDir::homePath() + QStringLiteral("/.local/share");
        o.keyDir = base + QStringLiteral("/ridewatch");
    }
    o.useSecretStore = qEnvironmentVariable("RIDEWATCH_NO_SECRET_STORE") != QStringLiteral("1");
    return o;
}

DataProtection::DataProtection(Options options)
    : m_options(std::move(options))
{
}

QString DataProtection::keyFilePath() const
{
    return m_options.keyDir + QStringLiteral("/key");
}

// A key file that exists but is refused by readKeyFile() is not replaced: the link in
// createKeyFile() meets EEXIST, the second read fails too, and the result is empty.
std::optional<QByteArray> DataProtection::fileKey(bool create)
{
    const QByteArray path = QFile::encodeName(keyFilePath());
    if (auto key = readKeyFile(path))
        return key;
    if (!create || !createKeyFile(m_options.keyDir, path))
        return std::nullopt;
    // Read back instead of using the generated key, so that processes racing to create it end up
    // with the same one.
    return readKeyFile(path);
}

std::optional<QByteArray> DataProtection::storeKey(bool create)
{
#ifdef RIDEWATCH_HAVE_KEYCHAIN
    if (!m_options.useSecretStore)
        return std::nullopt;
    auto* read = new QKeychain::ReadPasswordJob(kServiceName);
    // The result and error are read after the job ends. runJob() then uses deleteLater(), which
    // keeps the object alive until control is back in an event loop.
    read->setAutoDelete(false);
    read->setInsecureFallback(false);
    read->setKey(kKeyEntry);
    if (!runJob(read, m_options.secretStoreTimeoutMs))
        return std::nullopt;
    if (read->error() == QKeychain::NoError) {
        QByteArray key = QByteArray::fromBase64(read->binaryData());
        // An entry of the wrong size is left in the store, and the caller falls back on the key
        // file.
        if (key.size() == kKeyBytes)
            return key;
        sodium_memzero(key.data(), size_t(key.size()));
        return std::nullopt;
    }
    // Only a clear "not found" leads to a new key. After another error an entry may still exist,
    // and overwriting it would make values sealed with it unreadable.
    if (read->error() != QKeychain::EntryNotFound || !create)
        return std::nullopt;

    QByteArray key(kKeyBytes, '\0');
    randombytes_buf(key.data(), size_t(kKeyBytes));
    auto* write = new QKeychain::WritePasswordJob(kServiceName);
    write->setAutoDelete(false);
    write->setInsecureFallback(false);
    write->setKey(kKeyEntry);
    write->setBinaryData(key.toBase64());
    // The new key is used only once the store confirms it; text sealed with an unsaved key could
    // not be opened again.
    if (runJob(write, m_options.secretStoreTimeoutMs) && write->error() == QKeychain::NoError)
        return key;
    sodium_memzero(key.data(), size_t(key.size()));
    return std::nullopt;
#else
    Q_UNUSED(create);
    return std::nullopt;
#endif
}

// An empty result means failure. Even an empty text seals to 24 nonce and 16 tag bytes, which is
// 56 Base64 characters.
QString DataProtection::protect(const QString& text)
{
    if (!sodiumReady())
        return {};
    std::optional<QByteArray> key = storeKey(true);
    if (!key)
        key = fileKey(true);
    if (!key)
        return {};
    KeyWiper wipe{*key};

    QByteArray plain = text.toUtf8();
    KeyWiper wipePlain{plain};
    QByteArray sealed(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh nonce for each call, as reuse under one key would break the cipher. It is no secret
    // and travels in front for unprotect().
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.constData()),
                          size_t(plain.size()), nonce, reinterpret_cast<const unsigned char*>(key->constData()));
    return QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> DataProtection::unprotect(const QString& sealedText)
{
    if (!sodiumReady())
        return std::nullopt;
    // Surrounding white space is tolerated, but a character outside Base64 fails the decoding
    // instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(sealedText.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray& sealed = *decoded;
    constexpr int overhead = int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    // Exactly 40 bytes is valid and stands for an empty text; anything shorter cannot hold the
    // nonce and tag.
    if (sealed.size() < overhead)
        return std::nullopt;

    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray plain(sealed.size() - overhead, '\0');
    KeyWiper wipePlain{plain};
    // A value sealed while the secret store was away was sealed with the key file's key,
    // so both keys are tried.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<QByteArray> key = attempt == 0 ? storeKey(false) : fileKey(false);
        if (!key)
            continue;
        KeyWiper wipe{*key};
        // The tag is checked before decrypting, so a wrong key or altered data gives a non-zero
        // result and the loop moves on. For 45 sealed bytes, 21 are passed in and 5 come out.
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                       size_t(sealed.size() - int(crypto_secretbox_NONCEBYTES)), nonce,
                                       reinterpret_cast<const unsigned char*>(key->constData()))
            == 0) {
            QString text = QString::fromUtf8(plain);
            return text;
        }
    }
    // Differs from a present but empty string, which is what a sealed empty text opens to.
    return std::nullopt;
}
