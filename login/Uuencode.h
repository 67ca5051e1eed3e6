#pragma once
// The one-line uuencoded form in which the settings file keeps the remembered ID (and, in
// files from earlier versions, the password): one byte per character, at most 63 bytes.

#include <QString>
#include <optional>

// Characters up to U+00FF become the byte of the same value, any other becomes '?'; only
// the first 63 bytes are kept. An empty text gives an empty value.
QString UuencodeLine(const QString& text);

// The text of a line written by UuencodeLine (each byte back to the character of the same
// value); nullopt when the line is not a well-formed uuencoded line.
std::optional<QString> UudecodeLine(const QString& line);
