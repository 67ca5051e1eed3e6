#pragma once
// The settings file codec: reads and writes ridewatch.ini keeping values raw (commas, quotes,
// semicolons and backslashes are plain characters here) and every untouched line byte for byte.
//
// Format, as read: UTF-8 text whose lines end with LF or CR LF, each read as an IniLine;
// lines before the first section belong to none; lines that are neither a section nor an
// entry are kept but ignored; section and key names are compared without regard to letter
// case; when a name occurs twice, the first occurrence counts.
//
// Use: IniFile ini = IniFile::load(path); ini.value("ON", "C_I"); ini.setValue("ON", "C_I", v);
// ini.save(). Nothing touches the disk before save().

#include "common/IniLine.h"

#include <QByteArray>
#include <QList>
#include <QString>

class IniFile {
public:
    // Reads the file at path. A missing file gives an empty IniFile (exists() false) that
    // save() creates. A file that exists but cannot be read gives an IniFile whose save()
    // refuses, so that the unread lines are never overwritten.
    static IniFile load(const QString& path);

    QString path() const { return m_path; }
    // Whether the file existed when it was loaded (or has been saved since).
    bool exists() const { return m_exists; }

    // The trimmed value of key in section, or defaultValue when the section or key is missing.
    QString value(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    bool contains(const QString& section, const QString& key) const;

    // Replaces the key's line in place (keeping the key's spelling and line ending), or adds
    // "key=value" after the section's last entry, creating "[section]" at the end of the file
    // when missing. The value is written raw; line breaks in it become spaces, so that a value
    // can never add lines of its own.
    void setValue(const QString& section, const QString& key, const QString& value);

    // Writes the whole file through a temporary file that replaces the old one only once it is
    // complete. Returns false (leaving the old file as it was) on any failure.
    bool save();

    // The file's lines as they would be written, for inspection.
    QByteArray toBytes() const;

private:
    struct Line {
        QByteArray text;  // without its line ending
        QByteArray end;   // "\r\n", "\n", or empty for a last line without one
    };
    using Kind = IniLine::Kind;

    static IniLine parse(const QByteArray& text, bool firstLine) { return IniLine::parse(text, firstLine); }
    int findSection(const QString& section) const;  // header line index or -1
    int sectionEnd(int header) const;               // index of the next header or size
    int findEntry(int header, const QString& key) const;
    void insertLine(int index, const QByteArray& text);

    QString m_path;
    QList<Line> m_lines;
    QByteArray m_eol = "\r\n";
    bool m_exists = false;
    bool m_unreadable = false;
};
