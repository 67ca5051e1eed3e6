/*
 * Lets the operator choose a day, a period or a range and shows its report as a chart, a member
 * table and tabs of rounds, safety items and hours. Changes of date or unit start a zero-length
 * timer that calls refresh(), which hands range() to the runner; the outcome comes back to built()
 * or failed(). built() stores the report in m_report before it fills the views, because the slots
 * they set off read it. memberChosen() then fills what depends on the chosen member, whose phone
 * stays in m_chosen from one report to the next.
 */
#include "monitor/report/ReportWindow.h"

#include "common/ShortcutsFirst.h"
#include "monitor/report/HourChartView.h"
#include "monitor/report/ReportChartView.h"
#include "monitor/report/ReportPrint.h"
#include "monitor/report/ReportRunner.h"
#include "monitor/report/ReportTableModel.h"
#include "monitor/report/RoundTableModel.h"
#include "monitor/report/SafetyTableModel.h"
#include "report/PeriodTexts.h"
#include "report/ReportPeriod.h"
#include "report/ReportTexts.h"
#include "staff/BusinessDay.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kRowHeight = 20;  // as the staff list's
constexpr int kRangeDays = 7;   // the range "기간" offers at first: the week up to the chosen day
constexpr int kRefreshMs = 60'000;  // how often days not over yet are built again

// The names come as const char* holding Korean, hence fromUtf8(). The locale is fixed so that the
// weekday (ddd) is Korean whatever language the system runs in.
QDateEdit* DayBox(const char* name, const char* accessible, QWidget* parent)
{
    auto* box = new QDateEdit(parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setAccessibleName(QString::fromUtf8(accessible));
    box->setLocale(QLocale(QLocale::Korean, QLocale::SouthKorea));
    box->setDisplayFormat(QStringLiteral("yyyy-MM-dd (ddd)"));
    box->setCalendarPopup(true);
    // A day typed digit by digit is asked for once it is whole.
    box->setKeyboardTracking(false);
    return box;
}

QPushButton* StepButton(const QString& text, const char* name, const QString& tip, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromUtf8(name));
    b->setAccessibleName(text);
    b->setToolTip(tip);
    // The button's text is only an arrow, so a screen reader gets the tip as its description.
    b->setAccessibleDescription(tip);
    b->setFixedWidth(32);
    return b;
}

QTableView* Table(const char* name, const QString& accessible, QWidget* parent)
{
    auto* table = new QTableView(parent);
    table->setObjectName(QString::fromUtf8(name));
    table->setAccessibleName(accessible);
    table->horizontalHeader()->setAccessibleName(accessible + QStringLiteral(" 열 제목"));
    table->verticalHeader()->setAccessibleName(accessible + QStringLiteral(" 행 번호"));
    table->verticalHeader()->hide();
    // The vertical header, though hidden, still decides the height of the rows.
    table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    // The corner button Qt makes inside the table carries no text.
    for (QAbstractButton* b : table->findChildren<QAbstractButton*>())
        if (b->accessibleName().isEmpty() && b->text().isEmpty())
            b->setAccessibleName(QStringLiteral("전체 선택"));
    return table;
}

// Widths from the rows (a few dozen members, a day's rounds), with room to breathe.
void FitColumns(QTableView* table)
{
    // Measured anew from the contents each time, so the 8 pixels do not add up: a column needing
    // 60 is always 68. It must run after the model is filled, and it replaces widths the operator
    // dragged.
    table->resizeColumnsToContents();
    QHeaderView* header = table->horizontalHeader();
    for (int column = 0; column < header->count(); ++column)
        header->resizeSection(column, header->sectionSize(column) + 8);
}

}  // namespace

