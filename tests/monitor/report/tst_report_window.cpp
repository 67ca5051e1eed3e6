// The report window over scripted reports on an injected clock: the business day it opens on,
// the day moved by buttons and keys and never past today, the members sorted with the totals
// last, a member's rounds (finished ones counted, an unfinished one with no return) and the
// round handed to the map, the chart of a day (every member, in the table's order, rounds and
// km on axes of their own) and of a range, "as of" and the refresh while a day goes on, a slow
// build showing its progress and stopped by a newer one, errors in the window's line, and the
// export through its writers.

#include "monitor/report/ReportChartView.h"
#include "monitor/report/ReportTableModel.h"
#include "monitor/report/RoundTableModel.h"
#include "monitor/report/ReportWindow.h"
#include "report/PeriodTexts.h"
#include "staff/BusinessDay.h"

#include <QAbstractBarSeries>
#include <QValueAxis>
#include <QAccessible>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>
#include <QDateEdit>
#include <QFileDialog>
#include <QLabel>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace {

const QDate kDay(2026, 12, 16);

struct Member {
    const char* name;
    const char* phone;
    int rounds;
    double km;
};

// Rounds that sort otherwise as text ("10" before "9") than as numbers.
const Member kMembers[] = {
    {"김민수", "01010000001", 9, 31.2},  {"이서연", "01010000002", 10, 28.4}, {"박지훈", "01010000003", 2, 8.1},
    {"최유진", "01010000004", 15, 52.9}, {"정하늘", "01010000005", 0, 0.4},   {"강도윤", "01010000006", 7, 19.7},
    {"조은비", "01010000007", 12, 40.3}, {"윤서준", "01010000008", 4, 12.6},
};

qint64 At(const QDate& day, int hour, int minute)
{
    return QDateTime(day, QTime(hour, minute)).toMSecsSinceEpoch();
}

// 22 more members, for a day of 30.
const QList<Member>& Crowd()
{
    static const QList<QByteArray> texts = [] {
        QList<QByteArray> t;
        for (int i = 1; i <= 22; ++i)
            t << QStringLiteral("직원%1").arg(i, 2, 10, QLatin1Char('0')).toUtf8()
              << QByteArray("010200000") + QByteArray::number(10 + i);
        return t;
    }();
    static const QList<Member> crowd = [] {
        QList<Member> c;
        for (int i = 0; i < 22; ++i)
            c.append({texts.at(2 * i).constData(), texts.at(2 * i + 1).constData(), i % 4, 1.5 * (i % 6)});
        return c;
    }();
    return crowd;
}

