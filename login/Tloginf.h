#pragma once
// The login dialog: asks for the ID and the password, fills itself from the remembered
// credentials in ridewatch.ini, checks the operator against the web service and, on an
// admission, fills the session values and remembers the credentials.

#include "common/AppConfig.h"
#include "common/Session.h"
#include "platform/DataProtection.h"

#include <QDialog>

class Authenticator;
class CheckLamp;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class Tloginf : public QDialog {
    Q_OBJECT
public:
    // settingsDir: the folder of ridewatch.ini, where the remembered login is kept.
    Tloginf(Session& session, const AppConfig& config, const QString& settingsDir, QWidget* parent = nullptr);
    ~Tloginf() override;

    QWidget* Panel1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* 아이디 = nullptr;
    QLineEdit* 비밀번호 = nullptr;
    CheckLamp* 비밀번호저장 = nullptr;
    CheckLamp* 보안로그인 = nullptr;
    QPushButton* 취소버튼 = nullptr;
    QPushButton* 로그인버튼 = nullptr;
    Authenticator* WebPost1 = nullptr;

    // Empties the boxes and fills them from the settings file (created when missing).
    void FormShow();
    // Cleans and checks the input, then asks the web service.
    void 로그인버튼Click();
    void 비밀번호KeyDown(int key);
    // Sets LoginResult to "-1" and closes the dialog.
    void 취소버튼Click();

    // One login attempt with the cleaned ID and password; closes the dialog on admission.
    void Authenticate(const QString& id, const QString& password, bool secure);
    // Writes the admitted ID and, when asked for, the sealed password to section ON.
    void RememberCredentials();

    // The cleaned form of a typed ID or password: trimmed, A-Z lower-cased.
    static QString CleanInput(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    // Esc does nothing: the dialog ends only through an admission or the cancel button.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void setBusy(bool busy);
    QString settingsPath() const;

    Session& m_session;
    const AppConfig& m_config;
    QString m_settingsDir;
    DataProtection m_protection;
    bool m_busy = false;
    bool m_filled = false;
};
