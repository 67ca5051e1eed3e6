#pragma once
// Answers the login dialog as an operator would: types the ID and the password into its
// fields and presses Enter. The dialog is modal, so a polling timer acts on it from inside
// its own event loop.

#include <QObject>
#include <QString>
#include <QTimer>

class OperatorLogin : public QObject {
public:
    OperatorLogin(const QString& id, const QString& password, QObject* parent = nullptr);

private:
    void poll();

    QString m_id;
    QString m_password;
    QTimer m_timer;
    bool m_posted = false;
};
