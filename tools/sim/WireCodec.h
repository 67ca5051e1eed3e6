#pragma once
// Turns the text of a wire line into bytes and back in the encoding the dispatch link uses
// (an ICU converter name: "UTF-8" or "windows-949"); bytes that do not decode become replacement
// characters.

#include <QByteArray>
#include <QString>

class WireCodec {
public:
    explicit WireCodec(const QString& encoding);

    bool isValid() const { return m_valid; }
    QByteArray encode(const QString& text) const;
    QString decode(const QByteArray& bytes) const;

private:
    QByteArray m_name;
    bool m_valid = false;
};
