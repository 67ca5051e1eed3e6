// The login dialog end to end: filling from ridewatch.ini, cleaning the input, the request
// as a real loopback server receives it, reading the answer, HTTPS trust, the company
// settings row and remembering the credentials.

#include "LoginTestSupport.h"
#include "LoopbackHttpServer.h"

#include "common/QueryLog.h"
#include "login/Authenticator.h"
#include "login/Tloginf.h"
#include "login/Uuencode.h"
#include "platform/CheckLamp.h"
#include "platform/DataProtection.h"
#include "store/Dmf.h"
#include "store/IniFile.h"
#include "tests/common/ClosedPort.h"

#include <QDate>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// JSON written with single quotes, for readability.
QByteArray j(const char* text)
{
    // Each single quote becomes a double quote, so text holding a real apostrophe must not pass
    // through here.
    return QByteArray(text).replace('\'', '"');
}

// Builds an answer with one row that lets the user in. The three arguments are spliced in raw,
// outside j(), so an apostrophe in a company name survives, while a double quote or backslash
// would break the JSON. The answers tests start from this text and replace single members of it.
QByteArray admitted(const QByteArray& host = "10.0.0.5", const QByteArray& company = "ACME",
                    const QByteArray& map = "http://maps.example/m.html")
{
    return j("{'results':'1','records':'1','msg':'','serverdate':'20240101','rows':[{'type21_value1':'1','type21_value3':'")
           + host + j("','company':'") + company + j("','mapApi':'") + map + j("'}]}");
}

// Well-formed JSON that admits nobody: zero results and no rows. init() makes it the default
// answer, so a test that expects an admission has to set its own.
const QByteArray kRefused = j("{'results':'0','records':'0','msg':'none','serverdate':'20240101','rows':[]}");

} // namespace

// Qt Test calls the private slots by name: initTestCase() once, init() before each test function
// and each data row, and a function named x_data() to supply the rows of x(). The store, the
// loopback server and the box closer live for the whole run; settings file, SETUP rows, config and
// session start afresh in init().
class TestLoginDialog : public QObject {
    Q_OBJECT
private:
    // Declared first among the members, so it is destroyed after them; the directory and what was
    // written beneath it are removed at the end of the run.
    QTemporaryDir m_root;
    QString m_programDir;
    // Handed to each dialog together with m_session. Tests change it before creating the dialog,
    // and transportFailure() also changes it while a dialog exists and expects the next press to
    // use the new port.
    AppConfig m_config;
    // Where the outcome of a login is read from: LoginResult, ServerHost, CompanyName, MapUrl and
    // UserId.
    Session m_session;
    // Owned by this object as its QObject parent, unlike m_closer, which cleanupTestCase()
    // deletes.
    LoopbackHttpServer* m_http = nullptr;
    ModalCloser* m_closer = nullptr;
    ClosedPort m_closed;  // refuses every connection
    std::unique_ptr<Tdmf> m_dmf;

    QString iniPath() const { return m_programDir + "/ridewatch.ini"; }

    // Replaces the settings file. It is opened without text translation, so the line ends land on
    // disk as written, and the content is flushed when f goes out of scope. A failed QVERIFY
    // leaves this helper but not the calling test.
    void writeIni(const QByteArray& text)
    {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // Creates a dialog that has already filled its boxes when it is returned, so a test must write
    // the settings file first. The caller owns it, and it goes away with the caller's scope.
    std::unique_ptr<Tloginf> shownDialog()
    {
        auto dialog = std::make_unique<Tloginf>(m_session, m_config, m_programDir, nullptr);
        // A short limit keeps a request that gets no answer from holding up the run. Tests that
        // need another limit set it after this call.
        dialog->WebPost1->setTimeoutMs(3000);
        dialog->show();
        // Focus within the application exists only in an active window, and several tests compare
        // the focused box.
        QApplication::setActiveWindow(dialog.get());
        return dialog;
    }

    // Types the ID and password and presses the login button; everything has happened when
    // this returns.
    void login(Tloginf& dialog, const QString& id, const QString& password)
    {
        dialog.아이디->setText(id);
        dialog.비밀번호->setText(password);
        // Cleared just before the press, so the texts, titles and icons checked afterwards belong
        // to this attempt alone.
        m_closer->clear();
        // The click is delivered synchronously and the dialog waits for the answer in its own
        // event loop, so request, answer and message boxes are over when the call comes back.
        QTest::mouseClick(dialog.로그인버튼, Qt::LeftButton);
    }

    // Reads the company settings row as six strings, with 값11 in the last place. A failed query
    // and a missing row both give an empty list, which then fails the comparison with the expected
    // six. NULL reads as an empty string here, so the two cannot be told apart.
    QStringList setupRow()
    {
        QSqlQuery q = MemoryQuery();
        if (!q.exec(QStringLiteral("SELECT 값1, 값2, 값3, 값4, 값5, 값11 FROM SETUP WHERE 구분 = '기본설정'")) || !q.next())
            return {};
        QStringList row;
        for (int i = 0; i < 6; ++i)
            row << q.value(i).toString();
        return row;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Both variables are set before the first dialog or DataProtection exists, so the order
        // does not depend on when they are read. The key directory lies under the temporary root.
        qputenv("RIDEWATCH_NO_SECRET_STORE", "1");
        qputenv("RIDEWATCH_KEY_DIR", QFile::encodeName(m_root.path() + "/keys"));
        m_programDir = m_root.path() + "/program";
        QVERIFY(QDir().mkpath(m_programDir));
        // Puts Info.log beside the settings file, where the statement tests look for it.
        SetLogDirectory(m_programDir);
        m_dmf = std::make_unique<Tdmf>(m_programDir);
        // Has to come before the first init(), which already runs a DELETE on SETUP.
        m_dmf->DataModuleCreate();
        m_http = new LoopbackHttpServer(this);
        QVERIFY(m_http->isListening());
        m_closer = new ModalCloser;
    }
    void cleanupTestCase()
    {
        delete m_closer;
    }

    void init()
    {
        // Both spellings are removed, since they are two separate files where file names are
        // case-sensitive and the capitals row of filling() creates the second one.
        QFile::remove(iniPath());
        QFile::remove(m_programDir + "/RIDEWATCH.INI");
        QSqlQuery(MemoryQuery()).exec(QStringLiteral("DELETE FROM SETUP"));
        m_config = AppConfig();
        m_config.web_host = QStringLiteral("127.0.0.1");
        m_config.web_http_port = m_http->serverPort();
        // Secure login is switched on in a new dialog, so a test that forgets to switch it off is
        // refused a connection instead of reaching the plain server.
        m_config.web_https_port = m_closed.port();
        m_session = Session();
        // The starting value that refusals and a plain window close must leave untouched; an
        // admission turns it into "1" and the cancel button into "-1".
        m_session.LoginResult = QStringLiteral("0");
        // The server object outlives each test, so answer, silence and TLS have to be put back
        // here, or a setting from one test would leak into the next. The null certificate and key
        // leave it without TLS.
        m_http->setAnswer(200, kRefused);
        m_http->setSilent(false);
        m_http->useTls(QSslCertificate(), QSslKey());
        m_closer->clear();
    }

    // Fixes the state of a dialog opened without a settings file: secure login on, password
    // remembering off, password hidden.
    void controls()
    {
        auto dialog = shownDialog();
        QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(dialog->size(), QSize(400, 260));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("로그인"));
        QVERIFY(!dialog->비밀번호저장->isChecked());
        QVERIFY(dialog->보안로그인->isChecked());
        QCOMPARE(dialog->비밀번호->echoMode(), QLineEdit::Password);
        // The object names are part of what is tested: other tests find boxes by them and compare
        // the name of the focused one. The name is also the failure text, so a missing control is
        // identified.
        for (const char* name : {"Panel1", "Label2", "아이디", "비밀번호", "비밀번호저장", "보안로그인", "취소버튼", "로그인버튼"})
            QVERIFY2(dialog->findChild<QWidget*>(QString::fromUtf8(name)), name);
    }

