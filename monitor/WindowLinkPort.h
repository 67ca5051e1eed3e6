#pragma once
// The window's side of the server link's port: the count box 직원수, the connection panel
// 연결상태 and the centre boxes edtLng/edtLat. Any of the controls may be missing.

#include "link/LinkWindowPort.h"
#include "monitor/ConnectionPanel.h"

#include <QLineEdit>
#include <QPointer>

#include <utility>

class WindowLinkPort : public LinkWindowPort {
public:
    WindowLinkPort(QLineEdit* count, ConnectionPanel* connection, QLineEdit* lng, QLineEdit* lat)
        : m_count(count), m_connection(connection), m_lng(lng), m_lat(lat)
    {
    }

    void showStaffCount(const QString& text) override
    {
        if (m_count && m_count->text() != text)
            m_count->setText(text);
    }
    void showServerAccepted(bool accepted) override
    {
        if (m_connection)
            m_connection->setStateColor(accepted ? Qt::blue : Qt::red);
    }
    void showLinkOutage(const LinkOutage& outage) override
    {
        if (m_connection)
            m_connection->showOutage(outage);
    }
    void setReconnectAction(std::function<void()> reconnectNow) override
    {
        if (m_connection)
            m_connection->setClickAction(std::move(reconnectNow));
    }
    QString centreLongitude() const override { return m_lng ? m_lng->text() : QString(); }
    QString centreLatitude() const override { return m_lat ? m_lat->text() : QString(); }

private:
    QPointer<QLineEdit> m_count;
    QPointer<ConnectionPanel> m_connection;
    QPointer<QLineEdit> m_lng;
    QPointer<QLineEdit> m_lat;
};
