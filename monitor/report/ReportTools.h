#pragma once
// "리포트" in the top bar (and Ctrl+R): opens the report window over the stored history, not
// modal, and raises it when it is open already; a round chosen there is shown on the map by
// whoever made the tools. Without a history the button is off, with a tooltip that says why.

#include "history/core/HistoryPlace.h"
#include "monitor/report/ReportWindow.h"
#include "staff/TrackRules.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QPushButton;
class QWidget;

class ReportTools : public QObject {
    Q_OBJECT
public:
    ReportTools(const TrackRules& rules, ReportWindow::ShowRound showRound, QWidget* window);

    // The history the reports are made from; empty (none kept) leaves the button off.
    void setHistoryFile(const HistoryPlace& path);
    // Ctrl+R on the window.
    void installKeys(QWidget* window);
    ReportWindow* reportWindow() const { return m_report; }

    // "리포트": the report window, today's business day at first.
    void 리포트Click();

    QPushButton* 리포트 = nullptr;

private:
    TrackRules m_rules;
    ReportWindow::ShowRound m_showRound;
    QWidget* m_window;
    HistoryPlace m_historyFile;
    QPointer<ReportWindow> m_report;
};
