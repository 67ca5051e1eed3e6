#pragma once
// The "서버연결" panel of the top bar: red until the dispatch server accepts the session,
// blue while accepted, red again after a disconnect or error.

#include <QColor>
#include <QLabel>

class ConnectionPanel : public QLabel {
public:
    explicit ConnectionPanel(QWidget* parent = nullptr) : QLabel(QStringLiteral("서버연결"), parent)
    {
        setAlignment(Qt::AlignCenter);
        setAutoFillBackground(true);
        QFont f = font();
        f.setBold(true);
        setFont(f);
        setStateColor(Qt::red);
    }
    void setStateColor(const QColor& colour)
    {
        m_colour = colour;
        setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: yellow; }").arg(colour.name()));
    }
    QColor stateColor() const { return m_colour; }

private:
    QColor m_colour;
};
