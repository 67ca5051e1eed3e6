#pragma once
// The character encoding of the text on the dispatch link. The setting either forces UTF-8 or
// CP949 both ways, or ("auto") follows the server: each received line is read as UTF-8 when
// its bytes are valid UTF-8 and as CP949 otherwise, and our lines go out in the encoding of
// the last received line that held non-ASCII text (UTF-8 until one has arrived).
//
// CP949 here is the Windows Korean code page (Unified Hangul Code), which Korean servers
// write. ICU's converter under the name "CP949" is IBM's code page 949: it lacks 8,822 of the
// Hangul syllables and reads a backslash as the won sign, so it is not used.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

class WireEncoding {
public:
    enum class Charset : quint8 { Utf8, Cp949 };

    // setting: "auto", "utf-8" or "cp949", in any case; anything else forces UTF-8.
    explicit WireEncoding(const QString& setting);

    // True in auto mode: the sending encoding follows what the server writes.
    bool followsServer() const { return m_followsServer; }
    // The encoding our lines go out in.
    Charset sending() const { return m_sending; }

    // Decodes the bytes of one received line (with its LF when it has one); bytes that do not
    // decode become U+FFFD. In auto mode a line that is valid in neither encoding is read in
    // the sending encoding and changes nothing; a line of ASCII alone changes nothing either.
    QString decode(QByteArrayView bytes);
    QByteArray encode(const QString& text);
    // Auto mode: back to UTF-8 for sending, for a server whose encoding is not known yet.
    void forget();

private:
    // valid, when given, tells whether the bytes are CP949 text.
    QString decodeCp949(QByteArrayView bytes, bool* valid = nullptr);

    QStringDecoder m_utf8Decoder;
    QStringDecoder m_cp949Decoder;
    QStringEncoder m_utf8Encoder;
    QStringEncoder m_cp949Encoder;
    bool m_followsServer = false;
    Charset m_sending = Charset::Utf8;
};
