#pragma once
// What the report's PDFs share: their fonts (NanumGothic when the machine has it, so every
// Hangul syllable is there), and an A4 page written whole or not at all.

#include <QFont>
#include <QString>

#include <functional>

class QPdfWriter;

struct ReportPdfFonts {
    QFont title, subtitle, caption, body, bold, footer;
};
ReportPdfFonts ReportFonts();

// Draws onto an A4 portrait writer at 300 dpi with no margins, into a temporary file beside
// path that replaces path only once render says true and it is complete. On failure returns
// false and, when error is given, says why; path is then left as it was.
bool WriteA4Pdf(const QString& path, const QString& title, const std::function<bool(QPdfWriter&)>& render,
                QString* error);
