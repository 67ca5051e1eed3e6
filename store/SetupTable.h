#pragma once
// The table component for SETUP as the monitor uses it: find a row by its key (구분), read and
// set columns by name, append or edit, post. A small layer over SQL on the "MEMORY" database.

#include <QHash>
#include <QString>
#include <QStringList>

class SetupTable {
public:
    SetupTable();

    // Positions on the row whose 구분 is key; false (and no current row) when there is none.
    bool FindKey(const QString& key);
    // The column's value of the current row ("" when no row or NULL). Throws std::runtime_error
    // for an unknown column name.
    QString FieldByName(const QString& column) const;
    void SetFieldByName(const QString& column, const QString& value);
    void Append();   // starts a new row (all columns empty)
    void Edit();     // starts changing the current row
    // Writes the appended or edited row; throws std::runtime_error with the engine's message
    // when refused (for example a row without 구분).
    void Post();

    static const QStringList& Columns();

private:
    enum class Mode { Browse, Inserting, Editing };
    Mode m_mode = Mode::Browse;
    QString m_currentKey;
    bool m_hasRow = false;
    QHash<QString, QString> m_values;
};