ReportWindow::ReportWindow(ReportSource source, const TrackRules& rules, ShowRound showRound, QWidget* parent,
                           Clock clock)
    : QWidget(parent, Qt::Window), m_showRound(std::move(showRound)),
      m_runner(new ReportRunner(std::move(source), this)), m_members(new ReportTableModel(this)),
      m_sorted(new TotalsLastProxy(this)), m_rounds(new RoundTableModel(this)), m_safety(new SafetyTableModel(this)),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); })),
      m_dayStartsAt(rules.dayStartsAtMinutes), m_ticker(new QTimer(this))
{
    setObjectName(QStringLiteral("리포트창"));
    setWindowTitle(QStringLiteral("리포트"));
    QFont font(QStringLiteral("NanumGothic"));
    font.setPointSize(9);
    setFont(font);

    // The widgets and their models have to exist before the connects below. The first dates are
    // set before those connects too, so they ask for nothing; the first report is asked for by
    // showEvent().
    buildControls();
    placeControls();
    const QDate today = this->today();
    날짜->setMaximumDate(today);
    끝날짜->setMaximumDate(today);
    날짜->setDate(today);
    끝날짜->setDate(today);
    끝날짜->setEnabled(false);
    keepToToday();

    // Changes that come together (a range's two days) make one request.
    auto* ask = new QTimer(this);
    // Starting a running timer only restarts it, so a move that sets three dates in one go ends in
    // a single refresh() when control returns to the event loop.
    ask->setSingleShot(true);
    ask->setInterval(0);
    connect(ask, &QTimer::timeout, this, &ReportWindow::refresh);
    connect(날짜, &QDateEdit::dateChanged, this, [this, ask](const QDate& day) {
        // Raising the minimum carries the end along when the first day passes it: with 4 to 6
        // shown, a first day of 8 makes the end 8 too. With the range off, the end mirrors the
        // day.
        끝날짜->setMinimumDate(day);
        if (!기간->isChecked())
            끝날짜->setDate(day);
        ask->start();
    });
    connect(끝날짜, &QDateEdit::dateChanged, ask, qOverload<>(&QTimer::start));
    // Connected after refresh(), so it runs after it on the same timeout. ▶ has to be judged again
    // for every new range.
    connect(ask, &QTimer::timeout, this, &ReportWindow::keepToToday);
    connect(기간, &QCheckBox::toggled, this, &ReportWindow::기간Toggled);
    connect(단위, &QComboBox::currentIndexChanged, ask, qOverload<>(&QTimer::start));
    // ◀ and ▶ say what they step by.
    connect(단위, &QComboBox::currentIndexChanged, this, [this] {
        const PeriodKind kind = PeriodKind(단위->currentData().toInt());
        const QString before = kind == PeriodKind::Week ? QStringLiteral("지난 주") : kind == PeriodKind::Month ? QStringLiteral("지난 달") : QStringLiteral("전날");
        const QString after = kind == PeriodKind::Week ? QStringLiteral("다음 주") : kind == PeriodKind::Month ? QStringLiteral("다음 달") : QStringLiteral("다음 날");
        이전->setToolTip(before + QStringLiteral(" (←)"));
        다음->setToolTip(after + QStringLiteral(" (→)"));
    });
    connect(기간, &QCheckBox::toggled, ask, qOverload<>(&QTimer::start));
    connect(이전, &QPushButton::clicked, this, &ReportWindow::이전Click);
    connect(다음, &QPushButton::clicked, this, &ReportWindow::다음Click);
    connect(새로고침, &QPushButton::clicked, this, &ReportWindow::refresh);
    auto* again = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(again, &QShortcut::activated, this, &ReportWindow::refresh);
    m_ticker->setObjectName(QStringLiteral("리포트새로고침시계"));
    m_ticker->setInterval(kRefreshMs);
    connect(m_ticker, &QTimer::timeout, this, &ReportWindow::tick);
    m_ticker->start();
    // The keys call moveBy() directly and not through the buttons, so a disabled ▶ does not hold
    // them back; moveBy() itself refuses to go past today.
    for (const auto& [key, step] : {std::pair{Qt::Key_Left, -1}, std::pair{Qt::Key_Right, 1}}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this, [this, step = step] { moveBy(step); });
    }
    // ← and → change the day from the date boxes too.
    PutShortcutsFirst(this);

    connect(m_runner, &ReportRunner::slow, this, [this] { 진행->show(); });
    // The value is set while the bar is still hidden too, so when slow() shows it, it already
    // stands at the right place: 0.42 is 42.
    connect(m_runner, &ReportRunner::progressed, this, [this](double done) { 진행->setValue(qRound(done * 100)); });
    connect(m_runner, &ReportRunner::built, this, &ReportWindow::built);
    connect(m_runner, &ReportRunner::failed, this, &ReportWindow::failed);
    // The selection model exists only since buildControls() gave the table its model. Giving the
    // table another model would replace it, and this connection would hear nothing more.
    connect(직원표->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &ReportWindow::memberChosen);
    // The chart follows the table's order.
    connect(m_sorted, &QAbstractItemModel::layoutChanged, this, &ReportWindow::chartMembers);
    // This table has no sorting proxy, so the view's row is the row of m_rounds. m_showRound may
    // be empty, and then a double click does nothing.
    connect(배달표, &QTableView::activated, this, [this](const QModelIndex& index) {
        if (index.isValid() && m_showRound)
            m_showRound(m_rounds->round(index.row()));
    });
    // An overspeed's stretch as the map draws a round's way; a long stop, the way it stood.
    connect(안전표, &QTableView::activated, this, [this](const QModelIndex& index) {
        if (!index.isValid() || !m_showRound)
            return;
        const SafetyItem& item = m_safety->item(index.row());
        // Only who, the day and the two times are filled in. A stretch of 30 seconds runs from
        // item.from to item.from + 30,000 ms.
        ReportRound shown;
        shown.phone = item.phone;
        shown.name = item.name;
        shown.day = item.day;
        shown.round.left = item.from;
        shown.round.back = item.from + item.durationMs;
        m_showRound(shown);
    });
}

