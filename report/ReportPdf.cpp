#include "report/ReportPdf.h"

#include "report/HourChart.h"
#include "report/PdfFile.h"
#include "report/PeriodTexts.h"
#include "report/ReportChart.h"
#include "report/ReportTexts.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>

namespace {

constexpr qreal kSideMm = 15;
constexpr qreal kTopMm = 15;
constexpr qreal kBottomMm = 20;    // the footer sits in here
constexpr qreal kFooterMm = 10;    // from the page's bottom edge to the footer's baseline
constexpr qreal kChartMm = 68;
constexpr qreal kCellPadMm = 1.2;  // left and right of a cell's text
constexpr qreal kRowPadMm = 1.0;   // above and below it
constexpr qreal kSectionGapMm = 7;

// Where things go on a page, in device units.
struct Sheet {
    qreal mm = 1;
    QRectF body;        // inside the margins, above the footer
    qreal footerY = 0;  // the footer's baseline
    const QPaintDevice* device = nullptr;
    ReportPdfFonts fonts;

    qreal pad() const { return kCellPadMm * mm; }
};

Sheet SheetOf(const QPaintDevice& writer)
{
    Sheet sheet;
    sheet.mm = writer.logicalDpiX() / 25.4;
    sheet.body = QRectF(kSideMm * sheet.mm, kTopMm * sheet.mm, writer.width() - 2 * kSideMm * sheet.mm,
                        writer.height() - (kTopMm + kBottomMm) * sheet.mm);
    sheet.footerY = writer.height() - kFooterMm * sheet.mm;
    sheet.device = &writer;
    sheet.fonts = ReportFonts();
    return sheet;
}

// A table as laid out: its cells, the width of each column and the height of each row.
struct Table {
    QString caption;
    QStringList headers;
    QList<QStringList> rows;
    QList<bool> figures;   // right-aligned columns
    int totalsRow = -1;
    QList<qreal> widths;
    qreal headerHeight = 0;
    QList<qreal> heights;
};

qreal TextWidth(const QFont& font, const Sheet& sheet, const QString& text)
{
    return ReportTextSize(font, sheet.device, text).width();
}

qreal WidestWord(const QFont& font, const Sheet& sheet, const QString& text)
{
    qreal widest = 0;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts))
        widest = std::max(widest, TextWidth(font, sheet, word));
    return widest;
}

// Widths for the columns from the least they take up to the most they could use, the spare
// width shared out in proportion to what each could still use; false when even the least
// does not fit.
bool ShareOut(QList<qreal>& widths, const QList<qreal>& least, const QList<qreal>& most, qreal width)
{
    const qreal sumLeast = std::accumulate(least.begin(), least.end(), 0.0);
    const qreal sumMost = std::accumulate(most.begin(), most.end(), 0.0);
    if (sumLeast > width)
        return false;
    for (int c = 0; c < widths.size(); ++c) {
        if (sumMost <= width)
            widths[c] = most.at(c) * width / sumMost;
        else
            widths[c] = least.at(c) + (most.at(c) - least.at(c)) * (width - sumLeast) / (sumMost - sumLeast);
    }
    return true;
}

// Each column as wide as its widest cell and its header on one line, the spare width shared
// out among them. Where the page is too narrow for that, headers wrap at their spaces first;
// then figures too; names stay whole.
void FitColumns(Table& t, const Sheet& sheet)
{
    const int n = int(t.headers.size());
    QList<qreal> whole(n), cells(n), words(n);
    for (int c = 0; c < n; ++c) {
        // And a dot more, so a text measured to a fraction of a dot is not wrapped.
        const qreal pad = 2 * sheet.pad() + 1;
        const qreal headerWord = WidestWord(sheet.fonts.bold, sheet, t.headers.at(c));
        whole[c] = TextWidth(sheet.fonts.bold, sheet, t.headers.at(c)) + pad;
        cells[c] = words[c] = headerWord + pad;
        for (int r = 0; r < t.rows.size(); ++r) {
            const QFont& font = r == t.totalsRow ? sheet.fonts.bold : sheet.fonts.body;
            const QString& cell = t.rows.at(r).at(c);
            const qreal cellWidth = TextWidth(font, sheet, cell) + pad;
            whole[c] = std::max(whole[c], cellWidth);
            cells[c] = std::max(cells[c], cellWidth);
            words[c] = std::max(words[c], c == 0 ? cellWidth : WidestWord(font, sheet, cell) + pad);
        }
    }
    t.widths.resize(n);
    const qreal width = sheet.body.width();
    if (ShareOut(t.widths, cells, whole, width) || ShareOut(t.widths, words, cells, width))
        return;
    const qreal sumWords = std::accumulate(words.begin(), words.end(), 0.0);
    for (int c = 0; c < n; ++c)
        t.widths[c] = words.at(c) * width / sumWords;
}