// What the history would say of the range: the members above on each of its days (and,
// for a crowd, more after them), their rounds through the first day, and one round of 최유진
// that never came back.
Report ScriptedReport(const ReportRange& range, int extra = 0)
{
    Report report;
    report.range = range;
    report.storeName = QStringLiteral("본점");
    const int dayCount = int(range.first.daysTo(range.last)) + 1;
    int index = 0;
    QList<Member> members(std::begin(kMembers), std::end(kMembers));
    members.append(Crowd().mid(0, extra));
    for (const Member& m : members) {
        MemberSummary s;
        s.phone = QString::fromLatin1(m.phone);
        s.name = QString::fromUtf8(m.name);
        s.rounds = m.rounds * dayCount;
        s.roundMs = qint64(s.rounds) * (18 + index) * 60'000;
        s.distanceM = m.km * 1000 * dayCount;
        s.movingMs = qint64(3 + index % 4) * 3'600'000;
        s.standingMs = qint64(20 + index * 3) * 60'000;
        s.atStoreMs = qint64(2 + index % 3) * 3'600'000;
        s.quietMs = qint64(index % 3) * 7 * 60'000;
        s.first = At(range.first, 9, index * 7);
        s.last = At(range.last, 21, index * 5);
        s.topKmh = 48 + index * 5.5;
        s.overspeeds = index % 3;
        report.members.append(s);

        QList<MemberDay> days;
        for (int d = 0; d < dayCount; ++d)
            days.append({range.first.addDays(d), (index + d) % 5 + 1, double((index + d) % 5 + 1) * 1800});
        report.days.append({s.phone, days});

        for (int r = 0; r < m.rounds; ++r) {
            DeliveryRound round;
            round.left = At(range.first, 10, 0) + qint64(r) * 40 * 60'000;
            round.back = round.left + qint64(18 + r) * 60'000;
            round.finished = true;
            round.distanceM = 2500 + r * 150;
            round.topKmh = 40 + r;
            round.stops = QList<RoundStop>(1 + r % 2);
            report.rounds.append({s.phone, s.name, range.first, round});
        }
        if (s.name == QStringLiteral("최유진")) {
            DeliveryRound cut;
            cut.left = At(range.first, 22, 10);
            cut.back = At(range.first, 22, 40);
            report.rounds.append({s.phone, s.name, range.first, cut});
        }

        report.totals.rounds += s.rounds;
        report.totals.roundMs += s.roundMs;
        report.totals.distanceM += s.distanceM;
        report.totals.overspeeds += s.overspeeds;
        report.totals.topKmh = std::max(report.totals.topKmh, s.topKmh);
        ++index;
    }
    // The first member overspeeding, the second stopping long, on the first day.
    report.longStopMs = 10 * 60'000;
    report.safety = {{SafetyItem::Kind::Overspeed, report.members.at(0).phone, report.members.at(0).name, range.first,
                      At(range.first, 11, 5), 40'000, 74, 315900, 549100},
                     {SafetyItem::Kind::LongStop, report.members.at(1).phone, report.members.at(1).name, range.first,
                      At(range.first, 12, 30), 14 * 60'000, 0, 316000, 549000}};
    // The period before: one delivery fewer for each member, the last member not there yet.
    if (range.compare) {
        ReportComparison before;
        before.range = range;
        for (MemberSummary m : report.members.mid(0, report.members.size() - 1)) {
            m.rounds -= 1;
            before.members.append(m);
            before.totals.rounds += m.rounds;
        }
        report.previous = before;
    }
    return report;
}

// The history the window is given: a report per range asked, some days slow (they run until
// stopped) or failing, each request and each stop noted. Called on the window's worker threads.
class ScriptedHistory {
public:
    enum class Way { Quick, Slow, Throws, Empty, Crowd };

    void setWay(const QDate& day, Way way)
    {
        QMutexLocker lock(&m_mutex);
        m_ways[day] = way;
    }
    QList<ReportRange> asked() const
    {
        QMutexLocker lock(&m_mutex);
        return m_asked;
    }
    bool stopped(const QDate& day) const
    {
        QMutexLocker lock(&m_mutex);
        return m_stopped.contains(day);
    }
    bool returned(const QDate& day) const
    {
        QMutexLocker lock(&m_mutex);
        return m_returned.contains(day);
    }

    // The present as the builder sees it: a range not over by then says "as of" it.
    std::atomic<qint64> now{0};
    TrackRules rules;

    static ReportSource source(const std::shared_ptr<ScriptedHistory>& history)
    {
        return [history](const ReportRange& range, const ReportBuilder::Progress& progress) {
            return history->build(range, progress);
        };
    }

private:
    std::optional<Report> build(const ReportRange& range, const ReportBuilder::Progress& progress)
    {
        Way way;
        {
            QMutexLocker lock(&m_mutex);
            m_asked.append(range);
            way = m_ways.value(range.first, Way::Quick);
        }
        if (way == Way::Throws)
            throw std::runtime_error("기록 파일을 열 수 없습니다");
        if (way == Way::Empty)
            return std::nullopt;
        if (way == Way::Slow) {
            QDeadlineTimer limit(10'000);
            bool goOn = true;
            while (goOn && !limit.hasExpired()) {
                goOn = progress(0.25);
                QThread::msleep(5);
            }
            QMutexLocker lock(&m_mutex);
            if (!goOn)
                m_stopped.insert(range.first);
        }
        // A stopped build that gives its report anyway must not be shown.
        Report report = ScriptedReport(range, way == Way::Crowd ? 22 : 0);
        const qint64 end = BusinessDay(rules.dayStartsAtMinutes).spanOf(range.last).second;
        report.asOf = now < end ? now.load() : 0;
        QMutexLocker lock(&m_mutex);
        m_returned.insert(range.first);
        return report;
    }

    mutable QMutex m_mutex;
    QHash<QDate, Way> m_ways;
    QList<ReportRange> m_asked;
    QSet<QDate> m_stopped;
    QSet<QDate> m_returned;
};

// A window over a scripted history on a clock the test moves.
struct Fixture {
    explicit Fixture(qint64 now = At(kDay, 14, 0), TrackRules rules = {})
        : history(Scripted(now, rules)),
          window(ScriptedHistory::source(history), rules, [this](const ReportRound& r) { shown.append(r); }, nullptr,
                 [h = history] { return h->now.load(); })
    {
    }
    static std::shared_ptr<ScriptedHistory> Scripted(qint64 now, const TrackRules& rules)
    {
        auto history = std::make_shared<ScriptedHistory>();
        history->now = now;
        history->rules = rules;
        return history;
    }
    void show()
    {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    bool showsDay(const QDate& first, const QDate& last) const
    {
        return window.report() && window.report()->range.first == first && window.report()->range.last == last;
    }
    QStringList column(QTableView* table, int column) const
    {
        QStringList out;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            out.append(table->model()->index(row, column).data().toString());
        return out;
    }
    // The chart's two series, rounds and km, each with one set of bars; null when it has not
    // exactly these.
    QAbstractBarSeries* bars(int which) const
    {
        const auto series = window.그래프->chart()->series();
        if (series.size() != 2)
            return nullptr;
        auto* bars = qobject_cast<QAbstractBarSeries*>(series.at(which));
        return bars && bars->count() == 1 ? bars : nullptr;
    }
    QList<double> roundBars() const { return bars(0) ? values(bars(0)->barSets().first()) : QList<double>{}; }
    QList<double> kmBars() const { return bars(1) ? values(bars(1)->barSets().first()) : QList<double>{}; }
    // The value axis a series is read on.
    QValueAxis* axisOf(int which) const
    {
        for (QAbstractAxis* axis : bars(which)->attachedAxes())
            if (auto* values = qobject_cast<QValueAxis*>(axis))
                return values;
        return nullptr;
    }
    QStringList categories() const
    {
        for (QAbstractAxis* axis : window.그래프->chart()->axes())
            if (auto* names = qobject_cast<QBarCategoryAxis*>(axis))
                return names->categories();
        return {};
    }
    static QList<double> values(const QBarSet* set)
    {
        QList<double> out;
        for (int i = 0; i < set->count(); ++i)
            out.append(set->at(i));
        return out;
    }

    std::shared_ptr<ScriptedHistory> history;
    QList<ReportRound> shown;
    ReportWindow window;
};

QStringList Names(std::initializer_list<const char*> names)
{
    QStringList out;
    for (const char* n : names)
        out.append(QString::fromUtf8(n));
    return out;
}

}  // namespace

class TestReportWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opensOnTheBusinessDay_data();
    void opensOnTheBusinessDay();
    void movesTheDay_data();
    void movesTheDay();
    void sortsWithTotalsLast_data();
    void sortsWithTotalsLast();
    void listsTheChosenMembersRounds();
    void chartsTheDaysMembers();
    void chartsEveryMemberOfACrowd();
    void chartsTheRangeForTheChosenMember();
    void saysAsOfAndRefreshesWhileTheDayGoesOn_data();
    void saysAsOfAndRefreshesWhileTheDayGoesOn();
    void stopsRefreshingOnceTheDayIsOver();
    void refreshesWhenAsked_data();
    void refreshesWhenAsked();
    void slowBuildShowsProgressAndGivesWayToANewerOne();
    void errorShowsItsLine_data();
    void errorShowsItsLine();
    void exportsThroughItsWriter_data();
    void exportsThroughItsWriter();
    void everyControlHasAName();
    void showsAWeekOrAMonthAgainstTheOneBefore_data();
    void showsAWeekOrAMonthAgainstTheOneBefore();
    void showsTheSafetyListOnTheMap();
};

void TestReportWindow::opensOnTheBusinessDay_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("dayStarts");
    QTest::addColumn<QDate>("day");
    QTest::newRow("afternoon") << QDateTime(kDay, QTime(14, 0)) << 6 * 60 << kDay;
    QTest::newRow("night counts with the evening") << QDateTime(kDay, QTime(3, 0)) << 6 * 60 << kDay.addDays(-1);
    QTest::newRow("a minute before the day begins") << QDateTime(kDay, QTime(5, 59)) << 6 * 60 << kDay.addDays(-1);
    QTest::newRow("as it begins") << QDateTime(kDay, QTime(6, 0)) << 6 * 60 << kDay;
    QTest::newRow("a day from midnight") << QDateTime(kDay, QTime(0, 30)) << 0 << kDay;
}

void TestReportWindow::opensOnTheBusinessDay()
{
    QFETCH(QDateTime, now);
    QFETCH(int, dayStarts);
    QFETCH(QDate, day);
    TrackRules rules;
    rules.dayStartsAtMinutes = dayStarts;
    Fixture f(now.toMSecsSinceEpoch(), rules);
    QCOMPARE(f.window.날짜->date(), day);
    f.show();
    QTRY_VERIFY(f.showsDay(day, day));
    QCOMPARE(f.history->asked().size(), 1);
    QCOMPARE(f.history->asked().first().first, day);
    QCOMPARE(f.history->asked().first().last, day);
    QVERIFY(f.window.그래프->chart()->title().contains(day.toString(Qt::ISODate)));
}

void TestReportWindow::movesTheDay_data()
{
    // The clock is at kDay 14:00: kDay is today.
    QTest::addColumn<bool>("range");
    QTest::addColumn<int>("lastShown");  // the last day shown, in days from today
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("shift");      // 0: nothing moves, nothing is built
    QTest::newRow("◀") << false << 0 << QStringLiteral("◀") << -1;
    QTest::newRow("▶") << false << -3 << QStringLiteral("▶") << 1;
    QTest::newRow("←") << false << 0 << QStringLiteral("←") << -1;
    QTest::newRow("→") << false << -3 << QStringLiteral("→") << 1;
    QTest::newRow("▶ on today") << false << 0 << QStringLiteral("▶") << 0;
    QTest::newRow("→ on today") << false << 0 << QStringLiteral("→") << 0;
    QTest::newRow("a week back") << true << 0 << QStringLiteral("◀") << -7;
    QTest::newRow("a week on") << true << -10 << QStringLiteral("→") << 7;
    QTest::newRow("a week on stops at today") << true << -3 << QStringLiteral("▶") << 3;
    QTest::newRow("a week up to today stays") << true << 0 << QStringLiteral("→") << 0;
}

void TestReportWindow::movesTheDay()
{
    QFETCH(bool, range);
    QFETCH(int, lastShown);
    QFETCH(QString, how);
    QFETCH(int, shift);
    Fixture f;
    const QDate last = kDay.addDays(lastShown);
    f.window.날짜->setDate(last);
    const QDate first = range ? last.addDays(-6) : last;
    if (range)
        f.window.기간->setChecked(true);
    f.show();
    QTRY_VERIFY(f.showsDay(first, last));
    QCOMPARE(f.window.다음->isEnabled(), lastShown < 0);
    const qsizetype before = f.history->asked().size();

    if (how == QStringLiteral("◀"))
        QTest::mouseClick(f.window.이전, Qt::LeftButton);
    else if (how == QStringLiteral("▶"))
        QTest::mouseClick(f.window.다음, Qt::LeftButton);
    else {
        // From the table, where the arrows would otherwise move between cells.
        f.window.직원표->setFocus();
        QTest::keyClick(f.window.직원표, how == QStringLiteral("←") ? Qt::Key_Left : Qt::Key_Right);
    }
    QCOMPARE(f.window.날짜->date(), first.addDays(shift));
    QTRY_VERIFY(f.showsDay(first.addDays(shift), last.addDays(shift)));
    if (shift == 0)
        QTest::qWait(50);
    QCOMPARE(f.history->asked().size(), before + (shift != 0 ? 1 : 0));
    QCOMPARE(f.history->asked().last().first, first.addDays(shift));
    QCOMPARE(f.history->asked().last().last, last.addDays(shift));
    QCOMPARE(f.window.다음->isEnabled(), last.addDays(shift) < kDay);
    // Nor can a day after today be typed or picked.
    QCOMPARE(f.window.날짜->maximumDate(), kDay);
    QCOMPARE(f.window.끝날짜->maximumDate(), kDay);
}

void TestReportWindow::sortsWithTotalsLast_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QStringList>("names");
    const QStringList byRounds = Names({"정하늘", "박지훈", "윤서준", "강도윤", "김민수", "이서연", "조은비", "최유진"});
    QStringList reversed(byRounds.crbegin(), byRounds.crend());
    QTest::newRow("배달, fewest first") << 1 << Qt::AscendingOrder << byRounds;
    QTest::newRow("배달, most first") << 1 << Qt::DescendingOrder << reversed;
    QTest::newRow("주행, farthest first")
        << int(ReportTableModel::DistanceColumn) << Qt::DescendingOrder << Names({"최유진", "조은비", "김민수", "이서연", "강도윤", "윤서준", "박지훈", "정하늘"});
    QTest::newRow("직원, last name first")
        << 0 << Qt::DescendingOrder << Names({"최유진", "조은비", "정하늘", "이서연", "윤서준", "박지훈", "김민수", "강도윤"});
}

void TestReportWindow::sortsWithTotalsLast()
{
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QStringList, names);
    Fixture f;
    f.show();
    QTRY_VERIFY(f.showsDay(kDay, kDay));
    QTableView* table = f.window.직원표;
    QCOMPARE(table->model()->rowCount(), 9);
    // Before any header is clicked: the report's order, the totals under it.
    QCOMPARE(f.column(table, 0).first(), QStringLiteral("김민수"));
    QCOMPARE(f.column(table, 0).last(), QStringLiteral("합계"));
    QCOMPARE(f.column(table, 1).last(), QStringLiteral("59"));

    table->sortByColumn(column, order);
    QStringList expected = names;
    expected.append(QStringLiteral("합계"));
    QCOMPARE(f.column(table, 0), expected);
    QCOMPARE(table->model()->index(8, 1).data().toString(), QStringLiteral("59"));
    // The name's tooltip carries the phone, wherever the row went.
    const QModelIndex top = table->model()->index(0, 0);
    QCOMPARE(top.data(Qt::ToolTipRole).toString().size(), 11);
    QVERIFY(top.data(Qt::ToolTipRole).toString().startsWith(QStringLiteral("0101000000")));
    QVERIFY(!table->model()->index(8, 0).data(Qt::ToolTipRole).isValid());
    // The chart follows, top down as the table (the first category is drawn at the bottom).
    QCOMPARE(f.categories(), QStringList(names.crbegin(), names.crend()));
}

