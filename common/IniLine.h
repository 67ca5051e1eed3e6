#pragma once
// One line of an INI text as this system reads it, with values kept raw: commas, quotes,
// semicolons and backslashes inside a value are plain characters.
//
// - "[name]" opens the section name;
// - "key=value": the key is the text before the first '=', the value everything after it,
//   both trimmed;
// - a line starting with ';' is a comment; any other line is ignored.
// The file's first line may start with a UTF-8 byte-order mark.

#include <QByteArray>
#include <QString>

struct IniLine {
    enum class Kind { Other, Section, Entry };
    Kind kind = Kind::Other;
    QString name;   // section name or key
    QString value;  // entry value

    static IniLine parse(const QByteArray& text, bool firstLine);
};
