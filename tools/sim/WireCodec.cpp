#include "WireCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

WireCodec::WireCodec(const QString& encoding)
    : m_name(encoding.toLatin1())
{
    m_valid = QStringEncoder(m_name.constData()).isValid() && QStringDecoder(m_name.constData()).isValid();
}

QByteArray WireCodec::encode(const QString& text) const
{
    // A fresh encoder per line: no state carries over from one line to the next.
    QStringEncoder encoder(m_name.constData());
    return encoder.encode(text);
}

QString WireCodec::decode(const QByteArray& bytes) const
{
    QStringDecoder decoder(m_name.constData());
    return decoder.decode(bytes);
}