qreal CellsHeight(const QStringList& cells, const Table& t, const QFont& font, const Sheet& sheet)
{
    qreal height = 0;
    for (int c = 0; c < cells.size(); ++c)
        height = std::max(height, ReportTextSize(font, sheet.device, cells.at(c), t.widths.at(c) - 2 * sheet.pad()).height());
    return height + 2 * kRowPadMm * sheet.mm;
}

void MeasureRows(Table& t, const Sheet& sheet)
{
    t.headerHeight = CellsHeight(t.headers, t, sheet.fonts.bold, sheet);
    for (int r = 0; r < t.rows.size(); ++r)
        t.heights.append(CellsHeight(t.rows.at(r), t, r == t.totalsRow ? sheet.fonts.bold : sheet.fonts.body, sheet));
}

Table MembersTable(const Report& report, const Sheet& sheet)
{
    Table t;
    t.caption = QStringLiteral("직원별 요약");
    t.headers = MemberHeaders();
    for (int c = 0; c < int(MemberColumn::Count); ++c)
        t.figures.append(IsFigureColumn(MemberColumn(c)));
    for (const MemberSummary& member : report.members)
        t.rows.append(MemberCells(member, report.range));
    MemberSummary totals = report.totals;
    totals.name.clear();
    totals.phone.clear();
    t.totalsRow = t.rows.size();
    t.rows.append(MemberCells(totals, report.range));
    FitColumns(t, sheet);
    MeasureRows(t, sheet);
    return t;
}

Table RoundsTable(const Report& report, const Sheet& sheet)
{
    Table t;
    // Counted as the members' table counts them: the finished rounds, the others beside them.
    t.caption = QStringLiteral("배달 기록: ") + RoundsCountText(report.rounds);
    t.headers = RoundHeaders();
    for (int c = 0; c < int(RoundColumn::Count); ++c)
        t.figures.append(IsFigureColumn(RoundColumn(c)));
    for (const ReportRound& round : report.rounds)
        t.rows.append(RoundCells(round, report.range));
    FitColumns(t, sheet);
    MeasureRows(t, sheet);
    return t;
}

// Each member against the period before (a member not seen then, against none).
Table ComparisonTable(const Report& report, const Sheet& sheet)
{
    Table t;
    t.caption = ComparisonText(report);
    t.headers = ComparisonHeaders();
    for (int c = 0; c < t.headers.size(); ++c)
        t.figures.append(c > 0);
    for (const MemberSummary& member : report.members)
        t.rows.append(ComparisonCells(member, *PreviousOf(report, member), report.range));
    MemberSummary totals = report.totals;
    totals.name.clear();
    totals.phone.clear();
    t.totalsRow = t.rows.size();
    t.rows.append(ComparisonCells(totals, report.previous->totals, report.range));
    FitColumns(t, sheet);
    MeasureRows(t, sheet);
    return t;
}

Table SafetyTable(const Report& report, const Sheet& sheet)
{
    Table t;
    t.caption = QStringLiteral("안전: ") + SafetyCountText(report);
    t.headers = SafetyHeaders();
    for (int c = 0; c < int(SafetyColumn::Count); ++c)
        t.figures.append(c == int(SafetyColumn::Duration) || c == int(SafetyColumn::TopSpeed));
    for (const SafetyItem& item : report.safety)
        t.rows.append(SafetyCells(item, report.range));
    FitColumns(t, sheet);
    MeasureRows(t, sheet);
    return t;
}

// Blocks placed down the pages in order; a block that does not fit where the page has got to
// starts the next page.
class PageFlow {
public:
    using Draw = std::function<void(QPainter&, qreal y)>;
    struct Placed {
        qreal y;
        Draw draw;
    };

    explicit PageFlow(const QRectF& body) : m_top(body.top()), m_bottom(body.bottom()), m_y(m_top), m_pages(1) {}

    // A block taller than a whole page goes on a fresh one all the same.
    bool fits(qreal height) const { return m_y + height <= m_bottom || m_y == m_top; }
    void newPage()
    {
        m_pages.append(QList<Placed>());
        m_y = m_top;
    }
    void put(qreal height, Draw draw)
    {
        m_pages.last().append({m_y, std::move(draw)});
        m_y += height;
    }
    void skip(qreal height) { m_y = std::min(m_y + height, m_bottom); }
    const QList<QList<Placed>>& pages() const { return m_pages; }

private:
    qreal m_top;
    qreal m_bottom;
    qreal m_y;
    QList<QList<Placed>> m_pages;
};

void DrawLine(QPainter& p, const QColor& colour, qreal widthMm, const Sheet& sheet, qreal y)
{
    p.setPen(QPen(colour, widthMm * sheet.mm));
    p.drawLine(QPointF(sheet.body.left(), y), QPointF(sheet.body.right(), y));
}

