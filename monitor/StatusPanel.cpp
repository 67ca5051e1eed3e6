#include "monitor/StatusPanel.h"

#include <QPainter>

namespace {

constexpr int kTextPad = 4;  // left and right of the text

} // namespace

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

QSize StatusPanel::sizeHint() const
{
    return QLabel::sizeHint() + QSize(2 * kTextPad, 0);
}

void StatusPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(kTextPad, 0, -kTextPad, 0);
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, shown);
}