// The runner is a child of the window, so closing down waits there for a build still running.
ReportWindow::~ReportWindow() = default;

void ReportWindow::buildControls()
{
    이전 = StepButton(QStringLiteral("◀"), "리포트이전", QStringLiteral("전날 (←)"), this);
    다음 = StepButton(QStringLiteral("▶"), "리포트다음", QStringLiteral("다음 날 (→)"), this);
    날짜 = DayBox("리포트날짜", "리포트 날짜", this);
    끝날짜 = DayBox("리포트끝날짜", "리포트 끝 날짜", this);
    단위 = new QComboBox(this);
    단위->setObjectName(QStringLiteral("리포트단위"));
    단위->setAccessibleName(QStringLiteral("리포트 단위"));
    for (const PeriodKind kind : {PeriodKind::Day, PeriodKind::Week, PeriodKind::Month})
        단위->addItem(PeriodKindText(kind), int(kind));
    단위->setToolTip(QStringLiteral("하루, 그 날이 든 주(월요일부터) 또는 달을 봅니다. 주와 달은 지난 주, 지난 달과 비교합니다."));
    기간 = new QCheckBox(QStringLiteral("기간"), this);
    기간->setObjectName(QStringLiteral("리포트기간"));
    기간->setAccessibleName(기간->text());
    기간->setToolTip(QStringLiteral("여러 날을 모아 봅니다"));
    새로고침 = new QPushButton(QStringLiteral("새로 고침"), this);
    새로고침->setObjectName(QStringLiteral("리포트새로고침"));
    새로고침->setAccessibleName(새로고침->text());
    새로고침->setToolTip(QStringLiteral("저장된 기록으로 다시 만듭니다 (F5). 오늘은 1분마다 저절로 새로 고칩니다."));
    새로고침->setAccessibleDescription(새로고침->toolTip());
    현재 = new QLabel(this);
    현재->setObjectName(QStringLiteral("리포트현재"));
    현재->setAccessibleName(QStringLiteral("리포트 기준 시각"));
    현재->setToolTip(QStringLiteral("아직 끝나지 않은 날입니다: 이 시각까지의 기록이며, 1분마다 새로 고칩니다."));
    현재->hide();
    진행 = new QProgressBar(this);
    진행->setObjectName(QStringLiteral("리포트진행"));
    진행->setAccessibleName(QStringLiteral("리포트 진행"));
    진행->setRange(0, 100);
    진행->setFixedWidth(160);
    진행->hide();
    알림 = new QLabel(this);
    알림->setObjectName(QStringLiteral("리포트알림"));
    알림->setAccessibleName(QStringLiteral("리포트 알림"));
    알림->setTextInteractionFlags(Qt::TextSelectableByMouse);
    알림->hide();
    // The exporter reports through say(), so its messages and the window's share one line and the
    // later replaces the earlier.
    내보내기 = new ReportExporter(this, [this](const QString& text, bool error) { say(text, error); });
    인쇄 = PrintButton(this);
    connect(인쇄, &QPushButton::clicked, this, &ReportWindow::인쇄Click);
    // The button follows the runner by itself: on with a report, off after a failure, when
    // failed() has dropped m_report and nothing is left to print.
    connect(m_runner, &ReportRunner::built, 인쇄, [this] { 인쇄->setEnabled(true); });
    connect(m_runner, &ReportRunner::failed, 인쇄, [this] { 인쇄->setEnabled(false); });

    그래프 = new ReportChartView(this);
    직원표 = Table("리포트직원표", QStringLiteral("리포트 직원 표"), this);
    m_sorted->setSourceModel(m_members);
    직원표->setModel(m_sorted);
    // This sorts at once by the header's current column, so the call that takes the sorting off
    // again has to come after it.
    직원표->setSortingEnabled(true);
    직원표->sortByColumn(-1, Qt::AscendingOrder);  // the report's order (by name) until a header is clicked
    비교 = new QLabel(this);
    비교->setObjectName(QStringLiteral("리포트비교"));
    비교->setAccessibleName(QStringLiteral("리포트 비교"));
    비교->hide();
    배달제목 = new QLabel(this);
    배달제목->setObjectName(QStringLiteral("리포트배달제목"));
    배달표 = Table("리포트배달표", QStringLiteral("리포트 배달 표"), this);
    배달표->setModel(m_rounds);
    배달표->setToolTip(QStringLiteral("두 번 누르면 배달한 길을 지도에 그립니다"));
    배달제목->setBuddy(배달표);
    안전제목 = new QLabel(this);
    안전제목->setObjectName(QStringLiteral("리포트안전제목"));
    안전표 = Table("리포트안전표", QStringLiteral("리포트 안전 표"), this);
    안전표->setModel(m_safety);
    안전표->setToolTip(QStringLiteral("두 번 누르면 지도에 보여 줍니다: 과속은 달린 길, 긴 정차는 서 있던 곳"));
    안전제목->setBuddy(안전표);
    시간대 = new HourChartView(m_dayStartsAt, this);
}