    // A click switches the lamp on, Space switches it off and another key does nothing, which
    // makes two toggled signals.
    void lampToggles()
    {
        CheckLamp lamp(QStringLiteral("보안로그인"));
        lamp.resize(137, 25);
        lamp.show();
        QSignalSpy spy(&lamp, &CheckLamp::toggled);
        QTest::mouseClick(&lamp, Qt::LeftButton);
        QVERIFY(lamp.isChecked());
        QTest::keyClick(&lamp, Qt::Key_Space);
        QVERIFY(!lamp.isChecked());
        QTest::keyClick(&lamp, Qt::Key_A);
        QVERIFY(!lamp.isChecked());
        QCOMPARE(spy.count(), 2);
        // Setting the state it already has must not emit: the lamp is off, so the count stays at
        // 2.
        lamp.setChecked(false);
        QCOMPARE(spy.count(), 2);
    }

    // Each row gives a settings file and what the dialog should show for it. The lamp column is
    // the expected state of the remember-password lamp, and focus is the object name of the box
    // the user should type in next.
    void filling_data()
    {
        QTest::addColumn<QString>("fileName");     // empty: no settings file
        QTest::addColumn<QByteArray>("content");   // {sealed} stands for secret12 as sealed for this user
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("lamp");
        QTest::addColumn<QString>("focus");

        const QString ini = "ridewatch.ini";
        QTest::newRow("no file") << QString() << QByteArray() << "" << "" << false << "아이디";
        // Empty values count as nothing remembered, the same result as having no file.
        QTest::newRow("empty keys") << ini << QByteArray("[ON]\r\nC_I=\r\nC_P=\r\n") << "" << "" << false << "아이디";
        // The stored ID is in encoded form and appears as abc. With an ID but no password, the
        // focus goes straight to the password box.
        QTest::newRow("id only") << ini << QByteArray("[ON]\r\nC_I=#86)C\r\nC_P2=\r\nC_P=\r\n") << "abc" << ""
                                 << false << "비밀번호";
        QTest::newRow("id and sealed password")
            << ini << QByteArray("[ON]\r\nC_I=#86)C\r\nC_P2={sealed}\r\nC_P=\r\n") << "abc" << "secret12" << true
            << "비밀번호";
        // Section and key names are written in lower case and the lines end in a bare LF; both
        // must be read like the usual form.
        QTest::newRow("name in capitals") << "RIDEWATCH.INI" << QByteArray("[on]\nc_i=#86)C\nC_P2={sealed}\n") << "abc"
                                          << "secret12" << true << "비밀번호";
        // There is no C_P2 key here, so the password comes from C_P, in the same line encoding as
        // the ID.
        QTest::newRow("legacy password")
            << ini << QByteArray("[ON]\r\nC_I=#86)C\r\nC_P=") + UuencodeLine("oldpass").toLatin1() + "\r\n" << "abc"
            << "oldpass" << true << "비밀번호";
        // A sealed value that does not open is no password; the legacy key is not read then.
        QTest::newRow("sealed does not open")
            << ini << QByteArray("[ON]\r\nC_I=#86)C\r\nC_P2=AAAAbm90IHNlYWxlZCBieSB1cw==\r\nC_P=") +
                   UuencodeLine("oldpass").toLatin1() + "\r\n"
            << "abc" << "" << false << "비밀번호";
        // The password is filled in even without an ID, but the lamp stays off and the focus stays
        // on the ID box.
        QTest::newRow("password without id")
            << ini << QByteArray("[ON]\r\nC_I=\r\nC_P2={sealed}\r\n") << "" << "secret12" << false << "아이디";
        // An undecodable value ends the filling there: nothing after it is read.
        QTest::newRow("undecodable id") << ini << QByteArray("[ON]\r\nC_I=#86)c\r\nC_P2={sealed}\r\n") << "" << ""
                                        << false << "아이디";
        // The ID was read before the bad value, so it remains, but the filling ends before the
        // focus would move on to the password box.
        QTest::newRow("undecodable legacy password")
            << ini << QByteArray("[ON]\r\nC_I=#86)C\r\nC_P=#ab\r\n") << "abc" << "" << false << "아이디";
    }
    void filling()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(QString, id);
        QFETCH(QString, password);
        QFETCH(bool, lamp);
        QFETCH(QString, focus);