void DrawCells(QPainter& p, const Table& t, const QStringList& cells, const QFont& font, const Sheet& sheet,
               const QRectF& row)
{
    p.setFont(font);
    p.setPen(ReportPalette::ink);
    qreal x = row.left();
    for (int c = 0; c < cells.size(); ++c) {
        const QRectF cell(x + sheet.pad(), row.top(), t.widths.at(c) - 2 * sheet.pad(), row.height());
        const Qt::Alignment side = t.figures.at(c) ? Qt::AlignRight : Qt::AlignLeft;
        DrawReportText(p, cell, int(Qt::TextWordWrap | Qt::AlignVCenter | side), cells.at(c));
        x += t.widths.at(c);
    }
}

qreal CaptionHeight(const Sheet& sheet)
{
    return QFontMetricsF(sheet.fonts.caption, sheet.device).height() + 2 * sheet.mm;
}

void PutCaption(PageFlow& flow, const QString& text, const Sheet& sheet)
{
    flow.put(CaptionHeight(sheet), [text, &sheet](QPainter& p, qreal y) {
        p.setFont(sheet.fonts.caption);
        p.setPen(ReportPalette::ink);
        const QFontMetricsF fm(sheet.fonts.caption, sheet.device);
        DrawReportText(p, QRectF(sheet.body.left(), y, sheet.body.width(), fm.height()), Qt::AlignLeft | Qt::AlignTop, text);
    });
}

void PutHeader(PageFlow& flow, const Table& t, const Sheet& sheet)
{
    flow.put(t.headerHeight, [&t, &sheet](QPainter& p, qreal y) {
        const QRectF row(sheet.body.left(), y, sheet.body.width(), t.headerHeight);
        p.fillRect(row, ReportPalette::headerFill);
        DrawCells(p, t, t.headers, sheet.fonts.bold, sheet, row);
        DrawLine(p, ReportPalette::strongRule, 0.25, sheet, row.bottom());
    });
}

void PutRow(PageFlow& flow, const Table& t, int r, const Sheet& sheet)
{
    flow.put(t.heights.at(r), [&t, r, &sheet](QPainter& p, qreal y) {
        const QRectF row(sheet.body.left(), y, sheet.body.width(), t.heights.at(r));
        const bool totals = r == t.totalsRow;
        if (totals) {
            p.fillRect(row, ReportPalette::totalsFill);
            DrawLine(p, ReportPalette::strongRule, 0.3, sheet, row.top());
        }
        DrawCells(p, t, t.rows.at(r), totals ? sheet.fonts.bold : sheet.fonts.body, sheet, row);
        if (!totals)
            DrawLine(p, ReportPalette::rule, 0.15, sheet, row.bottom());
    });
}

void PutNothingNote(PageFlow& flow, const Sheet& sheet)
{
    const qreal height = QFontMetricsF(sheet.fonts.body, sheet.device).height() + 2 * kRowPadMm * sheet.mm;
    flow.put(height, [height, &sheet](QPainter& p, qreal y) {
        p.setFont(sheet.fonts.body);
        p.setPen(ReportPalette::muted);
        DrawReportText(p, QRectF(sheet.body.left() + sheet.pad(), y, sheet.body.width(), height),
                       Qt::AlignLeft | Qt::AlignVCenter, NothingRecordedText());
    });
}

// The caption, the header and at least the first row start together; a row that does not fit
// goes to the next page, under the caption and the header again.
void PutTable(PageFlow& flow, const Table& t, const Sheet& sheet)
{
    const qreal firstRow = t.heights.isEmpty() ? 0 : t.heights.first();
    if (!flow.fits(CaptionHeight(sheet) + t.headerHeight + firstRow))
        flow.newPage();
    PutCaption(flow, t.caption, sheet);
    PutHeader(flow, t, sheet);
    if (t.rows.isEmpty())
        PutNothingNote(flow, sheet);
    for (int r = 0; r < t.rows.size(); ++r) {
        if (!flow.fits(t.heights.at(r))) {
            flow.newPage();
            PutCaption(flow, t.caption + QStringLiteral(" (계속)"), sheet);
            PutHeader(flow, t, sheet);
        }
        PutRow(flow, t, r, sheet);
    }
    flow.skip(kSectionGapMm * sheet.mm);
}

