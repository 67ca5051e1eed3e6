/*
 * Sets up the fonts the PDFs share and runs a caller's drawing through a PDF writer into a save
 * file. The target path is replaced only after the drawing has succeeded and the writer is gone; a
 * failure at any step returns through one lambda that words the error.
 */
#include "report/PdfFile.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QSaveFile>

ReportPdfFonts ReportFonts()
{
    QFont base = QGuiApplication::font();
    if (QFontDatabase::families().contains(QStringLiteral("NanumGothic")))
        base = QFont(QStringLiteral("NanumGothic"));
    // Hinting is for screens; on paper it only skews the measured widths.
    base.setHintingPreference(QFont::PreferNoHinting);
    const auto sized = [&](qreal points, bool bold) {
        QFont font = base;
        font.setPointSizeF(points);
        font.setBold(bold);
        return font;
    };
    // Filled by position, so the order must stay that of the fields in ReportPdfFonts.
    return {sized(16, true), sized(10, false), sized(10, true), sized(7.5, false), sized(7.5, true), sized(7, false)};
}

bool WriteA4Pdf(const QString& path, const QString& title, const std::function<bool(QPdfWriter&)>& render,
                QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
        return false;
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    bool drawn = false;
    {
        // The inner scope destroys the writer before the commit, so it writes nothing more to a
        // file already in place.
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Portrait);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(300);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("ridewatch"));
        drawn = render(writer);
    }
    if (!drawn) {
        // Gives up the temporary file, leaving path untouched.
        file.cancelWriting();
        return fail(QStringLiteral("the report could not be drawn"));
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}
