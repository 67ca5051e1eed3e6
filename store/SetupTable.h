#pragma once
// The table component for SETUP as the monitor uses it: find a row by its key (구분), read and
// set columns by name, append or edit, post. A small layer over SQL on the "MEMORY" database;
// every value is bound as a parameter.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

class SetupTable {
public:
    SetupTable();

    // Positions on the row whose 구分 is key (compared case-sensitively); false (and no current
    // row) when there is none. A pending Append or Edit is posted first when it changed
    // anything, and dropped otherwise. Throws std::runtime_error when the statement fails.
    bool FindKey(const QString& key);
    // The column's value of the current row ("" when no row or NULL); while appending or
    // editing, the value as set. Column names are matched without regard to case. Throws
    // std::runtime_error for an unknown column name.
    QString FieldByName(const QString& column) const;
    // Only while appending or editing; throws std::runtime_error otherwise or for an unknown
    // column name.
    void SetFieldByName(const QString& column, const QString& value);
    void Append();   // starts a new row (every column NULL until set)
    // Starts changing the current row; throws std::runtime_error when there is none.
    void Edit();
    // Writes the appended or edited row (an edit writes only the columns set) and makes it the
    // current row; does nothing when neither appending nor editing. Throws std::runtime_error
    // with the engine's message when refused (a row without 구분 or with an empty one, a 구분
    // already present); the row then stays pending.
    void Post();
    // Drops a pending Append or Edit.
    void Cancel();

    static const QStringList& Columns();

private:
    enum class Mode { Browse, Inserting, Editing };
    void Load(const QString& key);

    Mode m_mode = Mode::Browse;
    QString m_currentKey;
    bool m_hasRow = false;
    QHash<QString, QVariant> m_values;
    QSet<QString> m_changed;
};