        if (!fileName.isEmpty()) {
            // Sealed when the test runs, because a value sealed elsewhere would not open here.
            // QFETCH made a local copy, so the row's own data stays as it was.
            content.replace("{sealed}", DataProtection().protect("secret12").toLatin1());
            // The file object ends with this block, which flushes and closes the file before the
            // dialog below reads it.
            QFile f(m_programDir + "/" + fileName);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        auto dialog = shownDialog();
        QCOMPARE(dialog->아이디->text(), id);
        QCOMPARE(dialog->비밀번호->text(), password);
        QCOMPARE(dialog->비밀번호저장->isChecked(), lamp);
        // Checked first because the next line dereferences the pointer.
        QVERIFY(dialog->focusWidget());
        QCOMPARE(dialog->focusWidget()->objectName(), focus);
        QVERIFY(m_closer->texts.isEmpty());

        // Showing the dialog without a file creates one with both keys present and empty. The
        // default "x" tells an empty value from a missing key, which would return "x".
        if (fileName.isEmpty()) {
            const IniFile created = IniFile::load(iniPath());
            QVERIFY(created.exists());
            QVERIFY(created.contains("ON", "C_I"));
            QVERIFY(created.contains("ON", "C_P"));
            QCOMPARE(created.value("ON", "C_I", "x"), QString());
            QCOMPARE(created.value("ON", "C_P", "x"), QString());
        } else {
            // An existing file is used under the spelling it has; the dialog must not create a
            // second one under the other spelling.
            QVERIFY(!QFile::exists(m_programDir + "/" + (fileName == "ridewatch.ini" ? "RIDEWATCH.INI" : "ridewatch.ini")));
        }
    }

    // The rows pair what is typed with what the boxes hold after the press. Cleaning applies to
    // the password as well as the ID, so PassWord goes out as password.
    void cleaning_data()
    {
        QTest::addColumn<QString>("typedId");
        QTest::addColumn<QString>("typedPassword");
        QTest::addColumn<QString>("shownId");
        QTest::addColumn<QString>("shownPassword");
        QTest::addColumn<QString>("message");   // first message; empty when the request goes out
        QTest::addColumn<QString>("focus");

        QTest::newRow("trim and lower") << " ABC " << "PassWord" << "abc" << "password" << "" << "";
        // Lower-casing touches ASCII letters only: Ä stays as it is while B becomes b. A full
        // Unicode lower-casing would turn Ä into ä and send a different ID.
        QTest::newRow("only A-Z change") << QStringLiteral("ÄBc가") << "X" << QStringLiteral("Äbc가") << "x" << "" << "";
        QTest::newRow("tab and newline trimmed") << "\tabc\n" << " pw " << "abc" << "pw" << "" << "";
        // Input made up of spaces is empty once trimmed, so it is treated like no input and the
        // press ends before any request.
        QTest::newRow("id only spaces") << "   " << "pw" << "" << "pw" << "아이디를 입력하세요." << "아이디";
        QTest::newRow("password only spaces")
            << "abc" << "   " << "abc" << "" << "비밀번호를 입력하세요." << "비밀번호";
        // The ID is checked first, so two empty boxes give one message, about the ID.
        QTest::newRow("both empty") << "" << "" << "" << "" << "아이디를 입력하세요." << "아이디";
    }
    void cleaning()
    {
        QFETCH(QString, typedId);
        QFETCH(QString, typedPassword);
        QFETCH(QString, shownId);
        QFETCH(QString, shownPassword);
        QFETCH(QString, message);
        QFETCH(QString, focus);

        m_config.web_https_port = m_http->serverPort();
        auto dialog = shownDialog();
        // Sends the login over plain HTTP, which is what the shared server speaks.
        dialog->보안로그인->setChecked(false);
        // The server keeps its requests across tests, so only the difference from this count says
        // anything.
        const auto before = m_http->requests().size();
        login(*dialog, typedId, typedPassword);
        // The cleaned text is written back into the boxes, so the user sees what was sent.
        QCOMPARE(dialog->아이디->text(), shownId);
        QCOMPARE(dialog->비밀번호->text(), shownPassword);
        QVERIFY(dialog->isVisible());
        if (message.isEmpty()) {
            QCOMPARE(m_http->requests().size(), before + 1);
            const QByteArray body = m_http->requests().last().body;
            // toPercentEncoding matches the dialog's own encoding only for the texts in these
            // rows. It writes a space as %20 and keeps ~, where the request has + and %7E, as
            // requestAsReceived() shows.
            const QByteArray tail = "&param1=" + QUrl::toPercentEncoding(shownId) + "&param2="
                                    + QUrl::toPercentEncoding(shownPassword);
            QVERIFY(body.endsWith(tail));
            // The request went out and met the default refusal, hence this one box and a dialog
            // that stays open.
            QCOMPARE(m_closer->texts, QStringList{"사용이 허용되지 않았습니다."});
        } else {
            // Incomplete input must not cause any traffic: no request, one message, and the focus
            // on the box that needs filling.
            QCOMPARE(m_http->requests().size(), before);
            QCOMPARE(m_closer->texts, QStringList{message});
            QCOMPARE(m_closer->titles, QStringList{"로그인"});
            QCOMPARE(dialog->focusWidget()->objectName(), focus);
        }
    }