void ReportWindow::placeControls()
{
    auto* bar = new QHBoxLayout;
    bar->addWidget(이전);
    bar->addWidget(날짜);
    bar->addWidget(다음);
    bar->addWidget(단위);
    bar->addSpacing(12);
    bar->addWidget(기간);
    bar->addWidget(끝날짜);
    auto* until = new QLabel(QStringLiteral("까지"), this);
    until->setBuddy(끝날짜);
    bar->addWidget(until);
    bar->addSpacing(12);
    bar->addWidget(새로고침);
    bar->addWidget(현재);
    bar->addSpacing(12);
    bar->addWidget(진행);
    bar->addStretch(1);
    bar->addWidget(내보내기->csvButton);
    bar->addWidget(내보내기->pdfButton);
    bar->addWidget(인쇄);

    m_chartArea = new QScrollArea(this);
    m_chartArea->setObjectName(QStringLiteral("리포트그래프영역"));
    // The chart is stretched to the area but not squeezed below its minimum size; from there on
    // the area scrolls.
    m_chartArea->setWidgetResizable(true);
    m_chartArea->setWidget(그래프);
    auto* roundsPane = new QWidget(this);
    auto* roundsColumn = new QVBoxLayout(roundsPane);
    roundsColumn->setContentsMargins(0, 0, 0, 0);
    roundsColumn->addWidget(배달제목);
    roundsColumn->addWidget(배달표, 1);
    auto* safetyPane = new QWidget(this);
    auto* safetyColumn = new QVBoxLayout(safetyPane);
    safetyColumn->setContentsMargins(0, 0, 0, 0);
    safetyColumn->addWidget(안전제목);
    safetyColumn->addWidget(안전표, 1);
    아래 = new QTabWidget(this);
    아래->setObjectName(QStringLiteral("리포트아래"));
    아래->addTab(roundsPane, QStringLiteral("배달 기록"));
    아래->addTab(safetyPane, QStringLiteral("안전"));
    아래->addTab(시간대, QStringLiteral("시간대별 배달"));
    auto* tablePane = new QWidget(this);
    auto* tableColumn = new QVBoxLayout(tablePane);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableColumn->addWidget(비교);
    tableColumn->addWidget(직원표, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("리포트나눔"));
    split->addWidget(m_chartArea);
    split->addWidget(tablePane);
    split->addWidget(아래);
    // Shares rather than fixed heights: the 760 in all are scaled to the height the splitter
    // really gets.
    split->setSizes({280, 300, 180});

    auto* column = new QVBoxLayout(this);
    column->addLayout(bar);
    column->addWidget(알림);
    // The splitter alone has a stretch factor, so it takes the height that is left when the
    // message line is hidden or shown.
    column->addWidget(split, 1);
    resize(1100, 780);
}

