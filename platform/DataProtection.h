#pragma once
// Per-user protection of a remembered secret: the text is sealed with libsodium's
// secretbox under a 32-byte key that only this user account holds, either in the desktop's
// secret store or in a private key file, and written as Base64 of nonce and ciphertext.

#include <QByteArray>
#include <QString>
#include <optional>

class DataProtection {
public:
    struct Options {
        QString keyDir;             // folder of the key file
        bool useSecretStore = true; // ask the desktop's secret store first
        int secretStoreTimeoutMs = 2000;
    };

    // Where the key is kept unless told otherwise: the secret store, then
    // $RIDEWATCH_KEY_DIR or $XDG_DATA_HOME/ridewatch (~/.local/share/ridewatch). Setting
    // RIDEWATCH_NO_SECRET_STORE=1 skips the secret store.
    static Options defaultOptions();

    explicit DataProtection(Options options = defaultOptions());

    // Base64 of nonce and ciphertext; empty when no key can be had.
    QString protect(const QString& text);
    // The text sealed by protect() for this user; nullopt when the value does not open.
    std::optional<QString> unprotect(const QString& sealed);

    QString keyFilePath() const;

private:
    std::optional<QByteArray> storeKey(bool create);
    std::optional<QByteArray> fileKey(bool create);

    Options m_options;
};
