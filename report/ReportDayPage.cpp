/*
 * Draws a report's day as a single PDF page. WriteDayPagePdf passes Render to WriteA4Pdf as a
 * callback; Render starts the painter and a Page, then draws the sections from top to bottom. The
 * sections share the Page's y, the top of the free space: each draws there and moves it down, so
 * the order of calls is the order on paper. The footer alone is placed from the page's lower edge.
 */
#include "report/ReportDayPage.h"

#include "report/HourChart.h"
#include "report/PdfFile.h"
#include "report/PeriodTexts.h"
#include "report/ReportChart.h"
#include "report/ReportTexts.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <numeric>

namespace {

// Lengths in millimetres, multiplied by Page::mm where they are used. Tiles, chart and hour chart
// take 19 + 62 + 40 = 121 mm before captions and gaps; raising one pushes the riders' table
// towards the footer, which does not move.
constexpr qreal kSideMm = 15;
constexpr qreal kTopMm = 15;
constexpr qreal kTileMm = 19;
constexpr qreal kChartMm = 62;
constexpr qreal kHoursMm = 40;
constexpr qreal kGapMm = 6;

// What the sections share while drawing. It borrows Render's painter, so it must not outlive it;
// body and y are in device units, and mm is the number of those units in a millimetre.
struct Page {
    QPainter& p;
    ReportPdfFonts fonts;
    qreal mm;
    QRectF body;
    qreal y;

