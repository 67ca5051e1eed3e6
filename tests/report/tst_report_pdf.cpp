// The report's PDF read back by an independent reader, poppler's pdftotext and pdfinfo: the
// Korean texts come back as text, the figures in their columns, long tables go on over pages
// under their header, and a file is written whole or not at all. Also the shared figure texts.

#include "report/ReportDayPage.h"
#include "report/ReportPdf.h"
#include "report/ReportTexts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A Wednesday, which the day page prints as (수), and one that falls inside both the week of 10 to
// 16 December and the Monday-to-Sunday week of 14 to 20 December used below. Expected texts spell
// this date out, so moving it means rewriting them.
const QDate kDay(2026, 12, 16);

// The moment is taken in the local time zone of the process, so the expected clock texts hold on a
// machine in any zone as long as the report formats its times in that same zone.
qint64 At(const QDate& day, int hour, int minute)
{
    return QDateTime(day, QTime(hour, minute)).toMSecsSinceEpoch();
}

constexpr qint64 Minutes(qint64 m)
{
    return m * 60'000;
}

// Time on rounds is 22 minutes times the rounds, so the average comes out at 22 minutes for
// whoever has rounds and the sum is 0 for a member with none. The other times are the same for
// each member, which lets a total be worked out by hand: three members moving 95 minutes make 285.
MemberSummary Member(const QString& phone, const QString& name, int rounds, double km)
{
    MemberSummary m;
    m.phone = phone;
    m.name = name;
    m.rounds = rounds;
    m.roundMs = Minutes(22) * rounds;
    m.distanceM = km * 1000;
    m.roundDistanceM = km * 750;  // a quarter ridden between rounds
    m.movingMs = Minutes(95);
    m.standingMs = Minutes(31);
    m.atStoreMs = Minutes(184);
    m.quietMs = Minutes(4);
    m.first = At(kDay, 9, 2);
    m.last = At(kDay, 21, 47);
    m.topKmh = 61.4;
    m.overspeeds = 1;
    return m;
}

// For an unfinished round, `back` holds the last report and not a return: 20:50 plus 12 minutes
// gives 21:02, which the report must not show as a return time. The two stops give the 2 in the
// stops column, and 47.6 km/h prints as 48.
ReportRound Round(const MemberSummary& member, const QDate& day, qint64 left, qint64 minutes, double km, bool finished)
{
    ReportRound r;
    r.phone = member.phone;
    r.name = member.name;
    r.day = day;
    r.round.left = left;
    r.round.back = left + Minutes(minutes);
    r.round.finished = finished;
    r.round.distanceM = km * 1000;
    r.round.topKmh = 47.6;
    r.round.stops = {RoundStop{left + Minutes(5), 60'000, 0, 0}, RoundStop{left + Minutes(10), 45'000, 0, 0}};
    return r;
}

// A business day of three members, one of whom never finished a round.
Report DayReport(const QString& store = QStringLiteral("강남점"))
{
    // The members' counts and the list of rounds are set apart from each other: the members have
    // 5, 2 and 0 rounds, while the list holds one row for each of them. Headings that count the
    // list therefore read 2 finished and 1 not back, not 7. The comma and quotes in one name check
    // that such characters come through.
    Report report;
    report.range = {kDay, kDay, {}};
    report.storeName = store;
    const MemberSummary kim = Member(QStringLiteral("01011112222"), QStringLiteral("김배달"), 5, 16.2);
    const MemberSummary lee = Member(QStringLiteral("01033334444"), QStringLiteral("이서연, \"둘째\""), 2, 5.2);
    const MemberSummary park = Member(QStringLiteral("01055556666"), QStringLiteral("박 민수"), 0, 0.4);
    report.members = {kim, lee, park};
    report.rounds = {
        Round(kim, kDay, At(kDay, 14, 20), 24, 3.2, true),
        Round(lee, kDay, At(kDay, 18, 5), 65, 5.2, true),
        Round(park, kDay, At(kDay, 20, 50), 12, 0.4, false),
    };
    // Empty phone and name are what make the row print as 합계. The sums are those of the three
    // members: 16.2 + 5.2 + 0.4 = 21.8 km, 7 × 22 = 154 minutes on rounds, 3 × 184 = 552 minutes
    // at the store. Change a member and these must follow by hand.
    MemberSummary& t = report.totals = Member(QString(), QString(), 7, 21.8);
    t.roundMs = Minutes(154);
    t.movingMs = Minutes(285);
    t.standingMs = Minutes(93);
    t.atStoreMs = Minutes(552);
    t.quietMs = Minutes(12);
    t.overspeeds = 3;
    return report;
}

