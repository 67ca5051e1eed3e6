#include "link/WireEncoding.h"

#include <algorithm>

namespace {

// ICU's name for the Windows code page 949.
constexpr const char* Cp949Name = "windows-949";

bool Is(const QString& setting, const char* name)
{
    return setting.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// Characters that the code page carries only for round trips (the lone bytes 0x80 and 0xFF)
// or in its user-defined rows: no server writes them in text, while bytes of another encoding
// read as CP949 produce them readily.
bool OnlyWrittenText(QStringView text)
{
    return std::none_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x80 && u <= 0x9F) || (u >= 0xE000 && u <= 0xF8FF);
    });
}

} // namespace

WireEncoding::WireEncoding(const QString& setting)
    : m_utf8Decoder(QStringDecoder::Utf8)
    , m_cp949Decoder(Cp949Name)
    , m_utf8Encoder(QStringEncoder::Utf8)
    , m_cp949Encoder(Cp949Name)
    , m_followsServer(Is(setting, "auto"))
{
    // Without the converter (a Qt built without ICU), CP949 is neither sent nor recognised.
    if (Is(setting, "cp949") && m_cp949Decoder.isValid() && m_cp949Encoder.isValid())
        m_sending = Charset::Cp949;
}

void WireEncoding::forget()
{
    if (m_followsServer)
        m_sending = Charset::Utf8;
}

QString WireEncoding::decodeCp949(QByteArrayView bytes, bool* valid)
{
    m_cp949Decoder.resetState();
    QString text = m_cp949Decoder.decode(bytes);
    if (valid)
        *valid = !m_cp949Decoder.hasError() && OnlyWrittenText(text);
    return text;
}

QString WireEncoding::decode(QByteArrayView bytes)
{
    // Each line starts from a clean state, so a broken sequence never reaches the next one.
    if (m_sending == Charset::Cp949) {
        // Forced, or from a server known to write CP949: there a line that is not valid UTF-8
        // is read as CP949 whether it is valid or not, and the check gives up at the first
        // byte beyond ASCII of most lines, cheaper than decoding them as UTF-8 first.
        if (!m_followsServer || !bytes.isValidUtf8())
            return decodeCp949(bytes);
    }
    m_utf8Decoder.resetState();
    QString utf8 = m_utf8Decoder.decode(bytes);
    if (!m_followsServer)
        return utf8;
    if (!m_utf8Decoder.hasError()) {
        // Valid UTF-8 decodes to fewer UTF-16 units than it has bytes exactly when it holds a
        // character beyond ASCII: this costs nothing on the common ASCII line.
        if (utf8.size() != bytes.size())
            m_sending = Charset::Utf8;
        return utf8;
    }
    if (!m_cp949Decoder.isValid())
        return utf8;
    bool valid = false;
    QString cp949 = decodeCp949(bytes, &valid);
    if (!valid)
        return m_sending == Charset::Cp949 ? cp949 : utf8;
    m_sending = Charset::Cp949;
    return cp949;
}

QByteArray WireEncoding::encode(const QString& text)
{
    QStringEncoder& encoder = m_sending == Charset::Cp949 ? m_cp949Encoder : m_utf8Encoder;
    encoder.resetState();
    return encoder.encode(text);
}