void TestReportWindow::listsTheChosenMembersRounds()
{
    Fixture f;
    f.show();
    QTRY_VERIFY(f.showsDay(kDay, kDay));
    QTableView* members = f.window.직원표;
    QTableView* rounds = f.window.배달표;
    QCOMPARE(rounds->model()->rowCount(), 0);
    // Sorted, so the view's rows are not the report's.
    members->sortByColumn(1, Qt::DescendingOrder);
    QTest::mouseClick(members->viewport(), Qt::LeftButton, {}, members->visualRect(members->model()->index(1, 0)).center());
    QCOMPARE(members->model()->index(1, 0).data().toString(), QStringLiteral("조은비"));
    QCOMPARE(rounds->model()->rowCount(), 12);
    QCOMPARE(f.window.배달제목->text(), QStringLiteral("조은비의 배달 12번"));

    members->setCurrentIndex(members->model()->index(0, 0));  // 최유진: 15 rounds and one cut off
    QCOMPARE(rounds->model()->rowCount(), 16);
    // Counted as the table counts: the finished ones, the one cut off beside them.
    QCOMPARE(members->model()->index(0, 1).data().toString(), QStringLiteral("15"));
    QCOMPARE(f.window.배달제목->text(), QStringLiteral("최유진의 배달 15번 · 미복귀 1번"));
    QCOMPARE(rounds->model()->index(0, 0).data().toString(), QStringLiteral("10:00"));
    QCOMPARE(rounds->model()->index(0, 1).data().toString(), QStringLiteral("10:18"));
    QCOMPARE(rounds->model()->index(0, 2).data().toString(), QStringLiteral("18분"));
    QCOMPARE(rounds->model()->index(0, RoundTableModel::DistanceColumn).data().toString(), QStringLiteral("2.5 km"));
    // The round cut off: no return, its time up to its last report, and the tooltip says why.
    QCOMPARE(rounds->model()->index(15, 1).data().toString(), QStringLiteral("미복귀"));
    QCOMPARE(rounds->model()->index(15, 2).data().toString(), QStringLiteral("30분 (마지막 보고까지)"));
    QVERIFY(rounds->model()->index(15, 2).data(Qt::ToolTipRole).toString().contains(QStringLiteral("마지막 보고(22:40)")));
    QVERIFY(!rounds->model()->index(0, 2).data(Qt::ToolTipRole).isValid());

    const QRect third = rounds->visualRect(rounds->model()->index(2, 3));
    // A real double click: the press and release of the first click, then the second.
    QTest::mouseClick(rounds->viewport(), Qt::LeftButton, {}, third.center());
    QVERIFY(f.shown.isEmpty());
    QTest::mouseDClick(rounds->viewport(), Qt::LeftButton, {}, third.center());
    QCOMPARE(f.shown.size(), 1);
    QCOMPARE(f.shown.first().phone, QStringLiteral("01010000004"));
    QCOMPARE(f.shown.first().round.left, At(kDay, 10, 0) + 2 * 40 * 60'000);
    QCOMPARE(f.shown.first().round.distanceM, 2800.0);

    // The same day built again keeps the member chosen.
    f.window.refresh();
    QTRY_COMPARE(f.history->asked().size(), 2);
    QTRY_COMPARE(rounds->model()->rowCount(), 16);
    // The totals are no one's: no rounds.
    members->setCurrentIndex(members->model()->index(8, 0));
    QCOMPARE(rounds->model()->rowCount(), 0);
}

void TestReportWindow::chartsTheDaysMembers()
{
    Fixture f;
    f.show();
    QTRY_VERIFY(f.showsDay(kDay, kDay));
    QVERIFY(f.bars(0) && f.bars(1));
    QCOMPARE(f.bars(0)->type(), QAbstractSeries::SeriesTypeHorizontalBar);
    QCOMPARE(f.bars(1)->type(), QAbstractSeries::SeriesTypeHorizontalBar);
    // Read from the top down: the first category is drawn at the bottom.
    QCOMPARE(f.categories(), Names({"윤서준", "조은비", "강도윤", "정하늘", "최유진", "박지훈", "이서연", "김민수"}));
    QVERIFY(f.bars(0)->barSets().first()->label().startsWith(QStringLiteral("배달")));
    QCOMPARE(f.roundBars(), (QList<double>{4, 12, 7, 0, 15, 2, 10, 9}));
    QVERIFY(f.bars(1)->barSets().first()->label().startsWith(QStringLiteral("주행 (km")));
    QCOMPARE(f.kmBars(), (QList<double>{12.6, 40.3, 19.7, 0.4, 52.9, 8.1, 28.4, 31.2}));

    // Rounds and km each on an axis of their own, both at the top where the scrolled chart
    // begins, reaching past the longest bar in the same number of steps (one set of grid
    // lines for both).
    QValueAxis* rounds = f.axisOf(0);
    QValueAxis* km = f.axisOf(1);
    QVERIFY(rounds && km && rounds != km);
    QCOMPARE(rounds->alignment(), Qt::AlignTop);
    QCOMPARE(km->alignment(), Qt::AlignTop);
    // Told apart by their colours, the bars'.
    QCOMPARE(rounds->labelsBrush().color(), f.bars(0)->barSets().first()->color());
    QVERIFY(km->labelsBrush().color() != rounds->labelsBrush().color());
    QCOMPARE(rounds->min(), 0.0);
    QVERIFY2(rounds->max() >= 15 && rounds->max() <= 30, qPrintable(QString::number(rounds->max())));
    QVERIFY2(km->max() >= 52.9 && km->max() <= 120, qPrintable(QString::number(km->max())));
    QCOMPARE(rounds->tickCount(), km->tickCount());
}

void TestReportWindow::chartsEveryMemberOfACrowd()
{
    Fixture f;
    f.history->setWay(kDay, ScriptedHistory::Way::Crowd);
    f.window.resize(1100, 720);
    f.show();
    QTRY_VERIFY(f.showsDay(kDay, kDay));
    QCOMPARE(f.categories().size(), 30);
    QCOMPARE(f.roundBars().size(), 30);
    QCOMPARE(f.kmBars().size(), 30);
    // A row each the window scrolls to, not thirty slivers.
    auto* area = f.window.findChild<QScrollArea*>(QStringLiteral("리포트그래프영역"));
    QVERIFY(area);
    QVERIFY(f.window.그래프->minimumHeight() >= 30 * 30);
    QVERIFY(area->verticalScrollBar()->maximum() > 0);

    // The part of the chart the scroll area shows.
    QTableView* members = f.window.직원표;
    const auto shown = [&] {
        return QRect(f.window.그래프->mapFrom(area->viewport(), QPoint(0, 0)), area->viewport()->size());
    };
    // The first, in view already, leaves the chart where it is (its title, legend and axes),
    // sorted just before (the chart drawn anew) and built again (a refresh) alike.
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(members->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(members->horizontalHeader()->sectionViewportPosition(1) + 10, 5));
        QTest::qWait(click == 0 ? 100 : 0);
    }
    QTest::mouseClick(members->viewport(), Qt::LeftButton, {}, members->visualRect(members->model()->index(0, 0)).center());
    QTest::qWait(100);
    QCOMPARE(area->verticalScrollBar()->value(), 0);
    const qsizetype asked = f.history->asked().size();
    f.window.refresh();
    QTRY_COMPARE(f.history->asked().size(), asked + 1);
    QTest::qWait(100);
    QCOMPARE(area->verticalScrollBar()->value(), 0);

    // Choosing a member low in the table scrolls the chart to their row; one near the top
    // afterwards brings the chart's top back, its axes with it.
    const QModelIndex middle = members->model()->index(15, 0);
    members->setCurrentIndex(middle);
    QTRY_VERIFY(area->verticalScrollBar()->value() > 0);
    members->setCurrentIndex(members->model()->index(1, 0));
    QTRY_COMPARE(area->verticalScrollBar()->value(), 0);
    const QModelIndex last = members->model()->index(29, 0);
    const QString phone = last.data(ReportTableModel::PhoneRole).toString();
    const QRect row = f.window.그래프->rowOf(phone);
    QVERIFY(row.height() >= 20);
    QVERIFY(!shown().contains(row.center()));
    members->setCurrentIndex(last);
    QTRY_VERIFY(area->verticalScrollBar()->value() > 0);
    QTRY_VERIFY(shown().contains(row.center()));
    // The last of the table is the chart's lowest row.
    QCOMPARE(f.categories().first(), last.data().toString());
}