    // Draws one line of text and moves y below it by the line's height and 1.5 mm. It leaves the
    // caption font and ink colour set on the painter, so the next section has to set its own.
    void caption(const QString& text)
    {
        p.setFont(fonts.caption);
        p.setPen(ReportPalette::ink);
        const qreal h = QFontMetricsF(fonts.caption, p.device()).height();
        DrawReportText(p, QRectF(body.left(), y, body.width(), h), Qt::AlignLeft | Qt::AlignTop, text);
        y += h + 1.5 * mm;
    }
    void gap() { y += kGapMm * mm; }
};

// Tells the first day of the range only. The locale is named outright so that the weekday is
// Korean, like the page's other texts, whatever the system's language; the "as of" part is left
// off when AsOfText gives nothing.
QString DayTitle(const Report& report)
{
    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    QString text = DayText(report.range.first) + QStringLiteral(" (") + korean.dayName(report.range.first.dayOfWeek(), QLocale::ShortFormat) + u')';
    const QString asOf = AsOfText(report);
    if (!asOf.isEmpty())
        text += QStringLiteral(" · ") + asOf;
    return text;
}

void Title(Page& page, const Report& report)
{
    // Heights are measured against the painter's device, because the same point size takes more
    // units at a higher resolution.
    const QFontMetricsF title(page.fonts.title, page.p.device());
    const QFontMetricsF sub(page.fonts.subtitle, page.p.device());
    page.p.setPen(ReportPalette::ink);
    page.p.setFont(page.fonts.title);
    const QString store = report.storeName.trimmed();
    DrawReportText(page.p, QRectF(page.body.left(), page.y, page.body.width(), title.height()), Qt::AlignLeft | Qt::AlignTop,
                   (store.isEmpty() ? QString() : store + u' ') + QStringLiteral("하루 요약"));
    page.y += title.height() + 0.5 * page.mm;
    page.p.setPen(ReportPalette::muted);
    page.p.setFont(page.fonts.subtitle);
    DrawReportText(page.p, QRectF(page.body.left(), page.y, page.body.width(), sub.height()), Qt::AlignLeft | Qt::AlignTop,
                   DayTitle(report));
    page.y += sub.height() + 2 * page.mm;
    // A pen's width is in device units like other lengths here, so it is scaled by mm to stay 0.4
    // mm thick at any resolution.
    page.p.setPen(QPen(ReportPalette::strongRule, 0.4 * page.mm));
    page.p.drawLine(QPointF(page.body.left(), page.y), QPointF(page.body.right(), page.y));
    page.gap();
}

// The day's totals, a tile each: what it is above, the figure under it.
void Totals(Page& page, const Report& report)
{
    const MemberSummary& t = report.totals;
    // Averages are whole-number divisions in milliseconds, with a dash where the count is 0. The
    // three parts are divided by splitRounds, not rounds, since they are sums over the rounds with
    // a known split; with 10 rounds and 8 splits they need not add up to the average delivery
    // time.
    const QList<std::pair<QString, QString>> tiles = {
        {QStringLiteral("배달"), QStringLiteral("%1번").arg(t.rounds)},
        {QStringLiteral("평균 배달 시간"), t.rounds > 0 ? DurationText(t.roundMs / t.rounds) : QStringLiteral("–")},
        {QStringLiteral("가는 길 · 고객 · 오는 길"),
         t.splitRounds > 0 ? DurationText(t.outMs / t.splitRounds) + QStringLiteral(" · ") + DurationText(t.doorMs / t.splitRounds)
                 + QStringLiteral(" · ") + DurationText(t.backMs / t.splitRounds)
                           : QStringLiteral("–")},
        {QStringLiteral("주행"), KmText(t.distanceM)},
        {QStringLiteral("운행 시간"), DurationText(t.movingMs)},
        {QStringLiteral("직원"), QStringLiteral("%1명").arg(report.members.size())},
    };
    // The parts of a round take a wider tile.
    const QList<qreal> shares{1, 1, 1.7, 1, 1, 0.8};
    // The shares add up to 6.5, so a body 180 mm wide gives a unit of about 27.7 mm, the wide tile
    // 47.1 mm and the last 22.2 mm. There has to be one share per tile, as the loop reads both by
    // the same index.
    const qreal unit = page.body.width() / std::accumulate(shares.begin(), shares.end(), 0.0);
    QFont big = page.fonts.title;
    big.setPointSizeF(13);
    const qreal height = kTileMm * page.mm;
    const QFontMetricsF small(page.fonts.body, page.p.device());
    qreal left = page.body.left();
    for (int i = 0; i < tiles.size(); ++i) {
        const qreal width = shares.at(i) * unit;
        // Each tile gives up 0.8 mm on both sides, which leaves 1.6 mm between neighbours.
        const QRectF tile(left + 0.8 * page.mm, page.y, width - 1.6 * page.mm, height);
        left += width;
        page.p.fillRect(tile, ReportPalette::headerFill);
        const QRectF inside = tile.adjusted(2 * page.mm, 2 * page.mm, -2 * page.mm, -2 * page.mm);
        page.p.setPen(ReportPalette::muted);
        page.p.setFont(page.fonts.body);
        DrawReportText(page.p, QRectF(inside.left(), inside.top(), inside.width(), small.height()),
                       Qt::AlignLeft | Qt::AlignTop, tiles.at(i).first);
        page.p.setPen(ReportPalette::ink);
        // As large as the figure fits the tile on one line.
        QFont font = page.fonts.bold;
        // Tries 13 points, then the caption font. If neither fits on one line, the bold font set
        // above stays, and the word wrap below may break the figure.
        for (const QFont& f : {big, page.fonts.caption})
            if (ReportTextSize(f, page.p.device(), tiles.at(i).second).width() <= inside.width()) {
                font = f;
                break;
            }
        page.p.setFont(font);
        DrawReportText(page.p, QRectF(inside.left(), inside.top() + small.height(), inside.width(), inside.height() - small.height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, tiles.at(i).second);
    }
    page.y += height;
    page.gap();
}

// The riders with the most deliveries (then the most kilometres), a row each.
void TopRiders(Page& page, const Report& report)
{
    // Sorts a copy, so the report keeps its own order. By the rule below, 7 deliveries over 12 km
    // come before 7 over 9 km, and both before 6 over 40 km; full ties stay in the report's order.
    QList<MemberSummary> riders = report.members;
    std::stable_sort(riders.begin(), riders.end(), [](const MemberSummary& a, const MemberSummary& b) {
        return a.rounds != b.rounds ? a.rounds > b.rounds : a.distanceM > b.distanceM;
    });
    riders = riders.mid(0, kDayPageTopRiders);
    page.caption(QStringLiteral("배달이 많은 직원"));
    const QStringList headers{QStringLiteral("순위"), QStringLiteral("직원"), QStringLiteral("배달"),
                              QStringLiteral("평균 배달 시간"), QStringLiteral("가는 길 · 고객 · 오는 길"),
                              QStringLiteral("주행"), QStringLiteral("과속")};
    // Parts of the body's width, one per header and adding up to 1; a new column needs a share
    // here, taken from the others.
    const QList<qreal> shares{0.07, 0.23, 0.09, 0.15, 0.26, 0.11, 0.09};
    const qreal row = QFontMetricsF(page.fonts.body, page.p.device()).height() + 2 * page.mm;
    // Draws one row at y and then moves y below it. Column 1, the rider, is set left and the
    // others right, so that figures line up under their headers.
    auto cells = [&](const QStringList& texts, const QFont& font) {
        page.p.setFont(font);
        page.p.setPen(ReportPalette::ink);
        qreal x = page.body.left();
        for (int c = 0; c < texts.size(); ++c) {
            const qreal w = shares.at(c) * page.body.width();
            DrawReportText(page.p, QRectF(x + page.mm, page.y, w - 2 * page.mm, row),
                           Qt::AlignVCenter | (c == 1 ? Qt::AlignLeft : Qt::AlignRight), texts.at(c));
            x += w;
        }
        page.y += row;
    };
    // The fill has to come before the texts, which it would cover, and before cells() moves y off
    // this row.
    page.p.fillRect(QRectF(page.body.left(), page.y, page.body.width(), row), ReportPalette::headerFill);
    cells(headers, page.fonts.bold);
    if (riders.isEmpty()) {
        page.p.setFont(page.fonts.body);
        page.p.setPen(ReportPalette::muted);
        DrawReportText(page.p, QRectF(page.body.left() + page.mm, page.y, page.body.width(), row),
                       Qt::AlignLeft | Qt::AlignVCenter, NothingRecordedText());
        page.y += row;
    }
    for (int i = 0; i < riders.size(); ++i) {
        const MemberSummary& m = riders.at(i);
        const QString split = m.splitRounds > 0
            ? DurationText(m.outMs / m.splitRounds) + QStringLiteral(" · ") + DurationText(m.doorMs / m.splitRounds)
                + QStringLiteral(" · ") + DurationText(m.backMs / m.splitRounds)
            : QString();
        // A rider without a name is shown by phone. Averages without anything to divide by stay
        // blank.
        cells({QString::number(i + 1), m.name.isEmpty() ? m.phone : m.name, QString::number(m.rounds),
               m.rounds > 0 ? DurationText(m.roundMs / m.rounds) : QString(), split, KmText(m.distanceM),
               QString::number(m.overspeeds)},
              page.fonts.body);
        // cells() has already moved y on, so this line falls on the lower edge of the row just
        // drawn.
        page.p.setPen(QPen(ReportPalette::rule, 0.15 * page.mm));
        page.p.drawLine(QPointF(page.body.left(), page.y), QPointF(page.body.right(), page.y));
    }
    page.gap();
}

bool Render(QPdfWriter& writer, const Report& report)
{
    QPainter p;
    if (!p.begin(&writer))
        return false;
    // Resolution is in dots per inch and an inch has 25.4 mm: at 1200 dpi a millimetre is about
    // 47.2 units.
    const qreal mm = writer.resolution() / 25.4;
    Page page{p, ReportFonts(), mm, QRectF(kSideMm * mm, kTopMm * mm, writer.width() - 2 * kSideMm * mm,
                                           writer.height() - 2 * kTopMm * mm), kTopMm * mm};
    Title(page, report);
    Totals(page, report);

    page.caption(QStringLiteral("안전: ") + SafetyCountText(report));
    page.gap();

    const ReportChartData chart = ChartDataOf(report);
    page.caption(chart.caption);
    DrawReportChart(p, QRectF(page.body.left(), page.y, page.body.width(), kChartMm * mm), chart, page.fonts.body);
    // DrawReportChart does not get the Page, so the height given to it is added to y here; the
    // hour chart below is handled the same way.
    page.y += kChartMm * mm;
    page.gap();

    page.caption(QStringLiteral("시간대별 배달"));
    DrawHourChart(p, QRectF(page.body.left(), page.y, page.body.width(), kHoursMm * mm), report, page.fonts.body,
                  report.dayStartsAtMinutes);
    page.y += kHoursMm * mm;
    page.gap();

    TopRiders(page, report);

    // Made when, so a page from a day not over says how old it is.
    p.setFont(page.fonts.footer);
    p.setPen(ReportPalette::muted);
    // Lies from 12 to 7 mm above the lower edge, inside the 15 mm margin below the body, and does
    // not depend on how far y has come.
    DrawReportText(p, QRectF(page.body.left(), writer.height() - 12 * mm, page.body.width(), 5 * mm), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("ridewatch · ") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral(" 작성"));
    // Ended by hand instead of in the destructor, because the result tells whether the painting
    // was finished.
    return p.end();
}

}  // namespace

// Uses range.first alone for the day in the document's title. The callback holds the report by
// reference, so it has to run before this function returns.
bool WriteDayPagePdf(const Report& report, const QString& path, QString* error)
{
    return WriteA4Pdf(path, ReportTitle(report.storeName) + QStringLiteral(" 하루 요약 ") + DayText(report.range.first),
                      [&report](QPdfWriter& writer) { return Render(writer, report); }, error);
}
