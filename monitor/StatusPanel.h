#pragma once
// A status-bar panel that shows as much of its text as fits, ending in "…" when cut, and
// the whole text as its tool tip; it never forces the window wider.

#include <QLabel>

class StatusPanel : public QLabel {
public:
    explicit StatusPanel(const QString& text, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    // The text's width with the room paintEvent leaves on either side, so it is not cut.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
