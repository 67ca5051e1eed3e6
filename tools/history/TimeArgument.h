#pragma once
// A time given on the command line: local "yyyy-MM-dd HH:mm[:ss]" (a space or a T between
// date and time), or ISO 8601 with an offset ("2024-05-01T14:20:00+09:00", "...Z").

#include <QString>

#include <optional>

// Milliseconds since the epoch, or nothing when the text is not such a time.
std::optional<qint64> ParseTimeArgument(const QString& text);