// The day as an owner looks at it: the rounds split, by the hour, a safety list.
Report OwnersDay()
{
    Report report = DayReport();
    // The third member has no rounds to split and is left out. The parts add up to the average
    // round, 9 + 4 + 9 = 22 minutes, and each is stored as a sum over the rounds, so the page has
    // to divide by `splitRounds` to print 9, 4 and 9.
    for (MemberSummary* m : {&report.members[0], &report.members[1], &report.totals}) {
        m->splitRounds = m->rounds;
        m->outMs = Minutes(9) * m->rounds;
        m->doorMs = Minutes(4) * m->rounds;
        m->backMs = Minutes(9) * m->rounds;
        m->slowestOutMs = Minutes(15);
    }
    // The hours add up to the 7 rounds of the totals, and 13 has the highest count with no tie, so
    // the busiest hour can be named as 13–14시 with 4 deliveries.
    report.hourRounds[12] = 2;
    report.hourRounds[13] = 4;
    report.hourRounds[18] = 1;
    // The limit is printed in the safety heading as "10분 넘게"; the 14-minute stop below lies above
    // it.
    report.longStopMs = Minutes(10);
    // The safety heading counts the items of this list: it reads one overspeed although the totals
    // carry 3. The last two numbers of an item are its position in map units, which the report
    // prints as latitude and longitude.
    report.safety = {{SafetyItem::Kind::Overspeed, report.members[0].phone, report.members[0].name, kDay,
                      At(kDay, 14, 31), 45'000, 78.4, 315900, 549100},
                     {SafetyItem::Kind::LongStop, report.members[1].phone, report.members[1].name, kDay,
                      At(kDay, 18, 20), Minutes(14), 0, 316000, 549000}};
    return report;
}

// One member over a week, riding every day but the 13th; the rounds' table is empty, so the
// days between the first and the last can only come from the chart.
Report WeekOfOneMember()
{
    Report report;
    report.range = {QDate(2026, 12, 10), QDate(2026, 12, 16), {}};
    report.storeName = QStringLiteral("강남점");
    // The totals fit the days below: six days of 3 rounds make 18, and six times 10,083 m make
    // 60.5 km.
    MemberSummary kim = Member(QStringLiteral("01011112222"), QStringLiteral("김배달"), 18, 60.5);
    kim.first = At(QDate(2026, 12, 10), 9, 2);
    kim.last = At(QDate(2026, 12, 16), 21, 47);
    report.members = {kim};
    report.totals = kim;
    QList<MemberDay> days;
    // The 13th stays in the list with zeros instead of being left out, so that the chart has a day
    // without a bar that must still get its label.
    for (QDate d = report.range.first; d <= report.range.last; d = d.addDays(1))
        days.append({d, d.day() == 13 ? 0 : 3, d.day() == 13 ? 0.0 : 10'083.0});
    report.days = {{kim.phone, days}};
    return report;
}

// One member's 200 rounds, four minutes apart.
Report BusyDay()
{
    Report report = DayReport();
    // A copy, because the rounds are replaced while it is in use. The member's own count stays at
    // 5, whatever the number of rounds listed.
    const MemberSummary kim = report.members.first();
    report.rounds.clear();
    // The last round leaves at 08:00 + 796 minutes = 21:16, still on the same day. The distance
    // grows by 0.1 km a row, from 0.1 to 20.0, so a single row can be told from the others by its
    // distance.
    for (int i = 0; i < 200; ++i)
        report.rounds.append(Round(kim, kDay, At(kDay, 8, 0) + Minutes(4 * i), 3, 0.1 * (i + 1), true));
    return report;
}

// Returns the program's standard output, or an empty string with a warning if it can't be started,
// takes over 30 seconds, crashes or exits with an error. An empty text passes any check that
// something is absent, so a test needs a check for something present as well.
QString Run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << args << process.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of the PDF (or of one page of it), laid out as on the page.
QString PdfText(const QString& file, int page = 0)
{
    // `-layout` keeps the cells of a table row on one line, which the row patterns rely on, and
    // the encoding has to match the UTF-8 decoding in `Run`. The final "-" sends the text to
    // standard output.
    QStringList args{QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    return Run(QStringLiteral("pdftotext"), args << file << QStringLiteral("-"));
}

// The multi-line option is needed because the "Pages:" line stands among others in pdfinfo's
// output. A file that can't be read gives 0, which no test accepts as a page count.
int PdfPages(const QString& file)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(Run(QStringLiteral("pdfinfo"), {file}));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// Gives the first line holding the word, or a null string if there is none, so a word that occurs
// in several tables finds the topmost of them.
QString LineWith(const QString& text, const QString& word)
{
    for (const QString& line : text.split(u'\n'))
        if (line.contains(word))
            return line;
    return {};
}

// Counts matches that don't overlap, with ^ and $ standing for the ends of each line. Note that \s
// also matches a line break, so \s+ between two cells can run on into the next line, while a dot
// can't.
int Matches(const QString& text, const QString& pattern)
{
    int n = 0;
    auto it = QRegularExpression(pattern, QRegularExpression::MultilineOption).globalMatch(text);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// The whole row of headings is spelled out, so it can't match the members' table, which also
// begins with 직원 but goes on with 배달. Counting it per page shows whether the header was repeated.
const QString kRoundsHeader = QStringLiteral("직원\\s+출발\\s+복귀\\s+시간\\s+가는 길 · 고객 · 오는 길\\s+거리\\s+최고 속도\\s+정차");

} // namespace

// Qt Test runs these slots in the order declared and calls a test once for each row that its
// `_data` slot adds. Apart from `figureTexts`, which compares strings alone, a test builds a
// report, writes it into a temporary folder of its own and checks what comes out, so no test
// depends on another's files. Reading back needs pdftotext and pdfinfo to be found on the path.
class TstReportPdf : public QObject {
    Q_OBJECT

private slots:
    void figureTexts_data();
    void figureTexts();
    void dayReportReadsBack();
    void rangeOfOneMemberGivesADayABar();
    void longTableGoesOnUnderItsHeader();
    void saysAsOfWhileTheDayGoesOn_data();
    void saysAsOfWhileTheDayGoesOn();
    void unwritablePathLeavesNothing_data();
    void unwritablePathLeavesNothing();
    void writeOverReplacesWhole();
    void dayPageReadsBack_data();
    void dayPageReadsBack();
    void periodReportComparesAndListsTheUnsafe();
};

// The formatters run here, while the table is being filled, and the test itself merely compares
// two strings. A crash in one of them therefore shows up before the first row is reported.
void TstReportPdf::figureTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const ReportRange day{kDay, kDay, {}};
    const ReportRange week{QDate(2026, 12, 10), kDay, {}};

    QTest::newRow("no time") << DurationText(0) << QStringLiteral("0분");
    QTest::newRow("under a minute") << DurationText(40'000) << QStringLiteral("40초");
    QTest::newRow("minutes") << DurationText(Minutes(24)) << QStringLiteral("24분");
    QTest::newRow("to the nearest minute") << DurationText(Minutes(29) + 31'000) << QStringLiteral("30분");
    // 59:45 rounds to 60 minutes, which has to carry over into an hour and not print as "60분".
    // Rounding must come before the split into hours and minutes.
    QTest::newRow("rounds up to the hour") << DurationText(Minutes(59) + 45'000) << QStringLiteral("1시간");
    QTest::newRow("hours and minutes") << DurationText(Minutes(65)) << QStringLiteral("1시간 5분");
    QTest::newRow("whole hours") << DurationText(Minutes(120)) << QStringLiteral("2시간");
    QTest::newRow("below zero") << DurationText(-5000) << QStringLiteral("0분");
    QTest::newRow("km") << KmText(3240) << QStringLiteral("3.2 km");
    QTest::newRow("km under one") << KmText(80) << QStringLiteral("0.1 km");
    QTest::newRow("km rounding to a whole") << KmText(999.6) << QStringLiteral("1.0 km");
    QTest::newRow("km/h") << KmhText(61.5) << QStringLiteral("62 km/h");
    QTest::newRow("clock") << ClockText(At(kDay, 14, 20)) << QStringLiteral("14:20");
    // Zero means that there was no report, so the text is empty and not the clock time of the
    // epoch.
    QTest::newRow("clock of no report") << ClockText(0) << QString();
    QTest::newRow("day and clock") << DayClockText(At(kDay, 14, 20)) << QStringLiteral("2026-12-16 14:20");
    QTest::newRow("time on a day") << ReportTimeText(At(kDay, 9, 5), day) << QStringLiteral("09:05");
    // Over more than one day a clock time alone would be ambiguous, so the range decides whether
    // the date is put before it.
    QTest::newRow("time in a range") << ReportTimeText(At(kDay, 9, 5), week) << QStringLiteral("2026-12-16 09:05");
    QTest::newRow("one day") << RangeText(day) << QStringLiteral("2026-12-16");
    QTest::newRow("range") << RangeText(week) << QStringLiteral("2026-12-10 – 2026-12-16");
    QTest::newRow("title") << ReportTitle(QStringLiteral(" 강남점 ")) << QStringLiteral("강남점 리포트");
    QTest::newRow("title without store") << ReportTitle(QString()) << QStringLiteral("리포트");

    const MemberSummary idle = Member(QStringLiteral("010"), QStringLiteral("박 민수"), 0, 0.4);
    const QStringList idleCells = MemberCells(idle, day);
    // With no rounds there is nothing to divide by, and the cell stays empty instead of showing a
    // zero that would read as a measured average.
    QTest::newRow("no average without rounds") << idleCells.at(int(MemberColumn::AverageRound)) << QString();
    QTest::newRow("no km per round without rounds") << idleCells.at(int(MemberColumn::KmPerRound)) << QString();
    const QStringList busyCells = MemberCells(Member(QStringLiteral("010"), QStringLiteral("김배달"), 4, 13), day);
    QTest::newRow("average round") << busyCells.at(int(MemberColumn::AverageRound)) << QStringLiteral("22분");
    // 9.75 km of rounds in 13 km ridden.
    QTest::newRow("km per round, the rounds' own") << busyCells.at(int(MemberColumn::KmPerRound)) << QStringLiteral("2.4");
    QTest::newRow("totals are called so") << MemberCells(MemberSummary{}, day).first() << QStringLiteral("합계");
    const Report report = DayReport();
    QTest::newRow("rounds counted, the finished ones") << RoundsCountText(report.rounds)
                                                       << QStringLiteral("배달 2번 · 미복귀 1번");
    QTest::newRow("rounds counted, all finished") << RoundsCountText(report.rounds.mid(0, 2)) << QStringLiteral("배달 2번");
    QTest::newRow("rounds counted, none") << RoundsCountText({}) << QStringLiteral("배달 0번");
    const QStringList cut = RoundCells(report.rounds.at(2), day);
    QTest::newRow("unfinished: no return") << cut.at(int(RoundColumn::Back)) << QStringLiteral("미복귀");
    QTest::newRow("unfinished: time to the last report")
        << cut.at(int(RoundColumn::Duration)) << QStringLiteral("12분 (마지막 보고까지)");
    // The same unfinished round with just the flag changed, so the differing text comes from
    // `underWay` and nothing else.
    ReportRound out = report.rounds.at(2);
    out.underWay = true;
    QTest::newRow("under way: no return yet") << RoundCells(out, day).at(int(RoundColumn::Back)) << QStringLiteral("배달 중");
    QTest::newRow("rounds counted, one under way")
        << RoundsCountText({report.rounds.at(0), out}) << QStringLiteral("배달 1번 · 배달 중 1번");
    // The rounds are passed in mixed order on purpose: the text keeps to finished, under way, not
    // back, whatever the order of the list.
    QTest::newRow("rounds counted, under way and not back")
        << RoundsCountText({out, report.rounds.at(2), report.rounds.at(1)}) << QStringLiteral("배달 1번 · 배달 중 1번 · 미복귀 1번");
    const QStringList done = RoundCells(report.rounds.at(0), day);
    QTest::newRow("finished: back") << done.at(int(RoundColumn::Back)) << QStringLiteral("14:44");
    QTest::newRow("finished: its time") << done.at(int(RoundColumn::Duration)) << QStringLiteral("24분");
    ReportRound dropped = report.rounds.at(0);
    // The time without signal is added as a note and not taken off the round, which stays at 24
    // minutes.
    dropped.round.offlineMs = 3 * 60'000;
    QTest::newRow("finished across a dropped signal: its time off-line")
        << RoundCells(dropped, day).at(int(RoundColumn::Duration)) << QStringLiteral("24분 · 끊김 3분");
    // Cells are picked by their column number, so a column added to the headers but not to the
    // cells would shift what is read. The sizes are compared as text because the table's columns
    // are strings.
    QTest::newRow("member cells follow the headers")
        << QString::number(busyCells.size()) << QString::number(MemberHeaders().size());
}

void TstReportPdf::figureTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void TstReportPdf::dayReportReadsBack()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    QString error;
    QVERIFY2(WriteReportPdf(DayReport(), file, &error), qPrintable(error));
    QCOMPARE(PdfPages(file), 1);
    const QString text = PdfText(file);

    QVERIFY(text.contains(QStringLiteral("강남점 리포트")));
    QVERIFY(text.contains(QStringLiteral("2026-12-16")));
    // A number followed by a space picks out the members' table: there the count of rounds follows
    // the name, while in the rounds' table a clock time such as 14:20 does, and its colon breaks
    // the match.
    for (const QString& name : {QStringLiteral("김배달"), QStringLiteral("이서연, \"둘째\""), QStringLiteral("박 민수")})
        QVERIFY2(Matches(text, QStringLiteral("^\\s*") + QRegularExpression::escape(name) + QStringLiteral("\\s+\\d+\\s")) >= 1,
                 qPrintable(name));
    QVERIFY(text.contains(QStringLiteral("직원별 요약")));
    QVERIFY(Matches(text, QStringLiteral("직원\\s+배달\\s")) == 1);

    // The averages are worked out from the totals: 154 / 7 = 22 minutes, and 21.8 km × 0.75 / 7 =
    // 2.3 km a round. The pattern runs to the end of the line, so an extra or missing column fails
    // it.
    const QString totals = LineWith(text, TotalsName());
    QVERIFY2(QRegularExpression(QStringLiteral("합계\\s+7\\s+22분\\s+21\\.8 km\\s+2\\.3\\s+4시간 45분\\s+1시간 33분\\s+"
                                               "9시간 12분\\s+12분\\s+09:02\\s+21:47\\s+61 km/h\\s+3\\s*$"))
                 .match(totals).hasMatch(),
             qPrintable(totals));

    QCOMPARE(Matches(text, kRoundsHeader), 1);
    QVERIFY(Matches(text, QStringLiteral("김배달\\s+14:20\\s+14:44\\s+24분\\s+3\\.2 km\\s+48 km/h\\s+2\\s*$")) == 1);
    QVERIFY(Matches(text, QStringLiteral("이서연, \"둘째\"\\s+18:05\\s+19:10\\s+1시간 5분\\s+5\\.2 km")) == 1);
    // The round never came back: no return time, and its time says it runs to the last report.
    QVERIFY(Matches(text, QStringLiteral("박 민수\\s+20:50\\s+미복귀\\s+12분 \\(마지막 보고까지\\)\\s+0\\.4 km")) == 1);
    QVERIFY(!text.contains(QStringLiteral("21:02")));
    // The rounds are counted as the members' table counts them: the finished ones.
    QVERIFY(text.contains(QStringLiteral("배달 기록: 배달 2번 · 미복귀 1번")));
    QVERIFY(!text.contains(QStringLiteral("현재")));
    QVERIFY(Matches(text, QStringLiteral("\\b1\\s*/\\s*1$")) == 1);
}

void TstReportPdf::rangeOfOneMemberGivesADayABar()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("week.pdf"));
    QString error;
    QVERIFY2(WriteReportPdf(WeekOfOneMember(), file, &error), qPrintable(error));
    const QString text = PdfText(file);

    QVERIFY(text.contains(QStringLiteral("2026-12-10 – 2026-12-16")));
    // Days standing alone, not inside a full date: the chart's labels.
    QSet<QString> labels;
    // The look-behind skips full dates: in "2026-12-10" the "12-10" follows a hyphen. What remains
    // is gathered in a set, so the order and any repeats of the labels don't matter.
    auto it = QRegularExpression(QStringLiteral("(?<![-\\d])12-(\\d\\d)(?![-\\d])")).globalMatch(text);
    while (it.hasNext())
        labels.insert(it.next().captured(1));
    QCOMPARE(labels, (QSet<QString>{"10", "11", "12", "13", "14", "15", "16"}));
    // Every member's first and last report over a range carries its day.
    QVERIFY(text.contains(QStringLiteral("2026-12-10")) && text.contains(QStringLiteral("09:02")));
    QVERIFY(text.contains(QStringLiteral("기록 없음")));
}

void TstReportPdf::longTableGoesOnUnderItsHeader()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("busy.pdf"));
    QString error;
    QVERIFY2(WriteReportPdf(BusyDay(), file, &error), qPrintable(error));
    const int pages = PdfPages(file);
    QVERIFY2(pages >= 4, qPrintable(QString::number(pages)));

    int rows = 0;
    for (int page = 1; page <= pages; ++page) {
        const QString text = PdfText(file, page);
        // Two clock times and the 3-minute duration are required after the name, which keeps the
        // member's line in the summary table out of the count.
        const int onPage = Matches(text, QStringLiteral("^\\s*김배달\\s+\\d\\d:\\d\\d\\s+\\d\\d:\\d\\d\\s+3분"));
        // The first page is exempt from the header and row checks, but its rows still go into the
        // sum.
        if (page > 1) {
            QVERIFY2(Matches(text, kRoundsHeader) == 1, qPrintable(QString::number(page)));
            QVERIFY2(onPage > 10, qPrintable(QString::number(page)));
        }
        QVERIFY(Matches(text, QStringLiteral("\\b%1\\s*/\\s*%2$").arg(page).arg(pages)) == 1);
        rows += onPage;
    }
    QCOMPARE(rows, 200);
    // No row lost or doubled where a page ends: the first, the last, and those around them.
    const QString all = PdfText(file);
    for (const QString& km : {QStringLiteral("0.1 km"), QStringLiteral("20.0 km")})
        QCOMPARE(Matches(all, QStringLiteral("3분\\s+") + QRegularExpression::escape(km)), 1);
}

void TstReportPdf::saysAsOfWhileTheDayGoesOn_data()
{
    QTest::addColumn<bool>("week");
    QTest::addColumn<qint64>("asOf");
    QTest::addColumn<QString>("heading");
    QTest::newRow("a day that is over") << false << qint64(0) << QStringLiteral("2026-12-16");
    QTest::newRow("today") << false << At(kDay, 14, 20) << QStringLiteral("2026-12-16 · 14:20 현재");
    // The business day runs on past midnight, so a report made at 01:05 on the 17th still carries
    // the date of the 16th.
    QTest::newRow("after midnight") << false << At(kDay.addDays(1), 1, 5) << QStringLiteral("2026-12-16 · 01:05 현재");
    QTest::newRow("a week up to today")
        << true << At(kDay, 9, 45) << QStringLiteral("2026-12-10 – 2026-12-16 · 09:45 현재");
}

void TstReportPdf::saysAsOfWhileTheDayGoesOn()
{
    QFETCH(bool, week);
    QFETCH(qint64, asOf);
    QFETCH(QString, heading);
    Report report = week ? WeekOfOneMember() : DayReport();
    report.asOf = asOf;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    QString error;
    QVERIFY2(WriteReportPdf(report, file, &error), qPrintable(error));
    const QString text = PdfText(file);
    // Under the title and in the footer.
    QCOMPARE(Matches(text, QRegularExpression::escape(heading) + QStringLiteral("(\\s|$)")), 2);
    // The plain date also matches where an "as of" text follows it, so the heading alone can't
    // show that a finished day has none; this count does.
    QCOMPARE(text.count(QStringLiteral("현재")), asOf ? 2 : 0);
}

void TstReportPdf::unwritablePathLeavesNothing_data()
{
    QTest::addColumn<QString>("folder");   // inside the test's temporary folder, or absolute
    QTest::addColumn<bool>("folderIsFile");
    QTest::newRow("missing folder") << QStringLiteral("no/such") << false;
    QTest::newRow("folder is a file") << QStringLiteral("plain") << true;
    // Nobody may create files there, the superuser included.
    QTest::newRow("folder nobody writes") << QStringLiteral("/proc") << false;
}

void TstReportPdf::unwritablePathLeavesNothing()
{
    QFETCH(QString, folder);
    QFETCH(bool, folderIsFile);
    QTemporaryDir dir;
    if (folderIsFile) {
        QFile plain(dir.filePath(folder));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    // `filePath` returns an absolute path unchanged, so "/proc" leads outside the temporary folder
    // while the other rows stay inside it.
    const QString path = QDir(dir.path()).filePath(folder + QStringLiteral("/report.pdf"));
    QString error;
    QVERIFY(!WriteReportPdf(DayReport(), path, &error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY(!QFileInfo::exists(path));
    // Hidden entries are listed too, so a half-written file under a temporary name would be
    // noticed, as would a missing folder created on the way.
    const QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QCOMPARE(left, folderIsFile ? QStringList{folder} : QStringList{});
}

void TstReportPdf::writeOverReplacesWhole()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    QString error;
    QVERIFY2(WriteReportPdf(BusyDay(), file, &error), qPrintable(error));
    const qint64 longSize = QFileInfo(file).size();
    // The first file has to be the longer one: if the second were written over it in place, the
    // old tail would remain and the size check below would show it.
    QVERIFY(PdfPages(file) > 1);

    // Another store name makes any text left from the first report recognisable.
    QVERIFY2(WriteReportPdf(DayReport(QStringLiteral("역삼점")), file, &error), qPrintable(error));
    QCOMPARE(PdfPages(file), 1);
    QVERIFY(QFileInfo(file).size() < longSize);
    const QString text = PdfText(file);
    QVERIFY(text.contains(QStringLiteral("역삼점 리포트")));
    QVERIFY(!text.contains(QStringLiteral("강남점")));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("report.pdf")});
}

// Creates the application object before the tests run, with GUI support when Qt's GUI module is
// linked, which Qt needs to handle fonts.
QTEST_MAIN(TstReportPdf)

void TstReportPdf::dayPageReadsBack_data()
{
    QTest::addColumn<qint64>("asOf");
    QTest::addColumn<QString>("subtitle");
    QTest::newRow("a day over") << qint64(0) << QStringLiteral("2026-12-16 (수)");
    QTest::newRow("a day not over") << At(kDay, 14, 20) << QStringLiteral("2026-12-16 (수) · 14:20 현재");
}

void TstReportPdf::dayPageReadsBack()
{
    QFETCH(qint64, asOf);
    QFETCH(QString, subtitle);
    Report day = OwnersDay();
    day.asOf = asOf;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("day.pdf"));
    QString error;
    QVERIFY2(WriteDayPagePdf(day, file, &error), qPrintable(error));
    QCOMPARE(PdfPages(file), 1);
    const QString text = PdfText(file);
    QVERIFY2(text.contains(QStringLiteral("강남점 하루 요약")), qPrintable(text));
    // The whole line is compared, not searched, so nothing may follow the weekday when the day is
    // over.
    QVERIFY2(LineWith(text, QStringLiteral("2026-12-16")).trimmed() == subtitle, qPrintable(LineWith(text, QStringLiteral("2026-12-16"))));
    QCOMPARE(text.contains(QStringLiteral("현재")), asOf > 0);
    // The totals, the parts of a round, the safety list's count, both charts.
    QVERIFY(Matches(text, QStringLiteral("7번")) >= 1);
    QVERIFY(text.contains(QStringLiteral("9분 · 4분 · 9분")));
    QVERIFY(text.contains(QStringLiteral("21.8 km")));
    QVERIFY(text.contains(QStringLiteral("안전: 과속 1번 · 긴 정차 1번 (10분 넘게)")));
    QVERIFY(text.contains(QStringLiteral("직원별 배달과 주행")));
    QVERIFY(text.contains(QStringLiteral("가장 바쁜 시간 13–14시 (배달 4번)")));
    // The riders with the most deliveries, in order.
    const qsizetype kim = text.indexOf(QRegularExpression(QStringLiteral("1\\s+김배달\\s+5\\s+22분")));
    const qsizetype lee = text.indexOf(QRegularExpression(QStringLiteral("2\\s+이서연, \"둘째\"\\s+2\\s+22분")));
    const qsizetype park = text.indexOf(QRegularExpression(QStringLiteral("3\\s+박 민수\\s+0\\s")));
    // A name not found gives -1, which the comparisons also catch, since each position has to be
    // greater than the one before. The member without rounds is still listed, last.
    QVERIFY2(kim >= 0 && lee > kim && park > lee, qPrintable(text));
}

