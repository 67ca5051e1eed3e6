#pragma once
// The update description file ridewatch.inf: INI text with a section [update] naming the
// newest version (a.b.c.d), the package's path on the same host, its size, its SHA-256
// (hex) and its Ed25519 signature (Base64).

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
    QString version;       // as written; may be empty or malformed
    QString file;
    qint64 size = -1;      // -1 when missing or not a number
    QByteArray sha256;     // 32 raw bytes, or empty when missing or malformed
    QByteArray signature;  // 64 raw bytes, or empty when missing or malformed

    static UpdateDescription parse(const QByteArray& text);
};
