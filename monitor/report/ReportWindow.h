#pragma once
// "리포트": a business day (or a range of them) of every member from the stored history: a
// chart, a row a member with the totals last, and the rounds of the member chosen; a double
// click on a round shows its path on the map. Reports are built in the background, so the
// window never waits; a newer choice stops the build of an older one. Shown beside the main
// window, not modal; every control carries an object name for tests.

#include "monitor/report/ReportExporter.h"
#include "monitor/report/ReportSource.h"
#include "staff/TrackRules.h"

#include <QDate>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class ReportChartView;
class ReportRunner;
class ReportTableModel;
class RoundTableModel;
class TotalsLastProxy;

class ReportWindow : public QWidget {
    Q_OBJECT
public:
    using ShowRound = std::function<void(const ReportRound& round)>;

    // source: builds a report (on a worker thread); rules: where the business day begins;
    // showRound: draws a round's path on the map; now: the moment whose business day is
    // shown first (ms since the epoch, UTC; 0: the current time). With a parent the window
    // stays a window of its own, owned by it.
    ReportWindow(ReportSource source, const TrackRules& rules, ShowRound showRound, QWidget* parent = nullptr,
                 qint64 now = 0);
    ~ReportWindow() override;

    // The writers of "CSV" and "PDF"; a format without one keeps its button off.
    void setCsvWriter(ReportFileWriter writer);
    void setPdfWriter(ReportFileWriter writer);

    // The days chosen: one, or the range when "기간" is on.
    ReportRange range() const;
    // The report shown; null before the first one and after an error.
    std::shared_ptr<const Report> report() const { return m_report; }

    // "◀" / "▶" and ← / →: the day before / after (a range moves by its length).
    void 이전Click();
    void 다음Click();
    // Builds the chosen days again.
    void refresh();

    QDateEdit* 날짜 = nullptr;       // the day, or the range's first day
    QDateEdit* 끝날짜 = nullptr;     // the range's last day ("까지")
    QCheckBox* 기간 = nullptr;
    QPushButton* 이전 = nullptr;     // "◀"
    QPushButton* 다음 = nullptr;     // "▶"
    QProgressBar* 진행 = nullptr;    // shown while a build takes long
    QLabel* 알림 = nullptr;          // an error or how an export went, one line
    ReportChartView* 그래프 = nullptr;
    QTableView* 직원표 = nullptr;
    QLabel* 배달제목 = nullptr;
    QTableView* 배달표 = nullptr;
    ReportExporter* 내보내기 = nullptr;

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

    ShowRound m_showRound;
    ReportRunner* m_runner;
    ReportTableModel* m_members;
    TotalsLastProxy* m_sorted;
    RoundTableModel* m_rounds;
    std::shared_ptr<const Report> m_report;
    QString m_chosen;  // kept by phone across reports
};