void ReportWindow::setCsvWriter(ReportFileWriter writer)
{
    내보내기->setWriter(ReportExporter::Format::Csv, std::move(writer));
}

void ReportWindow::setPdfWriter(ReportFileWriter writer)
{
    내보내기->setWriter(ReportExporter::Format::Pdf, std::move(writer));
}

// Reads the request from the controls each time and keeps no copy, so refresh(), moveBy() and
// tick() go by what is on screen. With the range off, the unit decides the days around the chosen
// date, and a week or month is compared with the one before; a single day is not.
ReportRange ReportWindow::range() const
{
    if (!기간->isChecked()) {
        ReportRange r = PeriodOf(PeriodKind(단위->currentData().toInt()), 날짜->date());
        r.compare = r.kind != PeriodKind::Day;
        return r;
    }
    ReportRange r;
    r.first = 날짜->date();
    // Guards the order of the days: an end before the first day counts as the first day, which
    // leaves a range of one day and no comparison.
    r.last = std::max(끝날짜->date(), r.first);
    r.kind = PeriodKind::Days;
    // Days from one to another are compared with as many before them; one day alone is a day.
    r.compare = r.first != r.last;
    return r;
}

void ReportWindow::이전Click()
{
    moveBy(-1);
}

void ReportWindow::다음Click()
{
    moveBy(1);
}

