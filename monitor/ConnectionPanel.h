#pragma once
// The "서버연결" panel of the top bar: red until the dispatch server accepts the session,
// blue while accepted, red again after a disconnect or error. While an accepted link is down
// it counts down to the next attempt instead of its caption, says in its tooltip since when
// the link is down, and a click on it reconnects at once. Its accessible name says the state
// in words (screen readers cannot see the colour) and assistive tools hear of each change.
//
// Header only, without moc: the link's drivers (tests, benchmark, fuzzer) build it without
// the window's library.

#include "monitor/OutageTexts.h"

#include <QColor>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <functional>
#include <utility>

class ConnectionPanel : public QLabel {
public:
    static QString caption() { return QStringLiteral("서버연결"); }

    explicit ConnectionPanel(QWidget* parent = nullptr) : QLabel(caption(), parent), m_tick(new QTimer(this))
    {
        setAlignment(Qt::AlignCenter);
        setAutoFillBackground(true);
        QFont f = font();
        f.setBold(true);
        setFont(f);
        setStateColor(Qt::red);
        m_tick->setSingleShot(true);
        m_tick->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_tick, &QTimer::timeout, this, [this] { refreshOutage(); });
    }
    void setStateColor(const QColor& colour)
    {
        m_colour = colour;
        // ".QLabel" is this panel alone: the tooltip (a QLabel subclass that takes the style
        // sheet of the widget it is shown for) keeps the desktop's colours.
        setStyleSheet(QStringLiteral(".QLabel { background-color: %1; color: yellow; }").arg(colour.name()));
        refreshAccessibleState();
    }
    QColor stateColor() const { return m_colour; }

    void showOutage(const LinkOutage& outage)
    {
        m_outage = outage;
        refreshOutage();
    }
    const LinkOutage& outage() const { return m_outage; }
    // Run by a click while the link is down.
    void setClickAction(std::function<void()> action) { m_click = std::move(action); }
    // The pending refresh of the countdown, for whoever wants to see it without waiting.
    const QTimer* countdownTimer() const { return m_tick; }
    // The state in words: "서버 연결됨" while accepted, "서버 연결 끊김" otherwise, with the
    // countdown to the next attempt while an accepted link is down.
    QString stateText() const
    {
        if (m_outage.isDown())
            return QStringLiteral("서버 연결 끊김, ") + text();
        return m_colour == QColor(Qt::blue) ? QStringLiteral("서버 연결됨") : QStringLiteral("서버 연결 끊김");
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_outage.isDown())
            event->accept();
        else
            QLabel::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_outage.isDown() && rect().contains(event->position().toPoint())
            && m_click) {
            event->accept();
            m_click();
            return;
        }
        QLabel::mouseReleaseEvent(event);
    }

private:
    void refreshAccessibleState()
    {
        const QString name = stateText();
        const QString description = toolTip();
        if (name == accessibleName() && description == accessibleDescription())
            return;
        // Each setter tells assistive tools of its change (NameChanged, DescriptionChanged).
        setAccessibleName(name);
        setAccessibleDescription(description);
    }

    void refreshOutage()
    {
        m_tick->stop();
        if (!m_outage.isDown()) {
            setText(caption());
            setToolTip(QString());
            unsetCursor();
            refreshAccessibleState();
            return;
        }
        setToolTip(OutageToolTip(m_outage));
        setCursor(Qt::PointingHandCursor);
        const qint64 left = m_outage.nextAttempt.remainingTime();
        setText(OutageCaption(m_outage, left));
        refreshAccessibleState();
        // Next refresh when the rounded-up seconds change; none past the last second.
        if (!m_outage.attempting && left > 1000)
            m_tick->start(int(left - (left - 1) / 1000 * 1000));
    }

    QColor m_colour;
    QTimer* m_tick;
    LinkOutage m_outage;
    std::function<void()> m_click;
};
