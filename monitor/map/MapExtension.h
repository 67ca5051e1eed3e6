#pragma once
// The page's app object on the program side: six functions, each taking one text, that the
// page calls through the web channel. Each call becomes one message (name, data) for the
// monitor window, in calling order, on the user-interface thread.

#include <QObject>
#include <QString>

class TCustomExtension : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE void mousemove(const QString& data);
    Q_INVOKABLE void mouseclick(const QString& data);
    Q_INVOKABLE void centerChanged(const QString& data);
    Q_INVOKABLE void setPointNumber(const QString& data);
    Q_INVOKABLE void closeForm(const QString& data);
    Q_INVOKABLE void loadpolygon(const QString& data);

Q_SIGNALS:
    void processMessage(const QString& name, const QString& data);
};

// The script injected into every document before its own scripts run: it defines
// window.app with the six functions and holds their calls until the channel is connected.
QString AppObjectScript();