// Steps by what is shown: a week or month by its own kind, a day by one, a range by its own
// length. It only sets the dates; their signals start the request.
void ReportWindow::moveBy(int direction)
{
    const ReportRange now = range();
    if (now.kind == PeriodKind::Week || now.kind == PeriodKind::Month) {
        // The period before or after; never one that begins after today.
        const ReportRange next = StepPeriod(now, direction);
        if (next.first > today())
            return;
        // Keeps the place within the period: the third day of a week goes to the third day of the
        // next. Where the new month is shorter it stops at the end, so January 31 becomes the last
        // day of February. It is also held at today, as the new period may not be over.
        날짜->setDate(std::min(next.first.addDays(now.first.daysTo(날짜->date())), std::min(next.last, today())));
        return;
    }
    // The 1st to the 7th is 7 days long, so going back moves both ends by -7. Going on with today
    // the 10th, the 7 is cut to 3 and the range becomes the 4th to the 10th.
    qint64 days = (now.first.daysTo(now.last) + 1) * direction;
    // Never past today: a range moving on stops with today as its last day.
    if (direction > 0)
        days = std::clamp<qint64>(now.last.daysTo(today()), 0, days);
    // The range already ends today, so there is nowhere to go on to.
    if (days == 0)
        return;
    // The last day first when moving on, so the first never passes it.
    if (direction > 0)
        끝날짜->setDate(now.last.addDays(days));
    날짜->setDate(now.first.addDays(days));
    // Going back, this has to follow the first day, whose change has just lowered the end's
    // minimum; set earlier, the end would be held at the old first day. Going on, the end is there
    // already and this changes nothing.
    끝날짜->setDate(now.last.addDays(days));
}

// Turning the range on makes the chosen day its last one: the 10th becomes the 4th to the 10th.
// Turning it off keeps the last day, so on and off again returns to the same day.
void ReportWindow::기간Toggled(bool on)
{
    // Blocked so that the handler of the day's change does not run halfway through. The end's
    // minimum, which it would have set, is set by hand below, and the request comes from the
    // checkbox's own connection to the timer.
    const QSignalBlocker quietFirst(날짜);
    const QSignalBlocker quietLast(끝날짜);
    끝날짜->setEnabled(on);
    단위->setEnabled(!on);
    if (on) {
        const QDate last = 날짜->date();
        끝날짜->setDate(last);
        // Seven days with both ends counted, so the first lies 6 before the last.
        날짜->setDate(last.addDays(1 - kRangeDays));
        끝날짜->setMinimumDate(날짜->date());
    } else {
        날짜->setDate(끝날짜->date());
        끝날짜->setMinimumDate(날짜->date());
    }
}

// Stops a build already running, as the runner tells only the newest. The bar goes back to 0 so it
// does not show the old build's progress.
void ReportWindow::refresh()
{
    진행->setValue(0);
    m_runner->start(range());
}

void ReportWindow::setRefreshEvery(int ms)
{
    // An interval of 0 would fire at every turn of the event loop, so 1 is the least.
    m_ticker->setInterval(std::max(1, ms));
}

// Every limit on the dates asks here, so they change over at the business day's start by the
// window's clock, which a caller can replace, and not at the system's midnight.
QDate ReportWindow::today() const
{
    return BusinessDay(m_dayStartsAt).dayOf(m_clock());
}

// Called again on each tick, so a window left open overnight lets the new day be chosen. ▶ is on
// while the range ends before today.
void ReportWindow::keepToToday()
{
    const QDate last = today();
    날짜->setMaximumDate(last);
    끝날짜->setMaximumDate(last);
    다음->setEnabled(range().last < last);
}

void ReportWindow::tick()
{
    // Comes before the visibility check, so the limits move on in a hidden window too.
    keepToToday();
    // Starting now would cancel the running build, and one that takes longer than the interval
    // would then never finish.
    if (!isVisible() || m_runner->running())
        return;
    // Days not over when they were built (a day that has just ended included, so its last
    // minutes come in), or reaching today: built again.
    if ((m_report && m_report->asOf > 0) || range().last >= today())
        refresh();
}

void ReportWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each time the window opens: the history has grown since.
    if (!event->spontaneous())
        refresh();
}

