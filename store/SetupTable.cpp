/*
 * Holds one SETUP row in memory and moves it to and from the database, with a mode that decides
 * what each call may do. Load fills the value map; setting a column changes only that map and
 * notes the name as changed. Post builds its INSERT or UPDATE from the noted names, then loads the
 * row again. A caller must append, or find a row and edit it, before setting columns.
 */
#include "store/SetupTable.h"

#include "common/QueryLog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <stdexcept>

namespace {

// Returns the spelling used in Columns(), because the value map and the changed set are looked up
// by exactly that text.
QString Canonical(const QString& column)
{
    for (const QString& name : SetupTable::Columns()) {
        if (name.compare(column, Qt::CaseInsensitive) == 0)
            return name;
    }
    throw std::runtime_error("Field '" + column.toStdString() + "' not found");
}

// Brackets always name a column; a double-quoted name that matched none would be read as text.
QString Quoted(const QString& column)
{
    return QLatin1Char('[') + column + QLatin1Char(']');
}

[[noreturn]] void Fail(const QSqlQuery& query)
{
    const QSqlError error = query.lastError();
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    throw std::runtime_error(text.toStdString());
}

// A null that still carries the string type; bound to a statement it becomes SQL NULL.
QVariant NullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

}  // namespace

SetupTable::SetupTable() = default;

const QStringList& SetupTable::Columns()
{
    static const QStringList columns{QStringLiteral("구분"), QStringLiteral("값1"), QStringLiteral("값2"),
        QStringLiteral("값3"), QStringLiteral("값4"), QStringLiteral("값5"), QStringLiteral("값6"),
        QStringLiteral("값7"), QStringLiteral("값8"), QStringLiteral("값9"), QStringLiteral("값10"),
        QStringLiteral("값11")};
    return columns;
}

void SetupTable::Load(const QString& key)
{
    QStringList quoted;
    for (const QString& column : Columns())
        quoted << Quoted(column);
    QSqlQuery query = MemoryQuery();
    query.prepare(QStringLiteral("SELECT ") + quoted.join(QLatin1String(", "))
                  + QStringLiteral(" FROM SETUP WHERE [구분] = ?"));
    query.addBindValue(key);
    if (!query.exec())
        Fail(query);
    // Reached only after the query succeeded, so a failed SELECT leaves the previous row in place.
    // Without a match the map stays empty and every column reads as "".
    m_values.clear();
    m_hasRow = query.next();
    m_currentKey = m_hasRow ? key : QString();
    if (m_hasRow) {
        for (int i = 0; i < Columns().size(); ++i)
            m_values.insert(Columns()[i], query.value(i));
    }
}

bool SetupTable::FindKey(const QString& key)
{
    // If Post throws, Load is never reached and the pending row is kept.
    if (m_mode != Mode::Browse) {
        if (m_changed.isEmpty())
            Cancel();
        else
            Post();
    }
    Load(key);
    return m_hasRow;
}

QString SetupTable::FieldByName(const QString& column) const
{
    const QVariant value = m_values.value(Canonical(column));
    return value.isNull() ? QString() : value.toString();
}

void SetupTable::SetFieldByName(const QString& column, const QString& value)
{
    const QString name = Canonical(column);
    if (m_mode == Mode::Browse)
        throw std::runtime_error("SETUP is not in edit or insert mode");
    m_values.insert(name, value);
    m_changed.insert(name);
}

// m_currentKey and m_hasRow are left alone, so that Cancel can return to the row that was current:
// on row "A", Append then Cancel loads "A" again.
void SetupTable::Append()
{
    if (m_mode != Mode::Browse)
        Cancel();
    m_mode = Mode::Inserting;
    m_values.clear();
    m_changed.clear();
}

void SetupTable::Edit()
{
    // A repeated Edit must not clear the columns already set.
    if (m_mode == Mode::Editing)
        return;
    if (m_mode == Mode::Inserting)
        Cancel();
    if (!m_hasRow)
        throw std::runtime_error("SETUP has no current row to edit");
    m_mode = Mode::Editing;
    m_changed.clear();
}

void SetupTable::Cancel()
{
    const QString key = m_currentKey;
    const bool hadRow = m_hasRow;
    // Reset before Load, so nothing stays pending even if the SELECT throws.
    m_mode = Mode::Browse;
    m_changed.clear();
    if (hadRow)
        Load(key);
    else
        m_values.clear();
}

void SetupTable::Post()
{
    if (m_mode == Mode::Browse)
        return;
    QSqlQuery query = MemoryQuery();
    const QString keyColumn = Columns().first();
    if (m_mode == Mode::Inserting) {
        QStringList quoted, marks;
        for (const QString& column : Columns()) {
            quoted << Quoted(column);
            marks << QStringLiteral("?");
        }
        query.prepare(QStringLiteral("INSERT INTO SETUP (") + quoted.join(QLatin1String(", "))
                      + QStringLiteral(") VALUES (") + marks.join(QLatin1String(", ")) + QLatin1Char(')'));
        // Bound in the order of the column list above, one value for each mark; columns never set
        // go in as NULL.
        for (const QString& column : Columns())
            query.addBindValue(m_changed.contains(column) ? m_values.value(column) : NullText());
    } else {
        // With nothing set the UPDATE would have an empty SET list, which is not valid SQL.
        if (m_changed.isEmpty()) {
            m_mode = Mode::Browse;
            return;
        }
        QStringList sets;
        for (const QString& column : Columns()) {
            if (m_changed.contains(column))
                sets << Quoted(column) + QStringLiteral(" = ?");
        }
        query.prepare(QStringLiteral("UPDATE SETUP SET ") + sets.join(QLatin1String(", "))
                      + QStringLiteral(" WHERE ") + Quoted(keyColumn) + QStringLiteral(" = ?"));
        // Walks Columns() just as the loop above does, so values meet their marks. With 값1 and 값3
        // set, the statement is SET [값1] = ?, [값3] = ? and the key's mark comes last.
        for (const QString& column : Columns()) {
            if (m_changed.contains(column))
                query.addBindValue(m_values.value(column));
        }
        // The key as loaded, not as set, so a row whose 구분 is being changed is still found.
        query.addBindValue(m_currentKey);
    }
    if (!query.exec())
        Fail(query);
    // Taken before m_changed is cleared: after renaming "A" to "B" the row to load is "B".
    const QVariant key = m_changed.contains(keyColumn) ? m_values.value(keyColumn) : QVariant(m_currentKey);
    m_mode = Mode::Browse;
    m_changed.clear();
    Load(key.toString());
}