void TestReportWindow::chartsTheRangeForTheChosenMember()
{
    Fixture f;
    f.show();
    QTRY_VERIFY(f.showsDay(kDay, kDay));
    f.window.기간->setChecked(true);
    f.window.날짜->setDate(kDay.addDays(-2));
    QTRY_VERIFY(f.showsDay(kDay.addDays(-2), kDay));
    const QStringList days = {QStringLiteral("12-14"), QStringLiteral("12-15"), QStringLiteral("12-16")};

    // Nobody chosen: every member's day together.
    QVERIFY(f.bars(0) && f.bars(1));
    QCOMPARE(f.bars(0)->type(), QAbstractSeries::SeriesTypeBar);
    QCOMPARE(f.categories(), days);
    // Day d of member i: (i + d) % 5 + 1 rounds, 1.8 km each.
    QCOMPARE(f.roundBars(), (QList<double>{21, 24, 27}));
    QVERIFY(f.window.그래프->chart()->title().contains(QStringLiteral("모든 직원")));
    // Rounds read on the left, km on the right.
    QCOMPARE(f.axisOf(0)->alignment(), Qt::AlignLeft);
    QCOMPARE(f.axisOf(1)->alignment(), Qt::AlignRight);

    QTableView* members = f.window.직원표;
    members->setCurrentIndex(members->model()->index(2, 0));  // 박지훈, the third
    QVERIFY(f.bars(0) && f.bars(1));
    QCOMPARE(f.categories(), days);
    QCOMPARE(f.roundBars(), (QList<double>{3, 4, 5}));
    QCOMPARE(f.kmBars(), (QList<double>{5.4, 7.2, 9.0}));
    QVERIFY(f.window.그래프->chart()->title().contains(QStringLiteral("박지훈")));
    // Over several days the times say which day.
    QCOMPARE(members->model()->index(2, ReportTableModel::FirstColumn).data().toString(), QStringLiteral("2026-12-14 09:14"));
    QCOMPARE(f.window.배달표->model()->index(0, 0).data().toString(), QStringLiteral("2026-12-14 10:00"));

    // Back to one day: the members' chart again.
    f.window.기간->setChecked(false);
    QTRY_VERIFY(f.showsDay(kDay, kDay));
    QCOMPARE(f.bars(0)->type(), QAbstractSeries::SeriesTypeHorizontalBar);
}

