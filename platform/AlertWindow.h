#pragma once
// The pop-up alert the main window owns: a small frameless window centred on the screen
// that shows its message for a while, fades out, hides and forgets the message.

#include "common/Dialogs.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QTimer;

class AlertWindow : public QWidget, public AlertSink {
    Q_OBJECT
public:
    explicit AlertWindow(QWidget* parent = nullptr);

    void clearMessages() override;
    void addMessage(const QString& richText) override;
    void showAlert() override;

    // How long the message stays fully opaque (5000 ms) and how long it takes to fade (500 ms).
    void setDisplayMilliseconds(int milliseconds);
    int displayMilliseconds() const;
    void setFadeMilliseconds(int milliseconds);

    // The formatted text on show; empty once the alert has hidden itself.
    QString shownText() const;

    QLabel* messageLabel;

private:
    void startFade();
    void fadeFinished();

    QStringList messages_;
    QTimer* displayTimer_;
    QPropertyAnimation* fade_;
};
