#pragma once
// The update description file ridewatch.inf: INI text with a section [update] naming the
// newest version (a.b.c.d), the package's path on the same host, its size, its SHA-256
// (hex) and an Ed25519 signature (Base64) of those four values, so that a signature binds a
// version to exactly one package and an older package cannot be announced as newer.

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

using FileVersion = std::array<quint32, 4>;

// The four numbers of "a.b.c.d"; nothing when the text is not of that form.
std::optional<FileVersion> ParseFileVersion(const QString& text);

// True for a plain absolute path on the update host ("/a/b.tar.gz"): no scheme, no other
// host ("//x"), no query or fragment, no "." or ".." segment, no backslash or control
// character. Anything else would let the description send the download elsewhere.
bool IsPlainHostPath(const QString& path);

struct UpdateDescription {
    // A description is a few hundred bytes. Both the monitor and the installer refuse a longer
    // text whole rather than read a part of it: a part could hold other values than the rest.
    static constexpr qint64 MaxBytes = 64 * 1024;

    // Why the text is no description at all (too long, a key of [update] given twice); then
    // every value below is empty. Empty for a text that parsed.
    QString defect;
    QString version;       // as written; may be empty or malformed
    QString file;
    qint64 size = -1;      // -1 when missing or not a number
    QByteArray sha256;     // 32 raw bytes, or empty when missing or malformed
    QByteArray signature;  // 64 raw bytes, or empty when missing or malformed

    // A key given twice is refused rather than one of its values taken: the signature covers
    // one value of each, and a reader taking the other would act on unsigned text.
    static UpdateDescription parse(const QByteArray& text);

    // The exact bytes the signature covers: a first line naming the format, then version,
    // file, size and sha256 (lower-case hex), each "key=value" and ended by a line feed.
    // Empty when a value is missing or malformed: such a description cannot be signed.
    QByteArray signedText() const;
    // True only when the signature is valid for signedText() under publicKey.
    bool signatureVerifies(const QByteArray& publicKey) const;
    // The complete description file for these values, signature included: once the
    // signature verified, the canonical text of exactly what was checked.
    QByteArray fileText() const;
};
