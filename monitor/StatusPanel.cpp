/*
 * Cuts the text to the panel's current width at each paint, while an ignored horizontal size
 * policy and a zero minimum width let the layout shrink the panel freely.
 */
#include "monitor/StatusPanel.h"

#include <QPainter>

StatusPanel::StatusPanel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setToolTip(text);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
}

QSize StatusPanel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void StatusPanel::paintEvent(QPaintEvent* event)
{
    // Only the frame comes from the base: QLabel's own painting would put the uncut text under the
    // shortened one.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(4, 0, -4, 0);
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, shown);
}