void TestReportWindow::saysAsOfAndRefreshesWhileTheDayGoesOn_data()
{
    // The clock is at kDay 14:00.
    QTest::addColumn<bool>("range");
    QTest::addColumn<int>("lastShown");  // in days from today
    QTest::addColumn<QString>("asOf");   // empty: over, so neither said nor built again
    QTest::newRow("today") << false << 0 << QStringLiteral("14:00 현재");
    QTest::newRow("yesterday") << false << -1 << QString();
    QTest::newRow("a week up to today") << true << 0 << QStringLiteral("14:00 현재");
    QTest::newRow("a week up to yesterday") << true << -1 << QString();
}

void TestReportWindow::saysAsOfAndRefreshesWhileTheDayGoesOn()
{
    QFETCH(bool, range);
    QFETCH(int, lastShown);
    QFETCH(QString, asOf);
    Fixture f;
    f.window.setRefreshEvery(40);
    f.window.날짜->setDate(kDay.addDays(lastShown));
    f.window.기간->setChecked(range);
    f.show();
    const QDate last = kDay.addDays(lastShown);
    QTRY_VERIFY(f.showsDay(range ? last.addDays(-6) : last, last));
    QCOMPARE(f.window.현재->isVisible(), !asOf.isEmpty());
    QCOMPARE(f.window.현재->text(), asOf);

    // A minute on.
    f.history->now += 60'000;
    const qsizetype before = f.history->asked().size();
    if (asOf.isEmpty()) {
        QTest::qWait(300);
        QCOMPARE(f.history->asked().size(), before);
        QVERIFY(!f.window.현재->isVisible());
        return;
    }
    QTRY_COMPARE(f.window.현재->text(), QStringLiteral("14:01 현재"));
    QVERIFY(f.history->asked().size() > before);
    QCOMPARE(f.history->asked().last().last, last);
}

