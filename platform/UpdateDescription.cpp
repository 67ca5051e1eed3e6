/*
 * Reads an update description, checks its fields and builds the exact bytes its signature covers.
 * parse() sets a defect only for an oversized text or a repeated key; a bad size or hash becomes
 * -1 or empty. signedText() then refuses such values, and signatureVerifies() fails with it.
 */
#include "platform/UpdateDescription.h"

#include "platform/UpdateSignature.h"

#include <QList>

#include <algorithm>

std::optional<FileVersion> ParseFileVersion(const QString& text)
{
    const QList<QStringView> parts = QStringView(text).trimmed().split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    FileVersion v{};
    for (int i = 0; i < 4; ++i) {
        const QStringView part = parts[i];
        if (part.isEmpty())
            return std::nullopt;
        // toUInt() alone would accept a sign, as in "+1". Past 4294967295 it fails, which ok
        // catches below.
        for (QChar c : part)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        bool ok = false;
        v[i] = part.toUInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    return v;
}

bool IsPlainHostPath(const QString& path)
{
    // A leading "//" would name another host when resolved as a URL.
    if (!path.startsWith(u'/') || path.startsWith(QLatin1String("//")))
        return false;
    // Refusing % keeps an encoded "..", such as %2e%2e, from passing the segment test. Control
    // characters are out too, so a path cannot add a line to signedText().
    for (QChar c : path) {
        if (c.unicode() < 0x21 || c.unicode() == 0x7f || c == u'\\' || c == u'?' || c == u'#'
            || c == u'%')
            return false;
    }
    const QStringList segments = path.mid(1).split(u'/');
    for (const QString& s : segments)
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
            return false;
    return true;
}

UpdateDescription UpdateDescription::parse(const QByteArray& text)
{
    UpdateDescription d;
    if (text.size() > MaxBytes) {
        d.defect = QStringLiteral("the description has more than %1 bytes").arg(MaxBytes);
        return d;
    }
    QStringList seen;
    bool inSection = false;
    // Editors on other systems may start the file with a byte-order mark.
    const QByteArray body = text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text;
    const QList<QByteArray> lines = body.split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inSection = line.compare(QLatin1String("[update]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        // Only the first = divides the line, so the padding at the end of a Base64 signature stays
        // in the value.
        const qsizetype eq = line.indexOf(u'=');
        if (!inSection || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (seen.contains(key)) {
            // A fresh object is returned so that no field read so far goes out with the defect.
            // Unknown keys count as repeats too.
            UpdateDescription refused;
            refused.defect = QStringLiteral("the description gives \"%1\" more than once").arg(key);
            return refused;
        }
        seen.append(key);
        if (key == QLatin1String("version")) {
            d.version = value;
        } else if (key == QLatin1String("file")) {
            d.file = value;
        } else if (key == QLatin1String("size")) {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            d.size = ok && n >= 0 ? n : -1;
        } else if (key == QLatin1String("sha256")) {
            const QByteArray hex = value.toLatin1();
            // fromHex() skips characters that are not hex, hence the separate test of all 64.
            const QByteArray bytes = QByteArray::fromHex(hex);
            const bool allHex = std::all_of(hex.begin(), hex.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            });
            d.sha256 = allHex && hex.size() == 64 ? bytes : QByteArray();
        } else if (key == QLatin1String("signature")) {
            d.signature = UpdateSignature::DecodeBase64Exact(value, UpdateSignature::SignatureBytes);
        }
    }
    return d;
}

QByteArray UpdateDescription::signedText() const
{
    if (!ParseFileVersion(version) || !IsPlainHostPath(file) || size < 0 || sha256.size() != 32)
        return {};
    // Signer and verifier must build the same bytes, so any change here invalidates existing
    // signatures. Key order, comments and the hash's letter case in the file do not matter.
    return "ridewatch update description 1\nversion=" + version.toUtf8() + "\nfile=" + file.toUtf8()
        + "\nsize=" + QByteArray::number(size) + "\nsha256=" + sha256.toHex() + '\n';
}

bool UpdateDescription::signatureVerifies(const QByteArray& publicKey) const
{
    const QByteArray text = signedText();
    // An empty text means unfit fields and must not reach Verify().
    return !text.isEmpty() && UpdateSignature::Verify(text, signature, publicKey);
}

QByteArray UpdateDescription::fileText() const
{
    // The section line is needed, as parse() ignores keys outside [update]. Fields are written
    // unchecked.
    return "[update]\nversion=" + version.toUtf8() + "\nfile=" + file.toUtf8() + "\nsize="
        + QByteArray::number(size) + "\nsha256=" + sha256.toHex() + "\nsignature=" + signature.toBase64()
        + '\n';
}
