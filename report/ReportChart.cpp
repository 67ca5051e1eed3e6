/*
 * Turns a finished report into a chart with two bars a group, rounds read on the left axis and
 * kilometres on the right. ChartDataOf chooses what a group is, a day or a member, and
 * DrawReportChart measures the labels first, gives the plot what room is left, then draws the grid
 * and the bars over it. Text is both measured and drawn through LayOut, which sets some characters
 * in a substitute font so that a PDF's text reads back correctly. The glyph and font lookups
 * behind that are remembered per thread.
 */
#include "report/ReportChart.h"

#include "report/ReportTexts.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kDivisions = ReportAxisDivisions;

} // namespace

// The smallest step of 1, 2, 2.5, 5 or 10 times a power of ten whose kDivisions steps reach top.
// For a raw step of 2.2 the power is 1: 1 and 2 are too small, so the answer is 2.5, or 5 when
// whole is set.
double ReportAxisStep(double top, bool whole)
{
    // An empty or all-zero chart has no logarithm to take; a step of 1 also keeps Axis::top() from
    // being zero, which heightOf divides by.
    if (top <= 0)
        return 1;
    const double raw = top / kDivisions;
    // The power of ten at or below raw: 34 gives 10 and 0.34 gives 0.1, so raw lies between power
    // and 10 * power.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        const double step = factor * power;
        // Drops 2.5 at power 1 but keeps 25 at power 10, so counts never get a fraction on their
        // axis.
        if (whole && (step < 1 || std::floor(step) != step))
            continue;
        // The tolerance keeps a rounding error from skipping a step that fits exactly: a raw of
        // 2.0000000000000004 still takes 2, not 2.5.
        if (step >= raw * (1 - 1e-9))
            return step;
    }
    return 10 * power;
}

