/*
 * Looks for the modal login dialog every 100 ms and, once it is up, fills in both fields and
 * presses Return a single time. The object must be created before the dialog opens, because the
 * dialog's own event loop then drives the timer.
 */
#include "OperatorLogin.h"

#include "login/Tloginf.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

OperatorLogin::OperatorLogin(const QString& id, const QString& password, QObject* parent)
    : QObject(parent), m_id(id), m_password(password)
{
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &OperatorLogin::poll);
    m_timer.start();
}

void OperatorLogin::poll()
{
    auto* dialog = qobject_cast<Tloginf*>(QApplication::activeModalWidget());
    if (!dialog || m_posted)
        return;
    // Posted, so that the key press runs the login outside this timer's own handler.
    m_posted = true;
    // If the dialog is destroyed before the posted call runs, this pointer turns null and nothing
    // is typed.
    QPointer<Tloginf> target(dialog);
    QTimer::singleShot(0, this, [this, target] {
        if (!target)
            return;
        m_timer.stop();
        target->아이디->clear();
        QTest::keyClicks(target->아이디, m_id);
        target->비밀번호->clear();
        QTest::keyClicks(target->비밀번호, m_password);
        QTest::keyClick(target->비밀번호, Qt::Key_Return);
    });
}