    // Each row lists ID and password with the exact bytes expected for them on the wire, plus an
    // offset that goes into key2.
    void requestAsReceived_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QByteArray>("param1");
        QTest::addColumn<QByteArray>("param2");

        QTest::newRow("plain") << "abc" << "secret12" << qint64(0) << QByteArray("abc") << QByteArray("secret12");
        // Spaces inside a password are kept and sent as plus signs; trimming affects the ends
        // only.
        QTest::newRow("space becomes plus") << "abc" << "my pass word" << qint64(0) << QByteArray("abc")
                                            << QByteArray("my+pass+word");
        // Each Hangul syllable takes three bytes in UTF-8, so three syllables become nine percent
        // groups.
        QTest::newRow("korean utf-8") << QStringLiteral("홍길동") << "pw" << qint64(0)
                                      << QByteArray("%ED%99%8D%EA%B8%B8%EB%8F%99") << QByteArray("pw");
        // Characters that some encoders leave alone, such as ~ * ' ( ) and !, are encoded too. The
        // next row shows which punctuation stays: hyphen, dot and underscore.
        QTest::newRow("reserved characters") << "a+b&c=d" << "/~*'()!%" << qint64(0) << QByteArray("a%2Bb%26c%3Dd")
                                             << QByteArray("%2F%7E%2A%27%28%29%21%25");
        QTest::newRow("kept characters") << "a-z.b_09" << "x" << qint64(0) << QByteArray("a-z.b_09") << QByteArray("x");
        // The offset is added to the date read as a number, not to the calendar: 20240101 with
        // 1234 gives 20241335, which need not be a valid date.
        QTest::newRow("offset added") << "abc" << "pw" << qint64(1234) << QByteArray("abc") << QByteArray("pw");
        // A negative offset can shorten the number: 20240101 minus 20000000 is sent as 240101.
        QTest::newRow("negative offset") << "abc" << "pw" << qint64(-20000000) << QByteArray("abc") << QByteArray("pw");
    }
    void requestAsReceived()
    {
        QFETCH(QString, id);
        QFETCH(QString, password);
        QFETCH(qint64, offset);
        QFETCH(QByteArray, param1);
        QFETCH(QByteArray, param2);

        m_config.date_offset = offset;
        auto dialog = shownDialog();
        dialog->보안로그인->setChecked(false);
        const auto before = m_http->requests().size();
        // The date is read around the request, so a run across midnight matches one of them.
        const auto key2 = [offset](const QDate& day) {
            return QByteArray::number(day.toString("yyyyMMdd").toLongLong() + offset);
        };
        const QDate dayBefore = QDate::currentDate();
        login(*dialog, id, password);
        const QDate dayAfter = QDate::currentDate();
        QCOMPARE(m_http->requests().size(), before + 1);
        const ReceivedRequest& r = m_http->requests().last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray("/app.jobproj/app.ridewatch/app.ridewatch.load.asp"));
        QCOMPARE(r.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(r.headers.value("user-agent"), QByteArray("WebPost"));
        QVERIFY(!r.headers.contains("referer"));
        const QByteArray tail = "&param1=" + param1 + "&param2=" + param2;
        // The comparison with the earlier day runs only if the later one did not match, so a wrong
        // body is reported as a difference from dayBefore.
        if (r.body != "key1=companyload&key2=" + key2(dayAfter) + tail)
            QCOMPARE(r.body, "key1=companyload&key2=" + key2(dayBefore) + tail);
    }

    // The rows cover two separate effects of an answer: whether the dialog admits the user, and
    // which session fields it overwrites. An answer rejected as a whole leaves the four old values
    // in place, while a row that was read may change them even when the verdict is negative.
    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("admits");
        QTest::addColumn<QString>("loginResult");
        QTest::addColumn<QString>("serverHost");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("mapUrl");
        // Before each attempt: LoginResult "0", ServerHost "old.host", CompanyName "OldCo",
        // MapUrl "http://old/map".

        QTest::newRow("admitted") << 200 << admitted("10.0.0.5", " ACME ", " http://m/map ") << true << "1"
                                  << "10.0.0.5" << "ACME" << "http://m/map";
        // Numbers are accepted wherever the server usually sends digits as text, the verdict
        // included.
        QTest::newRow("results as number")
            << 200
            << QByteArray(j("{'results':1,'records':1,'msg':'','serverdate':20240101,'rows':[{'type21_value1':1,"
                            "'type21_value3':'10.0.0.5','company':'ACME','mapApi':'http://m/map'}]}"))
            << true << "1" << "10.0.0.5" << "ACME" << "http://m/map";
        // The msg member is required although its content here is empty: without it the whole
        // answer is refused and the session keeps its old values.
        QTest::newRow("msg missing")
            << 200 << QByteArray(admitted()).replace(j("'msg':'',"), "") << false << "0" << "old.host" << "OldCo"
            << "http://old/map";
        QTest::newRow("msg null") << 200 << QByteArray(admitted()).replace(j("'msg':''"), j("'msg':null")) << false
                                  << "0" << "old.host" << "OldCo" << "http://old/map";
        QTest::newRow("results zero") << 200 << kRefused << false << "0" << "old.host" << "OldCo" << "http://old/map";
        // A row is present, but a zero record count is enough to refuse the answer before that row
        // is used.
        QTest::newRow("records zero") << 200 << QByteArray(admitted()).replace(j("'records':'1'"), j("'records':'0'"))
                                      << false << "0" << "old.host" << "OldCo" << "http://old/map";
        // Rows are applied in order and each overwrites the one before. The verdict goes from 2 to
        // 1, and host, company and map address all come from the second row.
        QTest::newRow("two rows, last wins")
            << 200
            << QByteArray(j("{'results':'2','records':'2','msg':'','serverdate':'x','rows':["
                            "{'type21_value1':'2','type21_value3':'10.0.0.1','company':'First','mapApi':'http://a'},"
                            "{'type21_value1':'1','type21_value3':'10.0.0.2','company':'Second','mapApi':'http://b'}]}"))
            << true << "1" << "10.0.0.2" << "Second" << "http://b";
        // Not admitted, yet the row has been read: LoginResult becomes "2" and host, company and
        // map address are replaced. A caller must go by LoginResult, not by whether the other
        // fields changed.
        QTest::newRow("verdict 2") << 200 << QByteArray(admitted()).replace(j("'type21_value1':'1'"), j("'type21_value1':'2'"))
                                   << false << "2" << "10.0.0.5" << "ACME" << "http://maps.example/m.html";
        // The row is read up to the missing member; the host rule does not run.
        QTest::newRow("mapApi missing")
            << 200
            << QByteArray(j("{'results':'1','records':'1','msg':'','serverdate':'x','rows':["
                            "{'type21_value1':'1','type21_value3':'10.9.9.9','company':'NoMap'}]}"))
            << true << "1" << "10.9.9.9" << "NoMap" << "http://old/map";
        QTest::newRow("host of 5 characters") << 200 << admitted("1.2.3") << true << "1" << "127.0.0.1" << "ACME"
                                              << "http://maps.example/m.html";
        QTest::newRow("host of 7 characters") << 200 << admitted("1.2.3.4") << true << "1" << "1.2.3.4" << "ACME"
                                              << "http://maps.example/m.html";
        // An empty host falls under the same rule as a short one.
        QTest::newRow("empty host") << 200 << admitted("") << true << "1" << "127.0.0.1" << "ACME"
                                    << "http://maps.example/m.html";
        // 0xFF cannot occur in UTF-8, so it is shown as the replacement character and the login
        // still succeeds. In the literal, the hex escape ends at M because M is not a hex digit.
        QTest::newRow("malformed byte in a text") << 200 << admitted("10.0.0.5", "AC\xFFME") << true << "1" << "10.0.0.5"
                                                  << QStringLiteral("AC\uFFFDME") << "http://maps.example/m.html";
        // A JSON boolean is neither text nor a number. The row is given up at its first member, so
        // host, company and map address keep their old values.
        QTest::newRow("verdict true is not text")
            << 200 << QByteArray(admitted()).replace(j("'type21_value1':'1'"), j("'type21_value1':true")) << false << "0"
            << "old.host" << "OldCo" << "http://old/map";
        QTest::newRow("rows not an array")
            << 200 << QByteArray(j("{'results':'1','records':'1','msg':'','serverdate':'x','rows':{}}")) << false << "0"
            << "old.host" << "OldCo" << "http://old/map";
        QTest::newRow("row not an object")
            << 200 << QByteArray(j("{'results':'1','records':'1','msg':'','serverdate':'x','rows':['1']}")) << false
            << "0" << "old.host" << "OldCo" << "http://old/map";
        QTest::newRow("top level array") << 200 << QByteArray("[" + admitted() + "]") << false << "0" << "old.host"
                                         << "OldCo" << "http://old/map";
        // Twenty nines are more than a 64-bit integer can hold (the largest signed one is
        // 9223372036854775807), so the count is unreadable and the answer is refused.
        QTest::newRow("results beyond 64 bits")
            << 200 << QByteArray(admitted()).replace(j("'results':'1'"), j("'results':'99999999999999999999'")) << false
            << "0" << "old.host" << "OldCo" << "http://old/map";
        QTest::newRow("empty body") << 200 << QByteArray() << false << "0" << "old.host" << "OldCo" << "http://old/map";
        QTest::newRow("html 500 page") << 500 << QByteArray("<html><body><h1>500 Internal Server Error</h1></body></html>")
                                       << false << "0" << "old.host" << "OldCo" << "http://old/map";
        // The status code is not looked at: a good answer on an error status still admits.
        QTest::newRow("answer on status 500") << 500 << admitted() << true << "1" << "10.0.0.5" << "ACME"
                                              << "http://maps.example/m.html";
    }
    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, admits);
        QFETCH(QString, loginResult);
        QFETCH(QString, serverHost);
        QFETCH(QString, company);
        QFETCH(QString, mapUrl);

        // Seeded with recognisable old values, so a field the dialog left alone can be told from
        // one it wrote.
        m_session.ServerHost = "old.host";
        m_session.CompanyName = "OldCo";
        m_session.MapUrl = "http://old/map";
        // Only the HTML error page is sent as text/html; the row that admits on status 500 keeps
        // the JSON type.
        m_http->setAnswer(status, body, status == 500 && !admits ? "text/html" : "application/json");
        auto dialog = shownDialog();
        dialog->보안로그인->setChecked(false);
        // Attached before the press, since the signal is emitted while login() is still running.
        QSignalSpy accepted(dialog.get(), &QDialog::accepted);
        // Typed with spaces and a capital, so the checks below also show that the cleaned form kim
        // reaches both UserId and the box.
        login(*dialog, " Kim ", "pw");

        QCOMPARE(m_session.LoginResult, loginResult);
        QCOMPARE(m_session.ServerHost, serverHost);
        QCOMPARE(m_session.CompanyName, company);
        QCOMPARE(m_session.MapUrl, mapUrl);
        if (admits) {
            QCOMPARE(m_session.UserId, QStringLiteral("kim"));
            QCOMPARE(accepted.count(), 1);
            QVERIFY(!dialog->isVisible());
            QVERIFY(m_closer->texts.isEmpty());
        } else {
            // After a refusal the dialog stays usable: still open, the input kept and the button
            // enabled again. The box title differs from the one used for missing input.
            QCOMPARE(accepted.count(), 0);
            QVERIFY(dialog->isVisible());
            QCOMPARE(m_closer->texts, QStringList{"사용이 허용되지 않았습니다."});
            QCOMPARE(m_closer->titles, QStringList{"인증실패"});
            QCOMPARE(dialog->아이디->text(), QStringLiteral("kim"));
            QCOMPARE(dialog->비밀번호->text(), QStringLiteral("pw"));
            QVERIFY(dialog->로그인버튼->isEnabled());
        }
    }

    void transportFailure_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("connection refused") << "refused";
        QTest::newRow("no answer in time") << "silent";
    }
    void transportFailure()
    {
        QFETCH(QString, how);
        if (how == "refused") {
            // Points the plain port at one that refuses connections; the other row reaches a
            // server that takes the request but holds back its answer.
            m_config.web_http_port = m_closed.port();
        } else {
            m_http->setSilent(true);
        }
        auto dialog = shownDialog();
        // Replaces the limit from shownDialog(), so the silent row fails after 400 ms instead of 3
        // seconds.
        dialog->WebPost1->setTimeoutMs(400);
        dialog->보안로그인->setChecked(false);
        login(*dialog, "abc", "secret12");

        // A transport failure shows two boxes in order: the error itself as critical, then the
        // ordinary refusal.
        QCOMPARE(m_closer->texts.size(), 2);
        QCOMPARE(m_closer->icons.value(0), QMessageBox::Critical);
        QVERIFY(!m_closer->texts[0].isEmpty());
        // The error text is shown on screen and must not carry the password that was part of the
        // request.
        QVERIFY(!m_closer->texts[0].contains("secret12"));
        QCOMPARE(m_closer->texts[1], QStringLiteral("사용이 허용되지 않았습니다."));
        QCOMPARE(m_session.LoginResult, QStringLiteral("0"));
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->로그인버튼->isEnabled());

        // The next press tries again.
        m_http->setSilent(false);
        m_http->setAnswer(200, admitted());
        // Changed while the dialog is open. The second press succeeds only if the dialog reads the
        // port from the shared config at that moment and does not keep its own copy.
        m_config.web_http_port = m_http->serverPort();
        login(*dialog, "abc", "secret12");
        QCOMPARE(m_session.LoginResult, QStringLiteral("1"));
        QVERIFY(!dialog->isVisible());
    }

    void https_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("ca_file trusts the server") << true;
        QTest::newRow("unknown authority") << false;
    }
    void https()
    {
        QFETCH(bool, trusted);
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        // Static, so the certificates are made once and serve both rows.
        static const TestCertificates certificates = MakeTestCertificates(m_root.path());
        if (!certificates.ok())
            QSKIP("the openssl command could not make test certificates");
        // A server of its own, leaving the shared one on plain HTTP to catch any request that goes
        // out unencrypted.
        LoopbackHttpServer secure;
        secure.useTls(certificates.server, certificates.key);
        secure.setAnswer(200, admitted());
        m_config.web_https_port = secure.serverPort();
        m_config.web_http_port = m_http->serverPort();
        // The plain server would admit as well, so a fallback would look like a successful login;
        // the request count below is what exposes it.
        m_http->setAnswer(200, admitted());
        // Without ca_file the test authority is unknown to the client, and the handshake has to
        // fail.
        if (trusted)
            m_config.ca_file = certificates.caFile;

        auto dialog = shownDialog();
        QVERIFY(dialog->보안로그인->isChecked());
        const auto plainBefore = m_http->requests().size();
        login(*dialog, "abc", "secret12");
        // A secure login never falls back to plain HTTP.
        QCOMPARE(m_http->requests().size(), plainBefore);
        if (trusted) {
            QCOMPARE(secure.requests().size(), 1);
            QVERIFY(secure.requests()[0].body.startsWith("key1=companyload&key2="));
            QCOMPARE(m_session.LoginResult, QStringLiteral("1"));
            QVERIFY(m_closer->texts.isEmpty());
        } else {
            // The failure comes during the handshake, before any HTTP data is sent, so the server
            // never sees the ID or the password.
            QVERIFY(secure.requests().isEmpty());
            QCOMPARE(m_closer->texts.size(), 2);
            QCOMPARE(m_closer->icons.value(0), QMessageBox::Critical);
            QCOMPARE(m_closer->texts[1], QStringLiteral("사용이 허용되지 않았습니다."));
            QCOMPARE(m_session.LoginResult, QStringLiteral("0"));
            QVERIFY(dialog->isVisible());
        }
    }

    void companySettingsRow()
    {
        // An old log would spoil the last check, which takes the absence of the file as proof that
        // no statement failed.
        QFile::remove(m_programDir + "/Info.log");
        m_http->setAnswer(200, admitted("10.0.0.5", "ACME", "http://m/1"));
        {
            auto dialog = shownDialog();
            dialog->보안로그인->setChecked(false);
            login(*dialog, "kim", "pw");
            QCOMPARE(m_session.LoginResult, QStringLiteral("1"));
        }
        // Created at the first admission, with 값2 empty.
        QCOMPARE(setupRow(), (QStringList{"kim", "", "ACME", "10.0.0.5", "", "http://m/1"}));

        // Stands in for a value written by another part of the program, to show that the next
        // login's update leaves 값5 alone.
        QSqlQuery(MemoryQuery()).exec(QStringLiteral("UPDATE SETUP SET 값5 = '314885' WHERE 구분 = '기본설정'"));
        m_http->setAnswer(200, admitted("1.2", "Other's Co", "http://m/2"));
        // The session still holds "1" from the first login, which would make the check after the
        // second one meaningless.
        m_session.LoginResult = "0";
        {
            auto dialog = shownDialog();
            dialog->보안로그인->setChecked(false);
            login(*dialog, "lee", "pw");
            QCOMPARE(m_session.LoginResult, QStringLiteral("1"));
        }
        // Updated at the next one: 값2 takes the ID, the store's position is left alone, and
        // a quote in a value is just text.
        QCOMPARE(setupRow(), (QStringList{"lee", "lee", "Other's Co", "127.0.0.1", "314885", "http://m/2"}));
        // Still a single row: the second login updated it instead of adding another.
        QSqlQuery rows = MemoryQuery();
        QVERIFY(rows.exec(QStringLiteral("SELECT COUNT(*) FROM SETUP")) && rows.next());
        QCOMPARE(rows.value(0).toInt(), 1);
        QVERIFY(!QFile::exists(m_programDir + "/Info.log"));  // no statement failed
    }

    void failedStatementsNameTheirStep()
    {
        // Without the SETUP table, the company settings row can be neither looked up nor
        // written: both are logged under their step names, and the login goes on.
        QFile::remove(m_programDir + "/Info.log");
        m_http->setAnswer(200, admitted());
        // init() has already run its DELETE by now, so the only statements that fail are those of
        // the login itself.
        QVERIFY(MemoryQuery().exec(QStringLiteral("DROP TABLE SETUP")));
        {
            auto dialog = shownDialog();
            dialog->보안로그인->setChecked(false);
            login(*dialog, "kim", "pw");
        }
        // Restores the table before the first check. A failed check returns from the function at
        // once and would otherwise leave the following tests without SETUP.
        m_dmf->DefineTables();
        QCOMPARE(m_session.LoginResult, QStringLiteral("1"));

        QFile log(m_programDir + "/Info.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(log.readAll()).split("\r\n", Qt::SkipEmptyParts);
        // Two failures with two lines each. The statement is on the second line of each entry,
        // hence the indexes 1 and 3, and it follows the step name directly.
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[1].startsWith("LoadSetup-1SELECT "), qPrintable(lines[1]));
        // INSERT rather than UPDATE, because the failed lookup found no row.
        QVERIFY2(lines[3].startsWith("SaveSetup:INSERT "), qPrintable(lines[3]));
    }

    // The lamp column says whether the password is to be remembered, and storedId is the ID as it
    // comes back from the file after cleaning and encoding.
    void remembering_data()
    {
        QTest::addColumn<bool>("lamp");
        QTest::addColumn<QString>("typedId");
        QTest::addColumn<QString>("storedId");
        QTest::newRow("password remembered") << true << " KIM " << "kim";
        QTest::newRow("password not remembered") << false << "kim" << "kim";
        // The stored form covers Latin-1 only, so 김 is saved as a question mark and the next
        // showing offers ?a. The login itself still uses the ID as typed.
        QTest::newRow("id beyond latin-1") << false << QStringLiteral("김a") << "?a";
    }
    void remembering()
    {
        QFETCH(bool, lamp);
        QFETCH(QString, typedId);
        QFETCH(QString, storedId);

        // A file of an earlier version: a legacy password and the map section beside it.
        writeIni("[MAP]\r\nMINX=1\r\n[ON]\r\nC_I=\r\nC_P=" + UuencodeLine("oldpass").toLatin1() + "\r\n");
        m_http->setAnswer(200, admitted());
        auto dialog = shownDialog();
        QCOMPARE(dialog->비밀번호->text(), QStringLiteral("oldpass"));
        dialog->보안로그인->setChecked(false);
        // Set explicitly, because filling in the legacy password has already switched the lamp on.
        dialog->비밀번호저장->setChecked(lamp);
        login(*dialog, typedId, "New Pass");
        QCOMPARE(m_session.LoginResult, QStringLiteral("1"));

        const IniFile ini = IniFile::load(iniPath());
        QCOMPARE(ini.value("ON", "C_I"), UuencodeLine(storedId));
        // The legacy key stays in the file but is emptied, whether or not the new password is
        // remembered, so the old password does not linger there.
        QVERIFY(ini.contains("ON", "C_P"));
        QCOMPARE(ini.value("ON", "C_P", "x"), QString());
        // Saving the login must carry over sections it does not own.
        QCOMPARE(ini.value("MAP", "MINX"), QStringLiteral("1"));
        // The default "x" makes sure that C_P2 is really written: with the lamp off it has to be
        // present and empty, not missing.
        const QString sealed = ini.value("ON", "C_P2", "x");
        const QByteArray raw = IniFile::load(iniPath()).toBytes();
        // Looks for the cleaned form, since New Pass is lower-cased before it is used; the inner
        // space survives.
        QVERIFY(!raw.contains("new pass"));
        if (lamp) {
            // Checked by opening it again rather than against a fixed text, as the sealed form is
            // not known in advance.
            const auto opened = DataProtection().unprotect(sealed);
            QVERIFY(opened.has_value());
            QCOMPARE(*opened, QStringLiteral("new pass"));
        } else {
            QCOMPARE(sealed, QString());
        }

        // The next showing fills what was remembered.
        auto next = shownDialog();
        QCOMPARE(next->아이디->text(), storedId);
        QCOMPARE(next->비밀번호->text(), lamp ? QStringLiteral("new pass") : QString());
        QCOMPARE(next->비밀번호저장->isChecked(), lamp);
    }

    // Showing the dialog creates the file, so it is deleted afterwards. The login must still
    // succeed and must not bring the file back, even with the lamp on.
    void noFileNoRemembering()
    {
        m_http->setAnswer(200, admitted());
        auto dialog = shownDialog();
        QVERIFY(QFile::exists(iniPath()));
        QVERIFY(QFile::remove(iniPath()));
        dialog->보안로그인->setChecked(false);
        dialog->비밀번호저장->setChecked(true);
        login(*dialog, "kim", "pw");
        QCOMPARE(m_session.LoginResult, QStringLiteral("1"));
        QVERIFY(!QFile::exists(iniPath()));
    }

    void enterKeys()
    {
        m_http->setAnswer(200, admitted());
        auto dialog = shownDialog();
        // QApplication::focusWidget() is null until the window is active, and the check after
        // Return depends on it.
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        dialog->보안로그인->setChecked(false);
        dialog->아이디->setFocus();
        QTest::keyClicks(dialog->아이디, "kim");
        // Return in the ID box only moves the focus to the password box; it does not start a
        // login.
        QTest::keyClick(dialog->아이디, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), dialog->비밀번호);
        QVERIFY(dialog->isVisible());
        QTest::keyClicks(dialog->비밀번호, "pw");
        const auto before = m_http->requests().size();
        // Enter on the keypad, in the password box, acts like the login button. As with a click,
        // the call returns after the login has finished.
        QTest::keyClick(dialog->비밀번호, Qt::Key_Enter);
        QCOMPARE(m_http->requests().size(), before + 1);
        QVERIFY(m_http->requests().last().body.endsWith("&param1=kim&param2=pw"));
        QCOMPARE(m_session.LoginResult, QStringLiteral("1"));
    }

    // Only the cancel button cancels; a close by the window manager leaves LoginResult at "0".
    void dismiss_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("loginResult");
        QTest::newRow("cancel button") << "button" << "-1";
        QTest::newRow("window closed") << "close" << "0";
    }

    void dismiss()
    {
        QFETCH(QString, how);
        QFETCH(QString, loginResult);
        const auto before = m_http->requests().size();
        auto dialog = shownDialog();
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        if (how == QLatin1String("button"))
            QTest::mouseClick(dialog->취소버튼, Qt::LeftButton);
        else
            dialog->close();
        QVERIFY(!dialog->isVisible());
        // Both ways of leaving give Rejected, so LoginResult is the only thing that tells a
        // deliberate cancel from a closed window.
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QCOMPARE(m_session.LoginResult, loginResult);
        QCOMPARE(m_http->requests().size(), before);
        QVERIFY(m_closer->texts.isEmpty());
    }

    // Esc ends nothing: not on the dialog, not in either box, not while a login is being
    // checked (the server holds its answer until Esc has been pressed).
    void escapeDoesNothing_data()
    {
        QTest::addColumn<QString>("where");  // the focused box; empty: the dialog itself
        QTest::addColumn<bool>("checking");
        QTest::newRow("idle, ID box") << "아이디" << false;
        QTest::newRow("idle, password box") << "비밀번호" << false;
        QTest::newRow("idle, the dialog itself") << "" << false;
        QTest::newRow("while checking, where the focus is") << "" << true;
    }

    void escapeDoesNothing()
    {
        QFETCH(QString, where);
        QFETCH(bool, checking);
        auto dialog = shownDialog();
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        // Presses Esc and checks that nothing ended. result() is 0 both for an undecided dialog
        // and for Rejected, so the visibility check is the one that would notice a dismissal. A
        // failed check leaves the lambda only, but the test is still marked as failed.
        const auto pressEscape = [&](QWidget* on) {
            QTest::keyClick(on, Qt::Key_Escape);
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->result(), 0);
            QCOMPARE(m_session.LoginResult, QStringLiteral("0"));
        };

        if (!checking) {
            QWidget* box = where.isEmpty() ? nullptr : dialog->findChild<QWidget*>(where);
            if (box) {
                box->setFocus();
                QCOMPARE(QApplication::focusWidget(), box);
            }
            pressEscape(box ? box : dialog.get());
            QVERIFY(m_closer->texts.isEmpty());
            return;
        }

        // The press comes from a timer while the login waits in its own event loop.
        m_http->setSilent(true);
        // Long enough that the time limit cannot end the login before Esc has been pressed and the
        // answer released.
        dialog->WebPost1->setTimeoutMs(120000);
        dialog->보안로그인->setChecked(false);
        const auto before = m_http->requests().size();
        bool pressedWhileChecking = false;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            // A new request on the server shows that the login is under way; until then each tick
            // does nothing.
            if (m_http->requests().size() == before)
                return;
            // Stopped before the key press, so the sequence runs once even if events are processed
            // further down.
            poll.stop();
            // The login button is disabled for as long as a login is being checked, so this
            // records that Esc really arrived in that phase.
            pressedWhileChecking = !dialog->로그인버튼->isEnabled();
            // The focus may be nowhere or in another window at this moment; the key then goes to
            // the dialog itself.
            QWidget* focus = QApplication::focusWidget();
            pressEscape(focus && focus->window() == dialog.get() ? focus : dialog.get());
            // Releases the held answer, the refusal set by init(), which lets login() below
            // return.
            m_http->answerWaiting();
        });
        poll.start();
        login(*dialog, "kim", "pw");

        // Without this flag the test would also pass if the timer had never pressed the key.
        QVERIFY(pressedWhileChecking);
        // Exactly one box means that the answer arrived and was a refusal; a timeout or a
        // broken-off request would have shown a transport error before it.
        QCOMPARE(m_closer->texts, QStringList{QStringLiteral("사용이 허용되지 않았습니다.")});
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->result(), 0);
        QCOMPARE(m_session.LoginResult, QStringLiteral("0"));
        QVERIFY(dialog->로그인버튼->isEnabled());
    }
};

QTEST_MAIN(TestLoginDialog)
#include "tst_login_dialog.moc"
