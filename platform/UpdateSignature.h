#pragma once
// Ed25519 signatures of update packages (libsodium). The monitor only verifies; the
// packaging tool makes key pairs and signs. Keys and signatures travel as Base64.

#include <QByteArray>
#include <QString>

namespace UpdateSignature {

constexpr int PublicKeyBytes = 32;
constexpr int SecretKeyBytes = 64;
constexpr int SignatureBytes = 64;

// Decodes strict Base64 of exactly `length` bytes; an empty array when the text is not that.
QByteArray DecodeBase64Exact(const QString& text, int length);

// True only when `signature` is a valid Ed25519 signature of `message` under `publicKey`.
bool Verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);

// A fresh key pair; false when the library cannot start.
bool GenerateKeyPair(QByteArray* publicKey, QByteArray* secretKey);

// The detached signature of `message`; empty when the secret key is unusable.
QByteArray Sign(const QByteArray& message, const QByteArray& secretKey);

} // namespace UpdateSignature
