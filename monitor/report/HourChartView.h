#pragma once
// The report window's deliveries by the hour: the report's own hour chart (the PDF draws
// the same), painted on the widget.

#include "report/ReportTypes.h"

#include <QWidget>

#include <memory>

class HourChartView : public QWidget {
    Q_OBJECT
public:
    explicit HourChartView(int dayStartsAtMinutes, QWidget* parent = nullptr);

    void showReport(std::shared_ptr<const Report> report);
    void clear();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_dayStartsAt;
    std::shared_ptr<const Report> m_report;
};