void TestReportWindow::stopsRefreshingOnceTheDayIsOver()
{
    // Late in the night of kDay: still its business day.
    Fixture f(At(kDay.addDays(1), 5, 58));
    f.window.setRefreshEvery(40);
    f.show();
    QTRY_VERIFY(f.showsDay(kDay, kDay));
    QCOMPARE(f.window.현재->text(), QStringLiteral("05:58 현재"));
    QVERIFY(!f.window.다음->isEnabled());
    // The members chosen stays chosen through the refreshes.
    f.window.직원표->setCurrentIndex(f.window.직원표->model()->index(3, 0));
    const QString chosen = f.window.배달제목->text();

    f.history->now = At(kDay.addDays(1), 6, 1);
    // Built once more, now whole, and then left as it is.
    QTRY_VERIFY(!f.window.현재->isVisible());
    QTRY_VERIFY(f.window.report() && f.window.report()->asOf == 0);
    const qsizetype built = f.history->asked().size();
    QTest::qWait(300);
    QCOMPARE(f.history->asked().size(), built);
    QVERIFY(f.showsDay(kDay, kDay));
    QCOMPARE(f.window.배달제목->text(), chosen);
    // The new day can be gone to now.
    QVERIFY(f.window.다음->isEnabled());
    QCOMPARE(f.window.날짜->maximumDate(), kDay.addDays(1));
    f.window.다음Click();
    QTRY_VERIFY(f.showsDay(kDay.addDays(1), kDay.addDays(1)));
    QCOMPARE(f.window.현재->text(), QStringLiteral("06:01 현재"));
}

void TestReportWindow::refreshesWhenAsked_data()
{
    QTest::addColumn<bool>("key");
    QTest::newRow("새로 고침") << false;
    QTest::newRow("F5") << true;
}

void TestReportWindow::refreshesWhenAsked()
{
    QFETCH(bool, key);
    Fixture f;
    f.window.날짜->setDate(kDay.addDays(-1));  // over: no refresh of its own
    f.show();
    QTRY_VERIFY(f.showsDay(kDay.addDays(-1), kDay.addDays(-1)));
    const qsizetype before = f.history->asked().size();
    if (key)
        QTest::keyClick(f.window.직원표, Qt::Key_F5);
    else
        QTest::mouseClick(f.window.새로고침, Qt::LeftButton);
    QTRY_COMPARE(f.history->asked().size(), before + 1);
    QCOMPARE(f.history->asked().last().first, kDay.addDays(-1));
}

void TestReportWindow::slowBuildShowsProgressAndGivesWayToANewerOne()
{
    Fixture f;
    f.history->setWay(kDay, ScriptedHistory::Way::Slow);
    f.show();
    QProgressBar* progress = f.window.진행;
    QTRY_VERIFY(progress->isVisible());
    QTRY_COMPARE(progress->value(), 25);
    QVERIFY(!f.window.report());

    QTest::mouseClick(f.window.이전, Qt::LeftButton);
    QTRY_VERIFY(f.showsDay(kDay.addDays(-1), kDay.addDays(-1)));
    QTRY_VERIFY(f.history->stopped(kDay));
    QVERIFY(!progress->isVisible());
    // The stopped build's late report is dropped.
    QTRY_VERIFY(f.history->returned(kDay));
    QTest::qWait(50);
    QVERIFY(f.showsDay(kDay.addDays(-1), kDay.addDays(-1)));
}

