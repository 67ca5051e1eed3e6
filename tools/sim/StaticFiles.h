#pragma once
// Serves files from one folder: a request names a file by a path relative to the folder,
// and a path that could lead out of it ("..", ".", empty segments, NUL) is refused.
// Symbolic links inside the folder are followed: that is how the map page reaches the
// system's Leaflet files.

#include <QByteArray>
#include <QString>

struct FileReply {
    int status = 404;
    QByteArray mimeType = "text/plain; charset=utf-8";
    QByteArray body;
};

// relativePath: the decoded path below the folder; empty or ending in "/" means index.html.
FileReply ServeStaticFile(const QString& root, const QString& relativePath);

// The Content-Type for a file name, by its extension.
QByteArray MimeTypeFor(const QString& fileName);
