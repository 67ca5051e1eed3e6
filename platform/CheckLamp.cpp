/*
 * Draws the lamp and its caption by hand and switches the state on a click or a key. Both inputs
 * go through setChecked(), which repaints and emits toggled() only when the state really changes.
 */
#include "platform/CheckLamp.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

namespace {
constexpr int kLamp = 24;
constexpr int kGap = 6;
} // namespace

CheckLamp::CheckLamp(const QString& caption, QWidget* parent)
    : QWidget(parent)
    , m_caption(caption)
{
    // Takes the focus by Tab and by click; without it no key press would reach the control.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    QFont f(QStringLiteral("NanumGothic"));
    f.setPixelSize(16);
    setFont(f);
}

void CheckLamp::setChecked(bool on)
{
    // Stopping here also keeps two controls connected to each other's toggled() from calling back
    // and forth endlessly.
    if (on == m_checked)
        return;
    m_checked = on;
    update();
    Q_EMIT toggled(on);
}

QSize CheckLamp::sizeHint() const
{
    return {kLamp + kGap + fontMetrics().horizontalAdvance(m_caption), std::max(kLamp, fontMetrics().height())};
}

void CheckLamp::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Centred vertically with a pixel spared on each side for the outline: at height 30 the circle
    // starts at 4 and is 22 across.
    const QRectF lamp(1, (height() - kLamp) / 2.0 + 1, kLamp - 2, kLamp - 2);
    const QColor face = m_checked ? QColor(Qt::red) : QColor(192, 192, 192);
    // The bright centre sits 3 pixels up and to the left, which makes the flat circle look
    // rounded.
    QRadialGradient glow(lamp.center() - QPointF(3, 3), kLamp / 2.0);
    glow.setColorAt(0, face.lighter(160));
    glow.setColorAt(1, face);
    p.setPen(QPen(face.darker(160), 1));
    p.setBrush(glow);
    p.drawEllipse(lamp);

    p.setPen(Qt::white);
    const QRect text(kLamp + kGap, 0, width() - kLamp - kGap, height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, m_caption);
    if (hasFocus()) {
        p.setPen(QPen(Qt::white, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(text.adjusted(-2, 1, -1, -2));
    }
}

void CheckLamp::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing the button outside the control leaves the state as it was, so a press can be
    // called off by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        setChecked(!m_checked);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CheckLamp::keyPressEvent(QKeyEvent* event)
{
    // Auto-repeat is ignored, or holding Space down would make the lamp flicker.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        setChecked(!m_checked);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