void TestReportWindow::errorShowsItsLine_data()
{
    QTest::addColumn<int>("way");
    QTest::addColumn<QString>("line");
    QTest::newRow("thrown") << int(ScriptedHistory::Way::Throws)
                            << QStringLiteral("리포트를 만들 수 없습니다: 기록 파일을 열 수 없습니다");
    QTest::newRow("nothing given") << int(ScriptedHistory::Way::Empty)
                                   << QStringLiteral("리포트를 만들 수 없습니다: 기록에서 아무것도 얻지 못했습니다");
}

void TestReportWindow::errorShowsItsLine()
{
    QFETCH(int, way);
    QFETCH(QString, line);
    Fixture f;
    f.window.setCsvWriter([](const Report&, const QString&) { return ReportFileOutcome{true, 1, {}}; });
    f.history->setWay(kDay.addDays(-1), ScriptedHistory::Way(way));
    f.show();
    QTRY_VERIFY(f.showsDay(kDay, kDay));
    QVERIFY(!f.window.알림->isVisible());
    QVERIFY(f.window.내보내기->csvButton->isEnabled());

    f.window.이전Click();
    QTRY_COMPARE(f.window.알림->text(), line);
    QVERIFY(f.window.알림->isVisible());
    // Nothing of the day before stays as if it were this one's.
    QVERIFY(!f.window.report());
    QCOMPARE(f.window.직원표->model()->rowCount(), 0);
    QVERIFY(f.window.그래프->chart()->series().isEmpty());
    QVERIFY(!f.window.내보내기->csvButton->isEnabled());

    f.window.다음Click();
    QTRY_VERIFY(f.showsDay(kDay, kDay));
    QVERIFY(!f.window.알림->isVisible());
}

void TestReportWindow::exportsThroughItsWriter_data()
{
    QTest::addColumn<bool>("pdf");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("said");
    QTest::newRow("CSV") << false << true << QStringLiteral("9행을 내보냈습니다: ");
    QTest::newRow("PDF") << true << true << QStringLiteral("PDF로 저장했습니다: ");
    QTest::newRow("CSV fails") << false << false
                               << QStringLiteral("저장하지 못했습니다. 파일은 바뀌지 않았습니다: 디스크가 가득 찼습니다");
}

void TestReportWindow::exportsThroughItsWriter()
{
    QFETCH(bool, pdf);
    QFETCH(bool, ok);
    QFETCH(QString, said);
    Fixture f;
    QPushButton* button = pdf ? f.window.내보내기->pdfButton : f.window.내보내기->csvButton;
    f.show();
    QTRY_VERIFY(f.showsDay(kDay, kDay));
    QVERIFY(!button->isEnabled());  // no writer yet

    struct Call {
        QDate day;
        int members = 0;
        QString path;
    };
    auto calls = std::make_shared<QList<Call>>();
    auto mutex = std::make_shared<QMutex>();
    const ReportFileWriter writer = [calls, mutex, ok](const Report& report, const QString& path) {
        QMutexLocker lock(mutex.get());
        calls->append({report.range.first, int(report.members.size()), path});
        return ok ? ReportFileOutcome{true, report.members.size() + 1, {}}
                  : ReportFileOutcome{false, 0, QStringLiteral("디스크가 가득 찼습니다")};
    };
    if (pdf)
        f.window.setPdfWriter(writer);
    else
        f.window.setCsvWriter(writer);
    QVERIFY(button->isEnabled());

    QTest::mouseClick(button, Qt::LeftButton);
    QFileDialog* dialog = nullptr;
    const QString name = pdf ? QStringLiteral("리포트PDF파일") : QStringLiteral("리포트CSV파일");
    QTRY_VERIFY((dialog = f.window.findChild<QFileDialog*>(name)) != nullptr);
    QVERIFY(dialog->selectedFiles().value(0).endsWith(pdf ? QStringLiteral("ridewatch-report-2026-12-16.pdf")
                                                          : QStringLiteral("ridewatch-report-2026-12-16.csv")));
    QTemporaryDir dir;
    const QString path = dir.filePath(pdf ? QStringLiteral("day.pdf") : QStringLiteral("day.csv"));
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();  // as its save button does

    QTRY_VERIFY(f.window.알림->text().startsWith(said));
    QCOMPARE(f.window.알림->text().endsWith(QDir::toNativeSeparators(path)), ok);
    QMutexLocker lock(mutex.get());
    QCOMPARE(calls->size(), 1);
    QCOMPARE(calls->first().day, kDay);
    QCOMPARE(calls->first().members, 8);
    QCOMPARE(calls->first().path, path);
    QVERIFY(button->isEnabled());
}

void TestReportWindow::everyControlHasAName()
{
    Fixture f;
    f.show();
    QTRY_VERIFY(f.showsDay(kDay, kDay));
    QStringList names;
    QStringList unnamed;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || !node->isValid() || depth > 40)
            return;
        const QString name = node->text(QAccessible::Name);
        names.append(name);
        const QAccessible::Role role = node->role();
        const bool control = role == QAccessible::EditableText || role == QAccessible::Table
            || role == QAccessible::PushButton || role == QAccessible::CheckBox || role == QAccessible::SpinBox
            || role == QAccessible::ProgressBar;
        if (control && name.trimmed().isEmpty())
            unnamed.append(node->object() ? node->object()->objectName() : QString::number(int(role), 16));
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    f.window.진행->show();  // hidden controls are not in the tree
    walk(QAccessible::queryAccessibleInterface(&f.window), 0);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u',')));
    for (const QString& expected : Names({"리포트 직원 표", "리포트 배달 표", "리포트 그래프", "리포트 날짜", "리포트 끝 날짜",
                                          "◀", "▶", "기간", "새로 고침", "CSV", "PDF", "리포트 진행"}))
        QVERIFY2(names.contains(expected), qPrintable(expected));
}

