/*
 * Runs the login dialog from its first display to an admission or a cancel. The first show fills
 * the boxes from the settings file; a click or Enter in the password box cleans the input and
 * hands it to the authentication step, which posts the request and lets the answer be read into
 * the shared session. The session's LoginResult then decides: "1" stores the settings, remembers
 * the credentials and closes the dialog, while another value shows a refusal and leaves it open
 * for a new attempt. A busy flag keeps a second attempt from starting while one is running.
 */
#include "login/Tloginf.h"

#include "common/Dialogs.h"
#include "common/TextNumbers.h"
#include "login/Authenticator.h"
#include "login/CompanySettings.h"
#include "login/LoginAnswer.h"
#include "login/LoginRequest.h"
#include "login/Uuencode.h"
#include "platform/CheckLamp.h"
#include "store/Dmf.h"
#include "store/IniFile.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

namespace {
const QString kSection = QStringLiteral("ON");
const QString kIdKey = QStringLiteral("C_I");
const QString kSealedKey = QStringLiteral("C_P2");
const QString kLegacyKey = QStringLiteral("C_P");
} // namespace

// The session and the configuration are held by reference, so both must outlive the dialog.
Tloginf::Tloginf(Session& session, const AppConfig& config, const QString& settingsDir, QWidget* parent)
    : QDialog(parent)
    , m_session(session)
    , m_config(config)
    , m_settingsDir(settingsDir)
{
    setObjectName(QStringLiteral("loginf"));
    // The controls have to exist before the filters and connections below can use them.
    buildControls();
    아이디->installEventFilter(this);
    비밀번호->installEventFilter(this);
    connect(로그인버튼, &QPushButton::clicked, this, [this] { 로그인버튼Click(); });
    connect(취소버튼, &QPushButton::clicked, this, [this] { 취소버튼Click(); });
}

Tloginf::~Tloginf() = default;

QString Tloginf::settingsPath() const
{
    return FindSettingsFile(m_settingsDir);
}

QString Tloginf::CleanInput(const QString& text)
{
    QString cleaned = TrimText(text);
    for (QChar& c : cleaned) {
        // Only ASCII capitals change, by adding 32: 'A' (65) becomes 'a' (97). Other letters stay
        // as typed.
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return cleaned;
}

void Tloginf::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore after minimising. Together
    // with the flag this keeps a later show from clearing what the operator has typed.
    if (event->spontaneous() || m_filled)
        return;
    m_filled = true;
    if (QWidget* owner = parentWidget()) {
        const QRect over = owner->window()->frameGeometry();
        // The dialog is a fixed 400 by 260, so over an owner centred at (960, 540) its corner goes
        // to (760, 410).
        move(over.center() - QPoint(width() / 2, height() / 2));
    }
    FormShow();
}

void Tloginf::FormShow()
{
    아이디->clear();
    비밀번호->clear();
    아이디->setFocus();

    IniFile ini = IniFile::load(settingsPath());
    // On the first run the file is created with empty entries, because RememberCredentials writes
    // only to a file that already exists.
    if (!ini.exists()) {
        ini.setValue(kSection, kIdKey, QString());
        ini.setValue(kSection, kLegacyKey, QString());
        ini.save();
        return;
    }

    // A value that cannot be decoded ends the filling where it stands.
    const std::optional<QString> id = UudecodeLine(ini.value(kSection, kIdKey));
    if (!id)
        return;
    아이디->setText(*id);

    const QString sealed = ini.value(kSection, kSealedKey);
    // The sealed entry takes precedence; the older uuencoded one is read only when there is no
    // sealed text.
    if (!sealed.isEmpty()) {
        // A sealed password that does not open is no remembered password.
        if (const std::optional<QString> password = m_protection.unprotect(sealed))
            비밀번호->setText(*password);
    } else {
        const std::optional<QString> password = UudecodeLine(ini.value(kSection, kLegacyKey));
        if (!password)
            return;
        비밀번호->setText(*password);
    }

    if (아이디->text().isEmpty())
        아이디->setFocus();
    else
        비밀번호->setFocus();
    // The box is ticked only when both values were filled in, so a login that was remembered stays
    // remembered at the next admission.
    if (!아이디->text().isEmpty() && !비밀번호->text().isEmpty())
        비밀번호저장->setChecked(true);
}