void PutTitle(PageFlow& flow, const Report& report, const Sheet& sheet)
{
    const QFontMetricsF title(sheet.fonts.title, sheet.device);
    const QFontMetricsF subtitle(sheet.fonts.subtitle, sheet.device);
    const qreal height = title.height() + subtitle.height() + 2.5 * sheet.mm;
    flow.put(height, [&report, &sheet, title, subtitle, height](QPainter& p, qreal y) {
        p.setPen(ReportPalette::ink);
        p.setFont(sheet.fonts.title);
        DrawReportText(p, QRectF(sheet.body.left(), y, sheet.body.width(), title.height()), Qt::AlignLeft | Qt::AlignTop,
                       ReportTitle(report.storeName));
        p.setPen(ReportPalette::muted);
        p.setFont(sheet.fonts.subtitle);
        DrawReportText(p, QRectF(sheet.body.left(), y + title.height() + 0.5 * sheet.mm, sheet.body.width(), subtitle.height()),
                       Qt::AlignLeft | Qt::AlignTop, RangeAsOfText(report));
        DrawLine(p, ReportPalette::strongRule, 0.4, sheet, y + height);
    });
    flow.skip(kSectionGapMm * sheet.mm);
}

void PutChart(PageFlow& flow, const ReportChartData& chart, const Sheet& sheet)
{
    PutCaption(flow, chart.caption, sheet);
    flow.put(kChartMm * sheet.mm, [&chart, &sheet](QPainter& p, qreal y) {
        DrawReportChart(p, QRectF(sheet.body.left(), y, sheet.body.width(), kChartMm * sheet.mm), chart, sheet.fonts.body);
    });
    flow.skip(kSectionGapMm * sheet.mm);
}

void PutHourChart(PageFlow& flow, const Report& report, const Sheet& sheet, int dayStartsAtMinutes)
{
    constexpr qreal kHoursMm = 38;
    if (!flow.fits(CaptionHeight(sheet) + kHoursMm * sheet.mm))
        flow.newPage();
    PutCaption(flow, QStringLiteral("시간대별 배달"), sheet);
    flow.put(kHoursMm * sheet.mm, [&report, &sheet, dayStartsAtMinutes](QPainter& p, qreal y) {
        DrawHourChart(p, QRectF(sheet.body.left(), y, sheet.body.width(), kHoursMm * sheet.mm), report,
                      sheet.fonts.body, dayStartsAtMinutes);
    });
    flow.skip(kSectionGapMm * sheet.mm);
}

void DrawFooter(QPainter& p, const Report& report, int page, int pages, const Sheet& sheet)
{
    const QFontMetricsF fm(sheet.fonts.footer, sheet.device);
    const QRectF line(sheet.body.left(), sheet.footerY - fm.ascent(), sheet.body.width(), fm.height());
    p.setPen(QPen(ReportPalette::rule, 0.15 * sheet.mm));
    p.drawLine(QPointF(line.left(), line.top() - 1.5 * sheet.mm), QPointF(line.right(), line.top() - 1.5 * sheet.mm));
    p.setFont(sheet.fonts.footer);
    p.setPen(ReportPalette::muted);
    DrawReportText(p, line, Qt::AlignLeft | Qt::AlignTop, ReportTitle(report.storeName) + QStringLiteral(" · ") + RangeAsOfText(report));
    DrawReportText(p, line, Qt::AlignRight | Qt::AlignTop, QStringLiteral("%1 / %2").arg(page).arg(pages));
}

// Lays the whole report out first (so every footer knows the page count), then paints it.
bool Render(QPagedPaintDevice& writer, const Report& report)
{
    QPainter p;
    if (!p.begin(&writer))
        return false;
    const Sheet sheet = SheetOf(writer);
    const ReportChartData chart = ChartDataOf(report);
    const Table members = MembersTable(report, sheet);
    const Table rounds = RoundsTable(report, sheet);
    const Table safety = SafetyTable(report, sheet);

    PageFlow flow(sheet.body);
    PutTitle(flow, report, sheet);
    PutChart(flow, chart, sheet);
    PutTable(flow, members, sheet);
    std::optional<Table> comparison;
    if (report.previous) {
        comparison = ComparisonTable(report, sheet);
        PutTable(flow, *comparison, sheet);
    }
    PutHourChart(flow, report, sheet, report.dayStartsAtMinutes);
    PutTable(flow, safety, sheet);
    PutTable(flow, rounds, sheet);

    const auto& pages = flow.pages();
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0 && !writer.newPage())
            return false;
        for (const PageFlow::Placed& block : pages.at(i))
            block.draw(p, block.y);
        DrawFooter(p, report, i + 1, pages.size(), sheet);
    }
    return p.end();
}

} // namespace

bool WriteReportPdf(const Report& report, const QString& path, QString* error)
{
    return WriteA4Pdf(path, ReportTitle(report.storeName) + u' ' + RangeText(report.range),
                      [&report](QPdfWriter& writer) { return Render(writer, report); }, error);
}

bool PaintReport(QPagedPaintDevice& device, const Report& report)
{
    return Render(device, report);
}
