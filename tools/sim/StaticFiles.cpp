/*
 * Turns a path below a folder into a complete reply: status, content type and bytes.
 * ServeStaticFile settles the path as text first and looks at the named file only once every
 * segment has passed. A refusal comes back through Plain as a short text body. On success the
 * whole file is read into memory and MimeTypeFor picks the type from its extension.
 */
#include "StaticFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

FileReply Plain(int status, const QByteArray& text)
{
    FileReply reply;
    reply.status = status;
    reply.body = text + '\n';
    return reply;
}

} // namespace

QByteArray MimeTypeFor(const QString& fileName)
{
    // Only the part after the last dot counts, in lower case: "Page.HTML" gives html, and
    // "leaflet.js.map" gives map and so JSON.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return "text/html; charset=utf-8";
    if (suffix == QLatin1String("js"))
        return "application/javascript; charset=utf-8";
    if (suffix == QLatin1String("css"))
        return "text/css; charset=utf-8";
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("svg"))
        return "image/svg+xml";
    if (suffix == QLatin1String("json") || suffix == QLatin1String("map"))
        return "application/json";
    if (suffix == QLatin1String("inf") || suffix == QLatin1String("txt"))
        return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

FileReply ServeStaticFile(const QString& root, const QString& relativePath)
{
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return Plain(404, "not found");

    QString path = relativePath;
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        path += QStringLiteral("index.html");
    // QDir::filePath returns an absolute path unchanged, so a leading slash would drop the root.
    if (path.contains(QChar(0)) || path.startsWith(QLatin1Char('/')))
        return Plain(403, "forbidden");
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return Plain(403, "forbidden");
    }

    const QString filePath = QDir(root).filePath(path);
    if (!QFileInfo(filePath).isFile())
        return Plain(404, "not found");
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return Plain(403, "forbidden");

    FileReply reply;
    reply.status = 200;
    reply.mimeType = MimeTypeFor(filePath);
    reply.body = file.readAll();
    return reply;
}
