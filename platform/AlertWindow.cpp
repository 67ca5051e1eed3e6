/*
 * Shows the collected messages in one pop-up, then fades it out. Callers fill messages_ through
 * addMessage() and call showAlert(), which starts displayTimer_; its time-out starts the fade, and
 * the end of the fade hides and empties the window. Calling showAlert() during this cycle starts
 * it over with the messages then collected.
 */
#include "platform/AlertWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kWidth = 300;
}

AlertWindow::AlertWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint),
      messageLabel(new QLabel(this)),
      displayTimer_(new QTimer(this)),
      fade_(new QPropertyAnimation(this, "windowOpacity", this))
{
    setObjectName(QStringLiteral("AlertWindow"));
    // A notice, not a dialog: it must not take the focus from the operator's work.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedWidth(kWidth);

    messageLabel->setObjectName(QStringLiteral("messageLabel"));
    messageLabel->setTextFormat(Qt::RichText);
    messageLabel->setWordWrap(true);
    messageLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 12);
    layout->addWidget(messageLabel);

    displayTimer_->setSingleShot(true);
    displayTimer_->setInterval(5000);
    connect(displayTimer_, &QTimer::timeout, this, &AlertWindow::startFade);

    fade_->setDuration(500);
    fade_->setStartValue(1.0);
    fade_->setEndValue(0.0);
    connect(fade_, &QPropertyAnimation::finished, this, &AlertWindow::fadeFinished);
}

void AlertWindow::clearMessages()
{
    // Empties only the list; a text already on show stays in the label until the next showAlert()
    // or the end of the fade.
    messages_.clear();
}

void AlertWindow::addMessage(const QString& richText)
{
    messages_.append(richText);
}

void AlertWindow::showAlert()
{
    // Both stages of an earlier alert are halted first, or its fade would hide the new one too
    // early. A fade stopped midway does not emit finished(), so the messages survive.
    fade_->stop();
    displayTimer_->stop();
    messageLabel->setText(messages_.join(QStringLiteral("<br/>")));

    const QMargins margins = layout()->contentsMargins();
    const int labelWidth = kWidth - margins.left() - margins.right();
    // A wrapped label's height depends on its width: 300 less the side margins of 12 each leaves
    // 276, and the top and bottom margins add 20 to the text's height.
    setFixedHeight(messageLabel->heightForWidth(labelWidth) + margins.top() + margins.bottom());
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // Uses the size just fixed above, so the centring fits the new text.
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    // An interrupted fade leaves the window partly transparent.
    setWindowOpacity(1.0);
    show();
    raise();
    displayTimer_->start();
}

void AlertWindow::setDisplayMilliseconds(int milliseconds)
{
    // A negative time counts as zero, which starts the fade as soon as the event loop runs.
    displayTimer_->setInterval(qMax(0, milliseconds));
}

int AlertWindow::displayMilliseconds() const
{
    return displayTimer_->interval();
}

void AlertWindow::setFadeMilliseconds(int milliseconds)
{
    fade_->setDuration(qMax(0, milliseconds));
}

QString AlertWindow::shownText() const
{
    return isVisible() ? messageLabel->text() : QString();
}

void AlertWindow::startFade()
{
    fade_->start();
}

void AlertWindow::fadeFinished()
{
    // Hidden before the label is emptied and the opacity restored, so neither change is seen.
    hide();
    // The message has been shown once; the next alert starts from an empty window.
    messages_.clear();
    messageLabel->clear();
    setWindowOpacity(1.0);
}