// A week: every figure against the week before, the safety list with its places, the rounds
// by the hour, and a bar a day.
void TstReportPdf::periodReportComparesAndListsTheUnsafe()
{
    Report week = OwnersDay();
    week.range = {QDate(2026, 12, 14), QDate(2026, 12, 20), {}, PeriodKind::Week, true};
    // The one day with riding carries all 7 rounds and 21.8 km, in line with the totals.
    for (QDate d = week.range.first; d <= week.range.last; d = d.addDays(1))
        week.totalDays.append({d, d.day() == 16 ? 7 : 0, d.day() == 16 ? 21'800.0 : 0.0});
    // Copied from the current figures, so that just the two changed ones differ: 5 − 3 gives ▲2
    // and 16.2 − 10 gives ▲6.2 km.
    MemberSummary before = week.members[0];
    before.rounds = 3;
    before.distanceM = 10'000;
    MemberSummary totalsBefore = week.totals;
    totalsBefore.rounds = 9;
    // The second member is missing from the earlier period on purpose: the 2 rounds are then
    // compared with none and print as ▲2.
    week.previous = ReportComparison{{QDate(2026, 12, 7), QDate(2026, 12, 13), {}, PeriodKind::Week}, {before}, totalsBefore, 0};
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("week.pdf"));
    QString error;
    QVERIFY2(WriteReportPdf(week, file, &error), qPrintable(error));
    const QString text = PdfText(file);
    QVERIFY2(text.contains(QStringLiteral("지난 기간 2026-12-07 – 2026-12-13과 비교")), qPrintable(text));
    // 김배달: 5 rounds against 3, 16.2 km against 10; 이서연 was not there: against none; the
    // totals 7 against 9.
    QVERIFY2(Matches(text, QStringLiteral("김배달\\s+5 ▲2\\s")) == 1, qPrintable(LineWith(text, QStringLiteral("김배달"))));
    // The dot doesn't match a line break, so both differences have to stand in the same row.
    QVERIFY(Matches(text, QStringLiteral("김배달\\s+5 ▲2\\s.*16\\.2 km ▲6\\.2 km")) == 1);
    QVERIFY2(Matches(text, QStringLiteral("둘째\"\\s+2 ▲2\\s")) == 1, qPrintable(LineWith(text, QStringLiteral("둘째"))));
    QVERIFY2(Matches(text, QStringLiteral("합계\\s+7 ▼2\\s")) == 1, qPrintable(LineWith(text, QStringLiteral("합계"))));
    QVERIFY(text.contains(QStringLiteral("날짜별 배달과 주행 — 모든 직원")));
    QVERIFY(text.contains(QStringLiteral("12-16")));
    QVERIFY(text.contains(QStringLiteral("시간대별 배달")));
    QVERIFY(text.contains(QStringLiteral("안전: 과속 1번 · 긴 정차 1번 (10분 넘게)")));
    // Each line of the list: what, who, when, how long, how fast, and where (latitude first).
    QVERIFY2(Matches(text, QStringLiteral("과속\\s+김배달\\s+2026-12-16 14:31\\s+45초\\s+78 km/h\\s+3\\d\\.\\d{5}, 12\\d\\.\\d{5}")) == 1,
             qPrintable(LineWith(text, QStringLiteral("14:31"))));
    QVERIFY2(Matches(text, QStringLiteral("긴 정차\\s+이서연, \"둘째\"\\s+2026-12-16 18:20\\s+14분\\s+3\\d\\.\\d{5}")) == 1,
             qPrintable(LineWith(text, QStringLiteral("18:20"))));
}

#include "tst_report_pdf.moc"