// Puts a new report into every view. The order matters: what must survive is read first, then
// m_report is replaced, the models are filled, the chosen member is found again and the scroll
// bars are put back last.
void ReportWindow::built(std::shared_ptr<const Report> report)
{
    진행->hide();
    // A copy, as memberChosen() overwrites m_chosen from the table's current row, which resetting
    // the model has cleared.
    const QString keep = m_chosen;
    // The same days built again (a refresh) stay where the reader had scrolled to.
    const bool again = m_report && m_report->range.first == report->range.first
        && m_report->range.last == report->range.last;
    // Read before the models are filled, as the reset and the new contents can move the bars.
    const int tableAt = 직원표->verticalScrollBar()->value();
    const int chartAt = m_chartArea->verticalScrollBar()->value();
    m_report = std::move(report);
    const bool days = m_report->range.first != m_report->range.last;
    m_members->setReport(m_report->members, m_report->totals, days, m_report->previous);
    FitColumns(직원표);
    const QString compared = ComparisonText(*m_report);
    비교->setText(compared.isEmpty() ? QString() : RangeAsOfText(*m_report) + QStringLiteral(" · ") + compared);
    비교->setVisible(!compared.isEmpty());
    m_safety->setReport(*m_report);
    FitColumns(안전표);
    안전제목->setText(SafetyCountText(*m_report) + QStringLiteral(" — 두 번 누르면 지도에 보여 줍니다"));
    시간대->showReport(m_report);
    const QString asOf = AsOfText(*m_report);
    현재->setText(asOf);
    현재->setVisible(!asOf.isEmpty());
    내보내기->setReport(m_report);
    if (m_report->members.isEmpty())
        say(days ? QStringLiteral("이 기간에 저장된 위치가 없습니다.") : QStringLiteral("이 날에 저장된 위치가 없습니다."), false);
    else
        say(QString(), false);
    // The chart over several days depends on the chosen member and is drawn by memberChosen()
    // below; the chart of one day needs only the members in the table's order.
    if (days)
        그래프->clear();
    else
        chartMembers();

    // The member chosen before stays chosen when the new days have them.
    const int row = m_members->rowOf(keep);
    // rowOf() gives the model's row, while the table counts the sorted rows, hence the mapping.
    if (row >= 0)
        직원표->setCurrentIndex(m_sorted->mapFromSource(m_members->index(row, 0)));
    // Called directly as well, because no change of row is signalled when the former member is not
    // in the new report; the rounds then go back to the prompt to choose someone.
    memberChosen();
    // Queued after the scrolling memberChosen() has asked for, so on a refresh the reader's old
    // place is the one that stays. Other days, or the first report after a failure, do not restore
    // it.
    if (again) {
        직원표->verticalScrollBar()->setValue(tableAt);
        // The chart's new height is laid out first.
        QTimer::singleShot(0, this, [this, chartAt] { m_chartArea->verticalScrollBar()->setValue(chartAt); });
    }
}

// Empties every view, so that no figures of an earlier report stand beside the error. Printing is
// switched off by its own connection to the runner.
void ReportWindow::failed(const QString& text)
{
    진행->hide();
    // Goes first: without a report memberChosen() returns at once, so emptying the table leaves
    // m_chosen alone and the next report that succeeds can choose the same member again.
    m_report.reset();
    m_members->clear();
    m_rounds->setRounds({}, false);
    m_safety->clear();
    안전제목->clear();
    시간대->clear();
    비교->hide();
    그래프->clear();
    내보내기->setReport(nullptr);
    배달제목->clear();
    현재->hide();
    say(QStringLiteral("리포트를 만들 수 없습니다: %1").arg(text), true);
}

// An empty text hides the line, which is how built() takes an old message away. The style is set
// each time, so a plain message after an error loses the red.
void ReportWindow::say(const QString& text, bool error)
{
    알림->setText(text);
    알림->setStyleSheet(error ? QStringLiteral("QLabel { color: #b00020; }") : QString());
    알림->setVisible(!text.isEmpty());
}

// Empty when no row is current and also on the totals row, so both count as no member chosen.
QString ReportWindow::chosenPhone() const
{
    const QModelIndex source = m_sorted->mapToSource(직원표->currentIndex());
    if (!source.isValid() || m_members->isTotals(source.row()))
        return {};
    return m_members->member(source.row()).phone;
}

