#include "link/MapScripts.h"

#include <QStringList>

namespace {

// getpath(n) reads the page's centre ("lng|lat") from the element "xycenter". Declared with
// var and as a function declaration, so running a script twice redefines rather than throws.
QString centreScript(const QString& callback, const QString& result)
{
    return QStringLiteral("var latlng;\n"
                          "function getpath(n) {\n"
                          "  latlng = document.getElementById('xycenter').value;\n"
                          "  return %1;\n"
                          "}\n"
                          "app.%2(getpath('%2'));\n")
        .arg(result, callback);
}

void appendHex(QString& out, char16_t c, bool wide)
{
    static const char digits[] = "0123456789ABCDEF";
    out += QLatin1Char('\\');
    out += QLatin1Char(wide ? 'u' : 'x');
    for (int shift = wide ? 12 : 4; shift >= 0; shift -= 4)
        out += QLatin1Char(digits[(c >> shift) & 0xF]);
}

} // namespace

QString CloseCentreScript()
{
    return centreScript(QStringLiteral("closeForm"), QStringLiteral("latlng"));
}

QString CentreReportScript()
{
    return centreScript(QStringLiteral("centerChanged"), QStringLiteral("latlng"));
}

QString PositionSaveScript(int n)
{
    return centreScript(QStringLiteral("setPointNumber"),
                        QStringLiteral("%1 + '|' + latlng").arg(n));
}

QString ScriptStringLiteral(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    out += QLatin1Char('\'');
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        switch (c) {
        case u'\\': out += QLatin1String("\\\\"); continue;
        case u'\'': out += QLatin1String("\\'"); continue;
        case u'\r': out += QLatin1String("\\r"); continue;
        case u'\n': out += QLatin1String("\\n"); continue;
        // "<" would let a text close a script element ("</script>") or open a comment.
        case u'<': out += QLatin1String("\\x3C"); continue;
        case 0x2028: case 0x2029: appendHex(out, c, true); continue;
        default: break;
        }
        if (c < 0x20) {
            appendHex(out, c, false);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            out += QChar(c);
            out += text.at(++i);
        } else if (QChar::isSurrogate(c)) {
            // A lone surrogate would not survive the trip to the page as raw UTF-16.
            appendHex(out, c, true);
        } else {
            out += QChar(c);
        }
    }
    out += QLatin1Char('\'');
    return out;
}

QString MapFunctionCallScript(const QString& name, const QStringList& args)
{
    QString out = name;
    out += QLatin1Char('(');
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (i > 0)
            out += QLatin1String(", ");
        out += ScriptStringLiteral(args.at(i));
    }
    out += QLatin1String(");");
    return out;
}

QString OptionalMapFunctionCallScript(const QString& name, const QStringList& args)
{
    // name is the window's own, a plain identifier; only the arguments come from outside.
    return QLatin1String("if (typeof window.") + name + QLatin1String(" === 'function') ")
        + MapFunctionCallScript(name, args);
}