namespace {

QString AxisNumber(double value)
{
    // Six significant digits without trailing zeros: 2.5 stays "2.5" and 0.30000000000000004
    // becomes "0.3". From a million on, this format switches to an exponent.
    return QString::number(value, 'g', 6);
}

struct Axis {
    double step = 1;
    double top() const { return step * kDivisions; }
    // Clamped because a step taken within the tolerance can leave top() a hair below the largest
    // value; the bar then ends at the plot's edge.
    qreal heightOf(double value, qreal span) const { return span * std::clamp(value / top(), 0.0, 1.0); }
};

struct ChartFonts {
    QFont label;
    QFont small;
};

// Which colour is which figure, and on which axis it is read.
void DrawLegend(QPainter& p, const QRectF& area, const QFont& font, qreal mm)
{
    const QFontMetricsF fm(font, p.device());
    const struct {
        QString text;
        QColor colour;
    } items[] = {
        {QStringLiteral("배달 (건, 왼쪽 축)"), ReportPalette::rounds},
        {QStringLiteral("주행 (km, 오른쪽 축)"), ReportPalette::km},
    };
    qreal x = area.left();
    p.setFont(font);
    for (const auto& item : items) {
        const qreal box = fm.ascent() * 0.8;
        p.fillRect(QRectF(x, area.center().y() - box / 2, box, box), item.colour);
        x += box + 1.2 * mm;
        p.setPen(ReportPalette::ink);
        // Measured by the layout that draws it: substitute fonts can change the width from what fm
        // would say, and the next item's place depends on it.
        const qreal width = ReportTextSize(font, p.device(), item.text).width();
        DrawReportText(p, QRectF(x, area.top(), width + mm, area.height()), Qt::AlignLeft | Qt::AlignVCenter, item.text);
        x += width + 5 * mm;
    }
}

void DrawGrid(QPainter& p, const QRectF& plot, const Axis& rounds, const Axis& km, const ChartFonts& fonts, qreal mm)
{
    const QFontMetricsF fm(fonts.small, p.device());
    p.setFont(fonts.small);
    for (int i = 0; i <= kDivisions; ++i) {
        const qreal y = plot.bottom() - plot.height() * i / kDivisions;
        p.setPen(QPen(i == 0 ? ReportPalette::axis : ReportPalette::rule, (i == 0 ? 0.25 : 0.15) * mm));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        // Only the top and height of this rectangle are used, to centre both numbers on their
        // line.
        const QRectF band(0, y - fm.height() / 2, 0, fm.height());
        p.setPen(ReportPalette::rounds);
        DrawReportText(p, QRectF(plot.left() - 20 * mm, band.top(), 20 * mm - 1.5 * mm, band.height()),
                       Qt::AlignRight | Qt::AlignVCenter, AxisNumber(rounds.step * i));
        p.setPen(ReportPalette::km.darker(130));
        DrawReportText(p, QRectF(plot.right() + 1.5 * mm, band.top(), 20 * mm, band.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, AxisNumber(km.step * i));
    }
}

// The bar is drawn in any case; its value is left out when wider than room. A bar of zero height
// still gets its value, standing on the baseline.
void DrawBar(QPainter& p, const QRectF& bar, const QColor& colour, const QString& value, const ChartFonts& fonts, qreal room)
{
    p.fillRect(bar, colour);
    const QFontMetricsF fm(fonts.small, p.device());
    if (fm.horizontalAdvance(value) > room)
        return;
    p.setFont(fonts.small);
    p.setPen(ReportPalette::ink);
    DrawReportText(p, QRectF(bar.center().x() - room / 2, bar.top() - fm.height(), room, fm.height()),
                   Qt::AlignHCenter | Qt::AlignBottom, value);
}

// How the groups' labels go under the plot: level when they fit their groups; days else
// every second, third, … one, so they stay readable however many there are; names else
// slanted, cut short beyond kSlantedMm.
struct LabelPlan {
    int every = 1;
    bool slanted = false;
    qreal band = 0;   // the height under the plot they take
};

constexpr qreal kSlantedMm = 22;
constexpr qreal kSlant = 0.7071;   // sin 45°

// Example for days: labels 30 wide in groups 10 wide give 30 * 1.15 / 10 = 3.45, so every fourth
// day is labelled. The step is at least 2 here, as labels within 0.96 of the group width have
// already returned.
LabelPlan PlanLabels(const ReportChartData& data, const QFontMetricsF& fm, qreal groupWidth, qreal mm)
{
    qreal widest = 0;
    for (const ChartGroup& g : data.groups)
        widest = std::max(widest, fm.horizontalAdvance(g.label));
    LabelPlan plan;
    plan.band = fm.height() + 1.5 * mm;
    if (widest <= groupWidth * 0.96)
        return plan;
    if (data.byDay) {
        plan.every = int(std::ceil(widest * 1.15 / groupWidth));
        return plan;
    }
    plan.slanted = true;
    // Text of width w and height h turned by 45° is (w + h) * sin 45° high. A 30 mm name is cut to
    // 22 mm; with a font 3 mm high the band is 25 * 0.7071 + 1.5, about 19.2 mm.
    plan.band = (std::min(widest, kSlantedMm * mm) + fm.height()) * kSlant + 1.5 * mm;
    return plan;
}

void DrawLabel(QPainter& p, const QString& text, qreal middle, qreal top, const LabelPlan& plan, qreal groupWidth,
               const ChartFonts& fonts, qreal mm)
{
    const QFontMetricsF fm(fonts.label, p.device());
    p.setFont(fonts.label);
    p.setPen(ReportPalette::ink);
    if (!plan.slanted) {
        // When days are skipped a label may be wider than its group; the box grows with it so the
        // text stays centred under its bars.
        const qreal width = std::max(groupWidth, fm.horizontalAdvance(text));
        DrawReportText(p, QRectF(middle - width / 2, top, width, fm.height()), Qt::AlignHCenter | Qt::AlignTop, text);
        return;
    }
    // Ending under the group's middle, rising to the right.
    const QString label = fm.elidedText(text, Qt::ElideRight, kSlantedMm * mm);
    const qreal width = fm.horizontalAdvance(label) + mm;
    p.save();
    // Moved first, then turned, so the label pivots about the group's middle. The box then runs
    // from -width to 0, which puts the text's end at that point.
    p.translate(middle, top);
    p.rotate(-45);
    DrawReportText(p, QRectF(-width, -fm.height() / 2, width, fm.height()), Qt::AlignRight | Qt::AlignVCenter, label);
    p.restore();
}

void DrawGroups(QPainter& p, const QRectF& plot, const ReportChartData& data, const LabelPlan& plan, const Axis& rounds,
                const Axis& km, const ChartFonts& fonts, qreal mm)
{
    // Needs at least one group; DrawReportChart calls this only when there are some.
    const qreal groupWidth = plot.width() / data.groups.size();
    const qreal barWidth = std::min(groupWidth * 0.32, 9 * mm);
    const qreal gap = barWidth * 0.12;
    for (int i = 0; i < data.groups.size(); ++i) {
        const ChartGroup& g = data.groups.at(i);
        const qreal middle = plot.left() + groupWidth * (i + 0.5);
        const qreal roundsHeight = rounds.heightOf(g.rounds, plot.height());
        const qreal kmHeight = km.heightOf(g.km, plot.height());
        const qreal room = groupWidth / 2;
        DrawBar(p, QRectF(middle - gap / 2 - barWidth, plot.bottom() - roundsHeight, barWidth, roundsHeight),
                ReportPalette::rounds, QString::number(g.rounds), fonts, room);
        DrawBar(p, QRectF(middle + gap / 2, plot.bottom() - kmHeight, barWidth, kmHeight),
                ReportPalette::km, QString::number(g.km, 'f', 1), fonts, room);
        // Skips labels only, never bars: with every at 4, groups 0, 4, 8 and so on are named.
        if (i % plan.every == 0)
            DrawLabel(p, g.label, middle, plot.bottom() + 1.2 * mm, plan, groupWidth, fonts, mm);
    }
}

// Every glyph in a PDF's text map is read back as the lowest code point above U+0000 the font
// draws with it. NanumGothic draws the space with the glyph of U+0001 and the en dash with that of U+00AD,
// so a reader would find no spaces and soft hyphens for dashes. These characters are set in
// a font that gives each of them a glyph of its own.
const QSet<char16_t>& SharedGlyphCharacters(const QFont& font)
{
    thread_local QHash<QString, QSet<char16_t>> known;
    const QRawFont raw = QRawFont::fromFont(font);
    // The size is left out of the key, since it has no bearing on which characters share a glyph;
    // the walk over the code points below then runs once per face and thread.
    const QString key = raw.familyName() + u'/' + raw.styleName();
    if (const auto it = known.constFind(key); it != known.cend())
        return *it;
    QList<QChar> chars;
    // Rising order matters: the first character seen with a glyph is its lowest one, the one a
    // reader would report.
    for (char32_t c = 1; c < 0x10000; ++c)   // U+0000 names no glyph in that map
        if (!QChar::isSurrogate(c))
            chars.append(QChar(c));
    QList<quint32> glyphs(chars.size());
    int count = int(chars.size());
    // count goes in as the room in glyphs and comes back as the number written. Without surrogates
    // each character has one glyph, so index i means the same in both lists.
    raw.glyphIndexesForChars(chars.constData(), count, glyphs.data(), &count);
    QHash<quint32, QChar> lowest;
    QSet<char16_t> shared;
    for (int i = 0; i < count; ++i) {
        // Glyph 0 stands for a character the font lacks; counted, all missing characters would
        // seem to share one glyph.
        if (glyphs.at(i) == 0)
            continue;
        const auto first = lowest.constFind(glyphs.at(i));
        if (first == lowest.cend())
            lowest.insert(glyphs.at(i), chars.at(i));
        else if (!(first->isSpace() && chars.at(i).isSpace()))   // a tab reads back as well as a space
            shared.insert(chars.at(i).unicode());
    }
    return *known.insert(key, shared);
}

// The first of a few common families that draws c with a glyph of its own; font itself when
// none does (the text then still looks right and only reads back wrong).
QFont OwnGlyphFont(char16_t c, const QFont& font)
{
    thread_local QHash<QString, QFont> chosen;
    // Unlike the key above, this one carries the size, because the font kept here is used for
    // drawing.
    const QString key = font.key() + u'/' + QChar(c);
    if (const auto it = chosen.constFind(key); it != chosen.cend())
        return *it;
    QFont pick = font;
    const QString primary = QRawFont::fromFont(font).familyName();
    for (const QString& family : {QGuiApplication::font().family(), QStringLiteral("DejaVu Sans"),
                                  QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans")}) {
        QFont candidate = font;
        candidate.setFamilies({family});
        const QRawFont raw = QRawFont::fromFont(candidate);
        // A family that isn't installed is replaced by another, so the family really found is
        // compared. The candidate must differ from the text's own font, have the character, and
        // not share its glyph with a lower one.
        if (raw.familyName() != primary && raw.supportsCharacter(QChar(c)) && !SharedGlyphCharacters(candidate).contains(c)) {
            // By the family found, not an alias such as "Sans Serif": beside Hangul, an alias
            // lets the layout take the space from a Korean font again.
            pick = candidate;
            pick.setFamilies({raw.familyName()});
            break;
        }
    }
    return *chosen.insert(key, pick);
}

// Neighbouring characters with the same substitute join into one range: two en dashes at 3 and 4
// give start 3, length 2. Surrogates are never in the shared set, so no pair is split.
QList<QTextLayout::FormatRange> OwnGlyphRanges(const QString& text, const QFont& font)
{
    const QSet<char16_t>& shared = SharedGlyphCharacters(font);
    QList<QTextLayout::FormatRange> ranges;
    for (int i = 0; i < text.size(); ++i) {
        if (!shared.contains(text.at(i).unicode()))
            continue;
        const QFont own = OwnGlyphFont(text.at(i).unicode(), font);
        if (!ranges.isEmpty() && ranges.last().start + ranges.last().length == i && ranges.last().format.font() == own) {
            ++ranges.last().length;
            continue;
        }
        QTextCharFormat format;
        format.setFont(own);
        ranges.append({i, 1, format});
    }
    return ranges;
}

// Wide enough for any line of a page; the layout keeps widths in 26.6 fixed point.
constexpr qreal kUnbounded = 1e6;

// Lines at the pitch of the layout's own font, whatever font a character was set in, so the
// texts of a row share their baselines.
QSizeF LayOut(QTextLayout& layout, const QPaintDevice* device, qreal width, int flags)
{
    const QFontMetricsF fm(layout.font(), device);
    QTextOption option(Qt::Alignment(flags) & Qt::AlignHorizontal_Mask);
    option.setWrapMode(flags & Qt::TextWordWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    // Set before the lines are made, as the substitute fonts affect widths and so where lines
    // break.
    layout.setFormats(OwnGlyphRanges(layout.text(), layout.font()));
    qreal height = 0;
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width > 0 ? width : kUnbounded);
        // Puts the baseline at height + fm.ascent(). If a substitute raises the line's ascent to
        // 12 where the font's own is 10, the line moves up by 2 and its baseline stays put.
        line.setPosition(QPointF(0, height + fm.ascent() - line.ascent()));
        height += fm.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    // The width is that of the text, not of the box it was given; the height is never less than
    // one line.
    return {widest, std::max(height, fm.height())};
}

} // namespace

// A wrapWidth of 0 or less means no wrapping.
QSizeF ReportTextSize(const QFont& font, const QPaintDevice* device, const QString& text, qreal wrapWidth)
{
    QTextLayout layout(text, font, device);
    return LayOut(layout, device, wrapWidth, wrapWidth > 0 ? Qt::TextWordWrap : 0);
}

// Takes the painter's current font and pen, so callers set both first. LayOut handles only the
// horizontal alignment; the vertical shift is made here, and without a vertical flag the text
// starts at the top. Text taller than rect isn't clipped: centred, it sticks out at both ends.
void DrawReportText(QPainter& p, const QRectF& rect, int flags, const QString& text)
{
    QTextLayout layout(text, p.font(), p.device());
    const QSizeF size = LayOut(layout, p.device(), rect.width(), flags);
    QPointF origin = rect.topLeft();
    if (flags & Qt::AlignVCenter)
        origin.ry() += (rect.height() - size.height()) / 2;
    else if (flags & Qt::AlignBottom)
        origin.ry() += rect.height() - size.height();
    layout.draw(&p, origin);
}

ReportChartData ChartDataOf(const Report& report)
{
    ReportChartData data;
    // A single day falls through to the bars by member, even with one member, since one day gives
    // nothing to compare over time.
    const bool oneMemberOverDays = report.range.first != report.range.last && report.members.size() == 1;
    if (oneMemberOverDays) {
        const MemberSummary& member = report.members.first();
        data.caption = QStringLiteral("날짜별 배달과 주행 — ") + member.name;
        for (const auto& [phone, days] : report.days) {
            // If no entry has this phone, the groups stay empty and the chart says that nothing
            // was recorded.
            if (phone != member.phone)
                continue;
            for (const MemberDay& day : days)
                data.groups.append({day.day.toString(QStringLiteral("MM-dd")), day.rounds, day.distanceM / 1000.0});
        }
        data.byDay = true;
        return data;
    }
    if (report.range.first != report.range.last) {
        // A period: a bar a day of every member together.
        data.caption = QStringLiteral("날짜별 배달과 주행 — 모든 직원");
        for (const MemberDay& day : report.totalDays)
            data.groups.append({day.day.toString(QStringLiteral("MM-dd")), day.rounds, day.distanceM / 1000.0});
        data.byDay = true;
        return data;
    }
    data.caption = QStringLiteral("직원별 배달과 주행");
    for (const MemberSummary& member : report.members)
        data.groups.append({member.name, member.rounds, member.distanceM / 1000.0});
    return data;
}

void DrawReportChart(QPainter& p, const QRectF& area, const ReportChartData& data, const QFont& font)
{
    p.save();
    // Device units per millimetre, so sizes hold on screen and paper alike: at 254 dpi, 1 mm is 10
    // units.
    const qreal mm = p.device()->logicalDpiX() / 25.4;
    ChartFonts fonts{font, font};
    fonts.label.setPointSizeF(7.5);
    fonts.small.setPointSizeF(6.5);
    const QFontMetricsF label(fonts.label, p.device());

    const qreal legendHeight = label.height() * 1.8;
    DrawLegend(p, QRectF(area.left(), area.top(), area.width(), legendHeight), fonts.label, mm);

    const qreal axisWidth = 9 * mm;
    const qreal plotWidth = area.width() - 2 * axisWidth;
    // Planned before the plot is placed, because the band the labels need is taken off the plot's
    // height. The 1 avoids dividing by zero when there are no groups.
    const LabelPlan plan = PlanLabels(data, label, plotWidth / std::max<qsizetype>(1, data.groups.size()), mm);
    // The extra label height above the plot leaves room for the value over a bar that reaches the
    // top.
    const qreal plotTop = area.top() + legendHeight + label.height();
    const QRectF plot(area.left() + axisWidth, plotTop, plotWidth, area.bottom() - plan.band - plotTop);
    int mostRounds = 0;
    double mostKm = 0;
    for (const ChartGroup& g : data.groups) {
        mostRounds = std::max(mostRounds, g.rounds);
        mostKm = std::max(mostKm, g.km);
    }
    // Each axis is scaled to its own largest value, so heights compare within one colour, not
    // between the two.
    const Axis rounds{ReportAxisStep(mostRounds, true)};
    const Axis km{ReportAxisStep(mostKm, false)};
    DrawGrid(p, plot, rounds, km, fonts, mm);
    if (data.groups.isEmpty()) {
        const QString none = NothingRecordedText();
        const QSizeF size = ReportTextSize(fonts.label, p.device(), none) + QSizeF(4 * mm, mm);
        // Blanks the grid lines behind the message, with a small margin round it.
        p.fillRect(QRectF(plot.center() - QPointF(size.width(), size.height()) / 2, size), Qt::white);
        p.setFont(fonts.label);
        p.setPen(ReportPalette::muted);
        DrawReportText(p, plot, Qt::AlignCenter, none);
    } else {
        DrawGroups(p, plot, data, plan, rounds, km, fonts, mm);
    }
    p.restore();
}
