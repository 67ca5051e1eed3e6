/*
 * Holds a settings file as its raw lines, each with its own line ending, so that changing one
 * value keeps the text of the other lines. Loading splits the bytes, lookups parse the lines anew
 * on each call, and edits stay in memory until save() writes them out. A file that exists but
 * could not be read is flagged on loading, and save() then refuses to replace it.
 */
#include "store/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// A line break inside a value would split it in two on the next load, and the second half could
// pass for an entry or section of its own.
QByteArray OneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.toUtf8();
}

}  // namespace

IniFile IniFile::load(const QString& path)
{
    IniFile ini;
    ini.m_path = path;
    QFile file(path);
    // A missing file is no failure: the result is empty but keeps its path, so a later save() can
    // create it.
    if (!file.exists())
        return ini;
    ini.m_exists = true;
    if (!file.open(QIODevice::ReadOnly)) {
        ini.m_unreadable = true;
        return ini;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        ini.m_unreadable = true;
        return ini;
    }

    bool eolSeen = false;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', start);
        Line line;
        if (nl < 0) {
            line.text = bytes.mid(start);
            start = bytes.size();
        } else {
            qsizetype textEnd = nl;
            // For "A=1\r\n" textEnd drops from 4 to 3, giving the text "A=1" and the ending
            // "\r\n". The test against start keeps an empty line from looking at the byte before
            // it.
            if (textEnd > start && bytes.at(textEnd - 1) == '\r')
                --textEnd;
            line.text = bytes.mid(start, textEnd - start);
            line.end = bytes.mid(textEnd, nl + 1 - textEnd);
            start = nl + 1;
            if (!eolSeen) {
                // New lines follow the style of the file's first line ending.
                ini.m_eol = line.end;
                eolSeen = true;
            }
        }
        ini.m_lines.append(line);
    }
    return ini;
}

// With duplicate sections the first one wins; entries under a later one of the same name are not
// found.
int IniFile::findSection(const QString& section) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        const IniLine p = parse(m_lines[i].text, i == 0);
        if (p.kind == Kind::Section && p.name.compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Returns the index just past the section, which is the line count for the last section.
int IniFile::sectionEnd(int header) const
{
    for (int i = header + 1; i < m_lines.size(); ++i) {
        if (parse(m_lines[i].text, false).kind == Kind::Section)
            return i;
    }
    return int(m_lines.size());
}

int IniFile::findEntry(int header, const QString& key) const
{
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const IniLine p = parse(m_lines[i].text, false);
        if (p.kind == Kind::Entry && p.name.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString IniFile::value(const QString& section, const QString& key, const QString& defaultValue) const
{
    const int header = findSection(section);
    if (header < 0)
        return defaultValue;
    const int entry = findEntry(header, key);
    if (entry < 0)
        return defaultValue;
    // An entry that is present but empty gives its empty value, not the default.
    return parse(m_lines[entry].text, false).value;
}

bool IniFile::contains(const QString& section, const QString& key) const
{
    const int header = findSection(section);
    return header >= 0 && findEntry(header, key) >= 0;
}

void IniFile::insertLine(int index, const QByteArray& text)
{
    // The line before the new one may be the file's last line without a line ending.
    if (index > 0 && m_lines[index - 1].end.isEmpty())
        m_lines[index - 1].end = m_eol;
    m_lines.insert(index, Line{text, m_eol});
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    const QByteArray rawValue = OneLine(value);
    int header = findSection(section);
    if (header < 0) {
        insertLine(int(m_lines.size()), '[' + OneLine(section) + ']');
        insertLine(int(m_lines.size()), OneLine(key) + '=' + rawValue);
        return;
    }
    const int entry = findEntry(header, key);
    if (entry >= 0) {
        // The key keeps the spelling it has in the file, even when the caller's differs in case.
        const IniLine p = parse(m_lines[entry].text, false);
        m_lines[entry].text = p.name.toUtf8() + '=' + rawValue;
        return;
    }
    // After the section's last non-blank line, so that blank lines separating it from the
    // next section stay where they are.
    int at = header + 1;
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        // With the header at 0, an entry at 1, a blank at 2 and the next section at 3, the new
        // entry goes in at 2. An empty section takes it right below its header.
        if (!m_lines[i].text.trimmed().isEmpty())
            at = i + 1;
    }
    insertLine(at, OneLine(key) + '=' + rawValue);
}

QByteArray IniFile::toBytes() const
{
    QByteArray bytes;
    for (const Line& line : m_lines)
        bytes += line.text + line.end;
    return bytes;
}

bool IniFile::save()
{
    if (m_unreadable || m_path.isEmpty())
        return false;
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = toBytes();
    if (file.write(bytes) != bytes.size()) {
        // After cancelWriting(), commit() drops the temporary file, so a short write leaves the
        // old settings file untouched.
        file.cancelWriting();
        file.commit();
        return false;
    }
    if (!file.commit())
        return false;
    m_exists = true;
    return true;
}