// Runs when the current row changes and at the end of built(). It fills the round list for the
// chosen member, and the chart too when the report covers several days.
void ReportWindow::memberChosen()
{
    if (!m_report)
        return;
    m_chosen = chosenPhone();
    const bool days = m_report->range.first != m_report->range.last;
    QList<ReportRound> rounds;
    QString who = QStringLiteral("모든 직원");
    if (!m_chosen.isEmpty()) {
        // Without a member the list stays empty and the title asks for a choice; the rounds of
        // everyone are not listed.
        for (const ReportRound& r : m_report->rounds)
            if (r.phone == m_chosen)
                rounds.append(r);
        // rowOf() finds a row here, since chosenPhone() has just taken the phone from one.
        who = ReportTableModel::shownName(m_members->member(m_members->rowOf(m_chosen)));
    }
    m_rounds->setRounds(rounds, days);
    FitColumns(배달표);
    // Counted as the members' table counts them: the finished rounds, the others beside them.
    배달제목->setText(m_chosen.isEmpty() ? QStringLiteral("직원을 고르면 그 직원의 배달이 여기 나옵니다.")
                                         : QStringLiteral("%1의 %2").arg(who, RoundsCountText(rounds)));
    if (days) {
        그래프->showDays(*m_report, m_chosen, who);
    } else if (!m_chosen.isEmpty()) {
        // The chosen member's row of the chart into view, once the chart is laid out; with the
        // chart's top (its legend and axes) whenever the row fits beside it.
        QTimer::singleShot(0, this, [this, phone = m_chosen] {
            // Looked up by phone when the timer fires, not before: the chart may have been drawn
            // again by then, and a member without a row in it gives an empty rectangle.
            const QRect row = 그래프->rowOf(phone);
            if (row.isEmpty())
                return;
            // In a view 280 high, a row ending at 200 scrolls to the top and one ending at 400 is
            // brought into view with its own height as the margin.
            if (row.bottom() < m_chartArea->viewport()->height())
                m_chartArea->verticalScrollBar()->setValue(0);
            else
                m_chartArea->ensureVisible(row.center().x(), row.center().y(), 0, row.height());
        });
    }
}

// Goes through the proxy's rows and maps each back, which gives the order on screen. The totals
// row is skipped, as the chart and the printed report take members only.
QList<MemberSummary> ReportWindow::membersAsSorted() const
{
    QList<MemberSummary> members;
    for (int row = 0; row < m_sorted->rowCount(); ++row) {
        const int source = m_sorted->mapToSource(m_sorted->index(row, 0)).row();
        if (!m_members->isTotals(source))
            members.append(m_members->member(source));
    }
    return members;
}

// Does nothing over several days, where the chart shows days and not members, so sorting the table
// leaves that chart as it is.
void ReportWindow::chartMembers()
{
    if (m_report && m_report->range.first == m_report->range.last)
        그래프->showMembers(membersAsSorted(), m_report->range);
}

void ReportWindow::인쇄Click()
{
    if (m_report)
        AskAndPrint(this, *m_report, [this](QPrinter& printer) { return print(printer); });
}

// Runs once the dialog is accepted, on the report the window holds at that moment. A build may
// have failed since the click, hence the check.
bool ReportWindow::print(QPrinter& printer)
{
    if (!m_report) {
        say(QStringLiteral("인쇄할 리포트가 없습니다."), true);
        return false;
    }
    // Works on a copy: the report is shared and const, and only the paper takes on the table's
    // order. The totals and rounds go along unchanged.
    Report shown = *m_report;
    shown.members = membersAsSorted();
    QString error;
    const bool ok = PrintReport(shown, printer, &error);
    say(ok ? QStringLiteral("인쇄를 보냈습니다: %1").arg(PrinterShownName(printer))
           : QStringLiteral("인쇄하지 못했습니다: %1").arg(error),
        !ok);
    return ok;
}