void Tloginf::로그인버튼Click()
{
    // Enter in the password box comes here without the button, so disabling the button alone would
    // not stop a second attempt.
    if (m_busy)
        return;
    // The cleaned text goes back into the boxes, so the checks below, the request and the
    // remembered password all use the same form.
    아이디->setText(CleanInput(아이디->text()));
    비밀번호->setText(CleanInput(비밀번호->text()));
    if (아이디->text().isEmpty()) {
        ShowMessageDialog(QStringLiteral("로그인"), 1, QStringLiteral("아이디를 입력하세요."), this);
        아이디->setFocus();
        return;
    }
    if (비밀번호->text().isEmpty()) {
        ShowMessageDialog(QStringLiteral("로그인"), 1, QStringLiteral("비밀번호를 입력하세요."), this);
        비밀번호->setFocus();
        return;
    }
    Authenticate(아이디->text(), 비밀번호->text(), 보안로그인->isChecked());
}

void Tloginf::비밀번호KeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        로그인버튼Click();
}

void Tloginf::취소버튼Click()
{
    // Only this button cancels. A close by the window manager leaves LoginResult at "0", which
    // the main window reads as a login that did not happen.
    m_session.LoginResult = QStringLiteral("-1");
    reject();
}

void Tloginf::setBusy(bool busy)
{
    m_busy = busy;
    로그인버튼->setEnabled(!busy);
    취소버튼->setEnabled(!busy);
}

void Tloginf::Authenticate(const QString& id, const QString& password, bool secure)
{
    if (m_busy)
        return;
    setBusy(true);
    PostResult answer;
    try {
        const qint64 key2 = LoginKey2(QDateTime::currentDateTime(), m_config.date_offset);
        answer = WebPost1->post(LoginRequestBody(id, password, key2), secure);
    } catch (const std::exception&) {
        // No request can be formed; the empty answer below refuses.
    }
    if (answer.transportFailed)
        ShowMessageDialog(QStringLiteral("로그인"), 3, answer.errorText, this);

    // Read even after a failed transport: a body that is not a JSON object changes nothing, so
    // LoginResult keeps its earlier value and the check below decides as usual.
    ReadLoginAnswer(answer.body, id, m_session);
    setBusy(false);

    if (m_session.LoginResult == QStringLiteral("1")) {
        StoreCompanySettings(m_session);
        RememberCredentials();
        accept();
        return;
    }
    ShowMessageDialog(QStringLiteral("인증실패"), 1, QStringLiteral("사용이 허용되지 않았습니다."), this);
}

void Tloginf::RememberCredentials()
{
    try {
        const QString path = settingsPath();
        if (!QFileInfo::exists(path))
            return;
        IniFile ini = IniFile::load(path);
        if (!ini.exists())
            return;
        // The ID is kept whether or not the password is to be remembered.
        ini.setValue(kSection, kIdKey, UuencodeLine(m_session.UserId));
        // Unticked, this empties the sealed entry, and the legacy entry is emptied in either case,
        // so the next FormShow finds no password and leaves its box empty.
        ini.setValue(kSection, kSealedKey, 비밀번호저장->isChecked() ? m_protection.protect(비밀번호->text()) : QString());
        ini.setValue(kSection, kLegacyKey, QString());
        ini.save();
    } catch (const std::exception&) {
        // Remembering is a convenience; the admission stands without it.
    }
}

void Tloginf::keyPressEvent(QKeyEvent* event)
{
    // QDialog would reject on Esc, ending the program with a misleading map failure message,
    // even while a login is being checked.
    if (event->matches(QKeySequence::Cancel)) {
        // Accepting the event keeps it from travelling on to a parent widget.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool Tloginf::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (watched == 아이디 && enter) {
        // Enter in the ID box acts like Tab and moves to the next control in the tab order, the
        // password box.
        focusNextChild();
        return true;
    }
    if (watched == 비밀번호) {
        if (enter) {
            // Handled here and swallowed, so the key press does not also reach the line edit or
            // the dialog.
            비밀번호KeyDown(key->key());
            return true;
        }
        // What was typed into the password box cannot be brought back by undo.
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