QTEST_MAIN(TestReportWindow)


void TestReportWindow::showsAWeekOrAMonthAgainstTheOneBefore_data()
{
    QTest::addColumn<int>("unit");  // 단위's row: 일, 주, 월
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QDate>("beforeFirst");  // after ◀
    QTest::addColumn<QDate>("beforeLast");
    // Friday 2027-01-01: its week from Monday across the year's end.
    QTest::newRow("a week across a month's end") << 1 << QDate(2027, 1, 1) << QDate(2026, 12, 28) << QDate(2027, 1, 3)
                                                 << QDate(2026, 12, 21) << QDate(2026, 12, 27);
    QTest::newRow("a month") << 2 << QDate(2026, 12, 16) << QDate(2026, 12, 1) << QDate(2026, 12, 31)
                             << QDate(2026, 11, 1) << QDate(2026, 11, 30);
}

void TestReportWindow::showsAWeekOrAMonthAgainstTheOneBefore()
{
    QFETCH(int, unit);
    QFETCH(QDate, today);
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(QDate, beforeFirst);
    QFETCH(QDate, beforeLast);
    Fixture f(At(today, 14, 0));
    f.show();
    QTRY_VERIFY(f.showsDay(today, today));
    QVERIFY(!f.history->asked().last().compare);
    QVERIFY(!f.window.비교->isVisible());

    f.window.단위->setCurrentIndex(unit);
    QTRY_VERIFY(f.showsDay(first, last));
    QVERIFY(f.history->asked().last().compare);
    QVERIFY(f.window.비교->isVisible());
    QVERIFY2(f.window.비교->text().contains(QStringLiteral("지난 기간")), qPrintable(f.window.비교->text()));
    // Today is in it: nothing after it to go to, and it says as of when.
    QVERIFY(!f.window.다음->isEnabled());
    QVERIFY(f.window.현재->isVisible());
    // Each member's figures against the period before: one delivery more; the one not there
    // before, against none.
    QTableView* table = f.window.직원표;
    const int rows = table->model()->rowCount();
    QVERIFY2(table->model()->index(0, ReportTableModel::RoundsColumn).data().toString().endsWith(QStringLiteral(" ▲1")),
             qPrintable(table->model()->index(0, ReportTableModel::RoundsColumn).data().toString()));
    const QString newcomer = table->model()->index(rows - 2, ReportTableModel::RoundsColumn).data().toString();
    const int rounds = newcomer.section(u' ', 0, 0).toInt();
    QCOMPARE(newcomer, QStringLiteral("%1 ▲%1").arg(rounds));
    // The chart: a bar a day of everyone together.
    QCOMPARE(f.categories().size(), first.daysTo(last) + 1);

    f.window.이전Click();
    QTRY_VERIFY(f.showsDay(beforeFirst, beforeLast));
    QVERIFY(f.window.다음->isEnabled());
    QVERIFY(!f.window.현재->isVisible());
    f.window.다음Click();
    QTRY_VERIFY(f.showsDay(first, last));
    // "기간" takes days from one to another, compared with as many before them.
    f.window.기간->setChecked(true);
    QVERIFY(!f.window.단위->isEnabled());
    QTRY_VERIFY(f.window.report() && f.window.report()->range.kind == PeriodKind::Days);
    QVERIFY(f.history->asked().last().compare);
}

void TestReportWindow::showsTheSafetyListOnTheMap()
{
    Fixture f;
    f.show();
    QTRY_VERIFY(f.showsDay(kDay, kDay));
    QTableView* safety = f.window.안전표;
    QCOMPARE(safety->model()->rowCount(), 2);
    QCOMPARE(safety->model()->index(0, int(SafetyColumn::Kind)).data().toString(), QStringLiteral("과속"));
    QCOMPARE(safety->model()->index(0, int(SafetyColumn::Begin)).data().toString(), QStringLiteral("11:05"));
    QCOMPARE(safety->model()->index(0, int(SafetyColumn::TopSpeed)).data().toString(), QStringLiteral("74 km/h"));
    QVERIFY(!safety->model()->index(0, int(SafetyColumn::Place)).data().toString().isEmpty());
    QCOMPARE(safety->model()->index(1, int(SafetyColumn::Kind)).data().toString(), QStringLiteral("긴 정차"));
    QCOMPARE(safety->model()->index(1, int(SafetyColumn::Duration)).data().toString(), QStringLiteral("14분"));
    QCOMPARE(f.window.안전제목->text().section(QStringLiteral(" — "), 0, 0), QStringLiteral("과속 1번 · 긴 정차 1번 (10분 넘게)"));

    // A real double click on each: the overspeed's stretch, the stop's stand, drawn on the map.
    f.window.아래->setCurrentIndex(1);
    for (int row = 0; row < 2; ++row) {
        const QRect cell = safety->visualRect(safety->model()->index(row, 1));
        QTest::mouseClick(safety->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(safety->viewport(), Qt::LeftButton, {}, cell.center());
    }
    QCOMPARE(f.shown.size(), 2);
    QCOMPARE(f.shown.at(0).phone, QString::fromLatin1(kMembers[0].phone));
    QCOMPARE(f.shown.at(0).round.left, At(kDay, 11, 5));
    QCOMPARE(f.shown.at(0).round.back, At(kDay, 11, 5) + 40'000);
    QCOMPARE(f.shown.at(1).round.back - f.shown.at(1).round.left, 14 * 60'000);
}

#include "tst_report_window.moc"
