#pragma once
// Cutting received dispatch-server text: lines into records at "||", records into fields at
// "|" (or any other separator), with the quotation-mark grouping the server relies on.
// Pure functions with no state; the views they return point into the text given.

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>

#include <stdexcept>

// Raised when a handler asks for a field that the record does not have; the dispatcher
// catches it and drops the rest of the received event.
class MissingFieldError : public std::out_of_range {
public:
    explicit MissingFieldError(qsizetype index)
        : std::out_of_range("field " + std::to_string(index) + " missing") {}
};

using FieldViews = QVarLengthArray<QStringView, 8>;

// Cuts record at every separator, CR and LF. Empty pieces are dropped, CR and LF at the start
// of a piece are skipped (spaces are not). A ' or " opens a quoted stretch that runs to the
// next mark of the same kind or to the end of the record; inside it nothing cuts, and the
// marks stay in the piece.
void SplitFieldViews(QStringView record, QChar separator, FieldViews& out);
QStringList SplitFields(QStringView record, QChar separator = u'|');

// The piece at index, or MissingFieldError.
QString FieldAt(const QStringList& fields, qsizetype index);

// The first two records of a line: each "||" ends a record, the text after the last "||" is
// a record only when it is not empty, and in "|||" the third bar begins the next record.
// Records after the payload are never needed, so they are not cut.
struct LineRecords {
    QStringView header;
    QStringView payload;
    bool hasPayload = false;
};
LineRecords CutRecords(QStringView line);

// Without every character up to and including the space (U+0000..U+0020) at both ends.
QStringView TrimmedView(QStringView text);
