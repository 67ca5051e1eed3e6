#pragma once
// "리포트": a period of every member from the stored history (a business day, a week from
// Monday, a month, or any days from one to another): a chart, a row a member with the totals
// last (a period against the one before of the same length), and below it the rounds of the
// member chosen, the safety list and the deliveries by the hour; a double click on a round, an
// overspeed or a long stop shows it on the map. Reports are built in the background, so the
// window never waits; a newer choice stops the build of an older one. No day after today can
// be chosen; while the days shown are not over the window says as of when ("14:20 현재") and
// builds them again every minute. Shown beside the main window, not modal; every control
// carries an object name for tests.

#include "monitor/report/ReportExporter.h"
#include "monitor/report/ReportSource.h"
#include "staff/TrackRules.h"

#include <QDate>
#include <QWidget>

#include <functional>
#include <memory>

class HourChartView;
class QCheckBox;
class QComboBox;
class QTabWidget;
class SafetyTableModel;
class QDateEdit;
class QLabel;
class QPrinter;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTableView;
class QTimer;
class ReportChartView;
class ReportRunner;
class ReportTableModel;
class RoundTableModel;
class TotalsLastProxy;

class ReportWindow : public QWidget {
    Q_OBJECT
public:
    using ShowRound = std::function<void(const ReportRound& round)>;
    // The present moment, ms since the epoch (UTC).
    using Clock = std::function<qint64()>;

    // source: builds a report (on a worker thread); rules: where the business day begins;
    // showRound: draws a round's path on the map; clock: the present, whose business day is
    // shown first and is the last that can be chosen (empty: the system's clock). With a
    // parent the window stays a window of its own, owned by it.
    ReportWindow(ReportSource source, const TrackRules& rules, ShowRound showRound, QWidget* parent = nullptr,
                 Clock clock = {});
    ~ReportWindow() override;

    // The writers of "CSV" and "PDF"; a format without one keeps its button off.
    void setCsvWriter(ReportFileWriter writer);
    void setPdfWriter(ReportFileWriter writer);

    // The days chosen: the day, week or month of 단위 that holds 날짜, or the range when "기간"
    // is on; all but a day compared with the period before.
    ReportRange range() const;
    // The report shown; null before the first one and after an error.
    std::shared_ptr<const Report> report() const { return m_report; }

    // "◀" / "▶" and ← / →: the period before / after (a range moves by its length).
    void 이전Click();
    void 다음Click();
    // Builds the chosen days again ("새로 고침", F5).
    void refresh();
    // How often the days shown are built again while they are not over; 60 s at first.
    void setRefreshEvery(int ms);
    // The business day of the present: the last one that can be chosen.
    QDate today() const;
    // "인쇄": the system's print dialog, then the shown report on the printer chosen.
    void 인쇄Click();
    // The shown report on printer, its pages as the PDF's and its members in the table's
    // order; false (and the window's line says why) when there is none or it cannot print.
    bool print(QPrinter& printer);

    QDateEdit* 날짜 = nullptr;       // the day, or the range's first day
    QDateEdit* 끝날짜 = nullptr;     // the range's last day ("까지")
    QComboBox* 단위 = nullptr;       // "일", "주", "월"
    QCheckBox* 기간 = nullptr;
    QPushButton* 이전 = nullptr;     // "◀"
    QPushButton* 다음 = nullptr;     // "▶"
    QPushButton* 새로고침 = nullptr;  // "새로 고침"
    QLabel* 현재 = nullptr;          // "14:20 현재" while the days shown are not over
    QProgressBar* 진행 = nullptr;    // shown while a build takes long
    QLabel* 알림 = nullptr;          // an error or how an export went, one line
    ReportChartView* 그래프 = nullptr;
    QTableView* 직원표 = nullptr;
    QLabel* 비교 = nullptr;          // the period shown and the one it is compared with
    QTabWidget* 아래 = nullptr;      // the rounds, the safety list, the hours
    QLabel* 배달제목 = nullptr;
    QTableView* 배달표 = nullptr;
    QLabel* 안전제목 = nullptr;
    QTableView* 안전표 = nullptr;
    HourChartView* 시간대 = nullptr;
    ReportExporter* 내보내기 = nullptr;
    QPushButton* 인쇄 = nullptr;      // on while a report is shown

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void placeControls();
    void moveBy(int direction);
    void 기간Toggled(bool on);
    void built(std::shared_ptr<const Report> report);
    void failed(const QString& text);
    void say(const QString& text, bool error);
    // The member chosen in the table: their rounds, and over a range their days in the chart.
    void memberChosen();
    QString chosenPhone() const;
    // The members in the table's order (its sort), the totals left out.
    QList<MemberSummary> membersAsSorted() const;
    // The chart of a one-day report, its members in the table's order.
    void chartMembers();
    // No day after today: the boxes' limit and whether ▶ has a day to go to.
    void keepToToday();
    // Each minute: the days shown again while they are not over.
    void tick();

    ShowRound m_showRound;
    ReportRunner* m_runner;
    ReportTableModel* m_members;
    TotalsLastProxy* m_sorted;
    RoundTableModel* m_rounds;
    SafetyTableModel* m_safety;
    std::shared_ptr<const Report> m_report;
    QString m_chosen;  // kept by phone across reports
    Clock m_clock;
    int m_dayStartsAt;
    QTimer* m_ticker;
    QScrollArea* m_chartArea = nullptr;
};
