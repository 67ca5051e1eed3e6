#pragma once
// Page calls gathered for one script run: each call is guarded on its own, so one that throws
// in the page does not stop the ones after it, and they run in the order they were made. An
// addRider is dropped when a later addRider for the same staff member arrives in the same
// batch with no other call naming that member in between: the page would show the later one
// anyway.

#include <QHash>
#include <QString>
#include <QStringList>

class MapScriptBatch {
public:
    // Script text run as it is; nothing before it is dropped because of anything after it.
    void addScript(const QString& script);
    // A call of the page function name with text arguments; script, when given, is that call's
    // text as MapFunctionCallScript writes it.
    void addCall(const QString& name, const QStringList& args);
    void addCall(const QString& name, const QStringList& args, const QString& script);

    bool isEmpty() const { return m_live == 0; }
    // Calls that will run (dropped ones not counted).
    qsizetype size() const { return m_live; }
    // Bytes of the text take() gives (two a character).
    qsizetype bytes() const { return m_bytes; }
    // The bytes a script or call of that text adds to a batch.
    static qsizetype bytesAdded(const QString& script);
    // The batch as one script; the batch is empty afterwards.
    QString take();

private:
    QStringList m_scripts;                    // a dropped call leaves an empty entry
    QHash<QString, qsizetype> m_lastAddRider; // phone → its addRider's entry, while droppable
    qsizetype m_live = 0;
    qsizetype m_bytes = 0;
};
