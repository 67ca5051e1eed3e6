// The update check against a real local HTTPS server with a throw-away certificate
// authority: the outcome statuses, the verified download and the installer hand-over, and
// answers that are too big or too slow.

#include "platform/FailedUpdate.h"
#include "platform/WebUpdate.h"
#include "tests/update/TlsTestServer.h"
#include "tests/update/UpdateFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString PackagePath = QStringLiteral("/smartupdate/ridewatch/ridewatch-1.0.0.2.tar.gz");
const QString LongPackagePath = QStringLiteral("/smartupdate/ridewatch/long.tar.gz");
// The same bytes as PackagePath, under another name.
const QString CopyPackagePath = QStringLiteral("/smartupdate/ridewatch/copy.tar.gz");
// A route of its own, so that a misbehaving package never replaces the good one at PackagePath,
// which the description rows of boundedAnswer() still install.
const QString BoundedPackagePath = QStringLiteral("/smartupdate/ridewatch/bounded.tar.gz");
const QString ProgramVersion = QStringLiteral("1.0.0.1");
// Short, so the server that never answers costs little.
constexpr int TimeoutMs = 1000;

// Chosen per row and turned into a port in outcome(): the TLS server, a port nobody listens on, or
// a server that takes the connection and stays quiet.
enum ServerKind { Answering, Closed, Silent };
enum InstallerKind { StandIn, Missing };
enum Answer { DescriptionAnswer, PackageAnswer };
// Short, so that trickling answers end soon; ample for a loopback transfer.
const UpdateDeadlines ShortDeadlines{2000, 2000, 1024 * 1024};

// A description signed over what it says, right or wrong: the download must catch the rest.
QVariant signedText(const SigningKey& key, const QString& version, const QString& file, qint64 size,
                    const QByteArray& sha256)
{
    // All four values have to be set before Sign() runs, because the signature is made over
    // signedText(). The comment line put in front afterwards is not signed; it makes the served
    // text differ from the canonical fileText(), which outcome() relies on when it looks at what
    // the installer was given.
    UpdateDescription d;
    d.version = version;
    d.file = file;
    d.size = size;
    d.sha256 = sha256;
    d.signature = UpdateSignature::Sign(d.signedText(), key.secretKey);
    return QString::fromLatin1("; update description\n" + d.fileText());
}

// What a hostile server puts before a genuine description, hoping it is the one acted on.
const QByteArray Forged = "[update]\nversion=65535.65535.65535.65535\n";

// text as a description of exactly total bytes: a comment line fills it up.
QByteArray padded(const QByteArray& text, qsizetype total)
{
    // The 2 stands for the ';' and the final line break. With a text of 400 bytes and a total of
    // 65537, 65135 x's are added: 400 + 1 + 65135 + 1 = 65537. The text must end with a line
    // break, or the ';' would not start a line of its own, and must be at least 2 bytes shorter
    // than total.
    return text + ';' + QByteArray(total - text.size() - 2, 'x') + '\n';
}

// The outcome statuses 1, 2, 4 and 5 among everything reported, in order.
QList<int> outcomeCodes(const QSignalSpy& statuses)
{
    // The second argument of the status signal is the code. Other codes are dropped, so a run that
    // reports 0, 5, 0, 1 gives {5, 1} and the rows need not list intermediate reports.
    QList<int> codes;
    for (const QList<QVariant>& s : statuses) {
        const int code = s.at(1).toInt();
        if (code == 1 || code == 2 || code == 4 || code == 5)
            codes.append(code);
    }
    return codes;
}

// An installer that only writes down the arguments it was started with.
bool writeStandInInstaller(const QString& programDir)
{
    // The name and place matter: makeUpdate() sets no installer path, so WebUpdate has to find
    // this script in the program folder by itself.
    QFile script(QDir(programDir).filePath(QStringLiteral("ridewatch-update")));
    if (!script.open(QIODevice::WriteOnly))
        return false;
    // One argument goes on each line, which outcome() splits again. The text is written under a
    // temporary name and then renamed within the folder, so a test that waits for installer.args
    // to exist never reads a half-written list.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/installer.args.tmp\"\n"
                 "mv \"$(dirname \"$0\")/installer.args.tmp\" \"$(dirname \"$0\")/installer.args\"\n");
    // Closing flushes what QFile still buffers, so the script is complete before anything starts
    // it.
    script.close();
    return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// What an update that was not handed over left in the program's folder: nothing should be.
QStringList leftAfterRefusal(const QString& programDir)
{
    // The two names removed are files the tests put there themselves. Whatever else is in the
    // folder counts as a leftover, be it a partial package, a description or an installer.args
    // written by a started installer.
    QStringList left = FilesIn(programDir);
    left.removeAll(QStringLiteral("ridewatch-update"));
    left.removeAll(QStringLiteral("ridewatch-update.failed"));
    return left;
}

// File names in args are relative to dir. A missing openssl, a crash, a non-zero exit code and a
// run of more than 60 seconds all give false.
bool runOpenssl(const QString& dir, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}


} // namespace

// The servers, the package, the key and the routes are shared by all rows, while each row gets its
// own program folder and WebUpdate. Routes outlive a row, so every test sets the description route
// anew before DoUpdate(). The _data functions read m_package and m_key, which works because QtTest
// runs initTestCase() before them.
class TestWebUpdate : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void outcome_data();
    void outcome();
    void restartRefusedKeepsProgram();
    void boundedAnswer_data();
    void boundedAnswer();

private:
    // The defaults are the cap of an untouched AppConfig and the normal deadlines; boundedAnswer()
    // is the test that tightens them.
    std::unique_ptr<WebUpdate> makeUpdate(const QString& programDir, int port, bool trusted,
                                          bool withKey, const QString& version,
                                          qint64 maxPackageBytes = AppConfig().update_max_package_bytes,
                                          UpdateDeadlines deadlines = {});
    QString describeGood(const QString& version) const;

    // Holds the authority, the server's key and its certificate. m_caFile points into it, so it
    // has to live as long as updates are made; the folder goes away with the test object.
    QTemporaryDir m_certs;
    QString m_caFile;
    TlsTestServer m_server;
    QTcpServer m_silent;
    // A port that was opened and closed again in initTestCase(), so a connection to it is refused
    // at once instead of waiting for the time-out.
    int m_closedPort = 0;
    QByteArray m_package;
    SigningKey m_key;
};

// The order counts: the authority must exist before it can sign the server's request, the
// certificate must be loaded before the server takes connections, and the package must be filled
// before it is copied into the routes.
void TestWebUpdate::initTestCase()
{
    QVERIFY(m_certs.isValid());
    const QString dir = m_certs.path();
    QFile ext(m_certs.filePath(QStringLiteral("server.ext")));
    QVERIFY(ext.open(QIODevice::WriteOnly));
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
              "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
    ext.close();
    // -nodes leaves the private key unencrypted: openssl asks for no passphrase, and QSslKey can
    // read the file without one.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // With -x509 the req command writes a self-signed certificate instead of a request; this
    // becomes the authority that ca_file names.
    QVERIFY(runOpenssl(dir, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                                + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                                              "-subj", "/CN=ridewatch test CA"}));
    QVERIFY(runOpenssl(dir, QStringList{QStringLiteral("req")} + ec
                                + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj",
                                              "/CN=127.0.0.1"}));
    // The extensions are passed with -extfile because the request carries none. -CAcreateserial
    // makes the serial number file, which a new authority does not have yet.
    QVERIFY(runOpenssl(dir, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                             "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile",
                             "server.ext"}));
    m_caFile = m_certs.filePath(QStringLiteral("ca.pem"));

    QFile cert(m_certs.filePath(QStringLiteral("server.pem")));
    QFile key(m_certs.filePath(QStringLiteral("server.key")));
    QVERIFY(cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
    m_server.certificate = QSslCertificate(&cert, QSsl::Pem);
    // The algorithm has to match the key made above; read as another type, the key would be null.
    m_server.key = QSslKey(&key, QSsl::Ec, QSsl::Pem);
    // Neither constructor reports an error. Unreadable PEM text shows up as a null object, and
    // without this check it would surface later as puzzling TLS failures.
    QVERIFY(!m_server.certificate.isNull() && !m_server.key.isNull());
    // No port is given, so the system picks a free one and several test runs can go on side by
    // side. The rows ask serverPort() for it.
    QVERIFY(m_server.listen(QHostAddress::LocalHost));
    // Accepts and never answers: only the time-out ends a request to it.
    QVERIFY(m_silent.listen(QHostAddress::LocalHost));

    QTcpServer closing;
    QVERIFY(closing.listen(QHostAddress::LocalHost));
    m_closedPort = closing.serverPort();
    closing.close();

    // Large enough to arrive in several pieces.
    QRandomGenerator random(26200);
    // 300 KiB is 307200 bytes. The generator's fixed seed gives the same bytes, and so the same
    // hash, in each run.
    m_package.resize(300 * 1024);
    for (char& c : m_package)
        c = char(random.bounded(256));
    m_key = SigningKey::make();

    m_server.routes.insert(PackagePath, {200, m_package});
    m_server.routes.insert(LongPackagePath, {200, m_package + "tail"});
    m_server.routes.insert(CopyPackagePath, {200, m_package});
}

QString TestWebUpdate::describeGood(const QString& version) const
{
    // Size and hash are taken from the bytes served at PackagePath, so this description is right
    // in everything; callers vary the version, or edit the text to break one thing.
    return signedText(m_key, version, PackagePath, m_package.size(),
                      QCryptographicHash::hash(m_package, QCryptographicHash::Sha256))
        .toString();
}

std::unique_ptr<WebUpdate> TestWebUpdate::makeUpdate(const QString& programDir, int port, bool trusted,
                                                     bool withKey, const QString& version,
                                                     qint64 maxPackageBytes, UpdateDeadlines deadlines)
{
    AppConfig config;
    config.web_host = QStringLiteral("127.0.0.1");
    config.web_https_port = port;
    // Without ca_file the throw-away authority is unknown to the client, so the server's
    // certificate must be refused; the row "untrusted certificate" expects status 1 for it.
    config.ca_file = trusted ? m_caFile : QString();
    config.update_public_key = withKey ? m_key.publicBase64() : QString();
    config.update_max_package_bytes = maxPackageBytes;
    return std::make_unique<WebUpdate>(config, programDir, version, TimeoutMs, deadlines);
}

// The rows show how the codes are used. 2: the server has no description. 1: the check or the
// installation failed. 4: there is no version to install. 5: a newer version was found; a 1 after
// it means the version was then refused. A description without a usable version gives none of the
// four. Most rows differ in one respect from "newer, good signature".
void TestWebUpdate::outcome_data()
{
    QTest::addColumn<QVariant>("description");  // null: the server has no description file
    QTest::addColumn<int>("server");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QString>("programVersion");
    QTest::addColumn<QString>("failedBefore");   // in ridewatch-update.failed; empty: no file
    QTest::addColumn<int>("installer");
    QTest::addColumn<QList<int>>("codes");        // the outcome statuses 1, 2, 4, 5 in order
    QTest::addColumn<bool>("installs");

    const QByteArray sha = QCryptographicHash::hash(m_package, QCryptographicHash::Sha256);
    const qint64 size = m_package.size();
    const QString v2 = QStringLiteral("1.0.0.2");
    const QString good = describeGood(v2);
    // The values are signed as given, even when they do not fit the package. The signature then
    // verifies, so a refusal has to come from checking the download itself.
    auto newer = [&](const QString& file, qint64 n, const QByteArray& hash) {
        return signedText(m_key, v2, file, n, hash);
    };
    // Signed text changed afterwards, as whoever controls the server could change it.
    auto edited = [&](const QString& from, const QString& to) {
        return QVariant(describeGood(QStringLiteral("1.0.0.0")).replace(from, to));
    };
    const QList<int> refused{5, 1};
    const QString none;

    QTest::newRow("no description file") << QVariant() << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << QList<int>{2} << false;
    QTest::newRow("empty answer") << QVariant(QString()) << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << QList<int>{2} << false;
    QTest::newRow("unreachable port") << QVariant(good) << int(Closed) << true << true << ProgramVersion << none << int(StandIn) << QList<int>{1} << false;
    QTest::newRow("server never answers") << QVariant(good) << int(Silent) << true << true << ProgramVersion << none << int(StandIn) << QList<int>{1} << false;
    QTest::newRow("untrusted certificate") << QVariant(good) << int(Answering) << false << true << ProgramVersion << none << int(StandIn) << QList<int>{1} << false;
    QTest::newRow("same version") << QVariant(describeGood(ProgramVersion)) << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << QList<int>{4} << false;
    QTest::newRow("older version") << QVariant(describeGood(QStringLiteral("0.9.9.9"))) << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << QList<int>{4} << false;
    QTest::newRow("older by number, newer as text") << QVariant(describeGood(QStringLiteral("1.0.0.9"))) << int(Answering) << true << true << QStringLiteral("1.0.0.10") << none << int(StandIn) << QList<int>{4} << false;
    QTest::newRow("no version") << QVariant(QString(good).replace(QStringLiteral("version=1.0.0.2\n"), QString())) << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << QList<int>{} << false;
    // The replacement also changes the version inside the file path. That does not matter, since
    // the run ends at the three-part version before any package is looked for.
    QTest::newRow("malformed version") << QVariant(describeGood(v2).replace(v2, QStringLiteral("1.0.2"))) << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << QList<int>{} << false;
    QTest::newRow("newer, good signature") << QVariant(describeGood(v2)) << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << QList<int>{5} << true;
    QTest::newRow("newer by number, older as text") << QVariant(describeGood(QStringLiteral("1.0.0.10"))) << int(Answering) << true << true << QStringLiteral("1.0.0.9") << none << int(StandIn) << QList<int>{5} << true;
    // The three bytes of the mark are held as three Latin-1 characters; toLatin1() in outcome()
    // turns them back into the same bytes on the wire.
    QTest::newRow("description with byte-order mark") << QVariant(QString::fromLatin1("\xEF\xBB\xBF") + describeGood(v2)) << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << QList<int>{5} << true;
    QTest::newRow("older package announced as newer") << edited(QStringLiteral("version=1.0.0.0"), QStringLiteral("version=1.0.0.2")) << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << refused << false;
    // Each signed value changed alone, so that the change would pass every other check: a
    // signature that left the value out would let the package through.
    const QByteArray otherSha = QCryptographicHash::hash(QByteArray(size, 'o'), QCryptographicHash::Sha256);
    // Signed with the hash of other bytes, then given the real one. File, size and hash now all
    // fit the served package, which leaves the signature as the one thing that can refuse it.
    QTest::newRow("sha256 changed after signing") << QVariant(newer(PackagePath, size, otherSha).toString().replace(QString::fromLatin1(otherSha.toHex()), QString::fromLatin1(sha.toHex()))) << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << refused << false;
    // The copy has the same bytes, so size and hash still fit after the path is swapped.
    QTest::newRow("file changed after signing") << QVariant(QString(good).replace(QStringLiteral("file=") + PackagePath, QStringLiteral("file=") + CopyPackagePath)) << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << refused << false;
    // Not a description at all: no version is taken from it, and the login is offered.
    QTest::newRow("forged version before a genuine description") << QVariant(QString::fromLatin1(Forged) + good) << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << QList<int>{1} << false;
    // The repeated hash is the correct one, so its value cannot be the reason for the refusal; the
    // repetition is. No 5 is expected, because the text is rejected before a version is taken from
    // it.
    QTest::newRow("sha256 again in a second section") << QVariant(good + QStringLiteral("[update]\nSHA256=") + QString::fromLatin1(sha.toHex()) + u'\n') << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << QList<int>{1} << false;
    QTest::newRow("size changed after signing") << QVariant(describeGood(v2).replace(QStringLiteral("size=%1").arg(size), QStringLiteral("size=%1").arg(size + 4))) << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << refused << false;
    QTest::newRow("signed by another key") << signedText(SigningKey::make(), v2, PackagePath, size, sha) << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << refused << false;
    QTest::newRow("no signature") << QVariant(describeGood(v2).section(QStringLiteral("signature="), 0, 0)) << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << refused << false;
    // The signature is good, but the download ends one byte short of the announced size.
    QTest::newRow("announced size larger") << newer(PackagePath, size + 1, sha) << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << refused << false;
    // The first 307200 bytes served are exactly the package, and four more follow. A client that
    // stopped reading at the announced size would find a matching hash, so the surplus itself has
    // to be noticed.
    QTest::newRow("package larger than announced") << newer(LongPackagePath, size, sha) << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << refused << false;
    QTest::newRow("wrong sha256") << newer(PackagePath, size, QCryptographicHash::hash("other", QCryptographicHash::Sha256)) << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << refused << false;
    QTest::newRow("no public key") << QVariant(good) << int(Answering) << true << false << ProgramVersion << none << int(StandIn) << refused << false;
    QTest::newRow("package on another host") << QVariant(QString(good).replace(QStringLiteral("file=/"), QStringLiteral("file=//evil.example/"))) << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << refused << false;
    QTest::newRow("package path with ..") << QVariant(QString(good).replace(QStringLiteral("file=/smartupdate/"), QStringLiteral("file=/smartupdate/../"))) << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << refused << false;
    QTest::newRow("package not on the server") << newer(QStringLiteral("/smartupdate/ridewatch/gone.tar.gz"), size, sha) << int(Answering) << true << true << ProgramVersion << none << int(StandIn) << refused << false;
    QTest::newRow("installer missing") << QVariant(good) << int(Answering) << true << true << ProgramVersion << none << int(Missing) << refused << false;
    // A version recorded as failed counts as nothing new: status 4 and no 5, so the same
    // installation is not tried again at each start.
    QTest::newRow("version that failed before") << QVariant(good) << int(Answering) << true << true << ProgramVersion << v2 << int(StandIn) << QList<int>{4} << false;
    QTest::newRow("newer than the one that failed") << QVariant(describeGood(QStringLiteral("1.0.0.3"))) << int(Answering) << true << true << ProgramVersion << v2 << int(StandIn) << QList<int>{5} << true;
}

// Runs one check and compares what it reported. The comparisons follow DoUpdate() directly, so it
// must have finished, with its outcome reported, by the time it returns. The installer is a
// separate process, so its traces have to be waited for.
void TestWebUpdate::outcome()
{
    QFETCH(QVariant, description);
    QFETCH(int, server);
    QFETCH(bool, trusted);
    QFETCH(bool, withKey);
    QFETCH(QString, programVersion);
    QFETCH(QString, failedBefore);
    QFETCH(int, installer);
    QFETCH(QList<int>, codes);
    QFETCH(bool, installs);

    const QString infPath = QLatin1String(WebUpdate::DescriptionPath);
    // The route of the previous row is still there; without removing it, the row "no description
    // file" would be served an old one.
    m_server.routes.remove(infPath);
    // A null variant means no file at all, while a variant holding an empty string means a file
    // without content. Both rows expect status 2.
    if (!description.isNull())
        m_server.routes.insert(infPath, {200, description.toString().toLatin1()});
    m_server.userAgents.clear();

    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    const QString argsFile = programDir.filePath(QStringLiteral("installer.args"));
    if (installer == StandIn)
        QVERIFY(writeStandInInstaller(programDir.path()));
    if (!failedBefore.isEmpty())
        QVERIFY(FailedUpdate::write(programDir.path(), failedBefore));

    const int port = server == Closed ? m_closedPort
                   : server == Silent ? m_silent.serverPort()
                                      : m_server.serverPort();
    auto update = makeUpdate(programDir.path(), port, trusted, withKey, programVersion);
    // The spies must be attached before DoUpdate(), because the signals are sent while it runs.
    QSignalSpy statuses(update.get(), &WebUpdate::status);
    QSignalSpy progress(update.get(), &WebUpdate::fileProgress);
    QSignalSpy restart(update.get(), &WebUpdate::appRestart);
    QSignalSpy close(update.get(), &WebUpdate::appDoClose);

    update->DoUpdate();

    QCOMPARE(outcomeCodes(statuses), codes);
    // For the closed and the silent server the list stays empty and nothing is compared here.
    for (const QString& agent : std::as_const(m_server.userAgents))
        QCOMPARE(agent, QStringLiteral("TWebUpdate"));
    // value(1) gives 0 when the list has fewer than two entries, so this applies to the rows that
    // expect {5, 1} and is skipped for a lone {1}.
    if (codes.value(1) == 1)
        QVERIFY2(statuses.last().at(0).toString().startsWith(QLatin1String("System error : ")),
                 qPrintable(statuses.last().at(0).toString()));

    if (!installs) {
        QCOMPARE(close.count(), 0);
        QCOMPARE(restart.count(), 0);
        // Nothing unverified stays behind in the program's folder.
        const QStringList left = leftAfterRefusal(programDir.path());
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));
        return;
    }

    QCOMPARE(restart.count(), 1);
    QCOMPARE(close.count(), 1);
    // At least two reports are needed: one at 0 bytes and one at the full size. In between the
    // count may stand still but never fall.
    QVERIFY(progress.count() >= 2);
    qint64 last = -1;
    for (const QList<QVariant>& p : progress) {
        QCOMPARE(p.at(0).toString(), QStringLiteral("ridewatch-1.0.0.2.tar.gz"));
        QCOMPARE(p.at(2).toLongLong(), qint64(m_package.size()));
        QVERIFY(p.at(1).toLongLong() >= last);
        last = p.at(1).toLongLong();
    }
    QCOMPARE(progress.first().at(1).toLongLong(), 0);
    QCOMPARE(last, qint64(m_package.size()));

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(argsFile), 10000);
    QFile argsText(argsFile);
    QVERIFY(argsText.open(QIODevice::ReadOnly));
    const QStringList args = QString::fromUtf8(argsText.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // In order: the process id of the running program, the description file, the package file, the
    // program folder and the program in it.
    QCOMPARE(args.size(), 5);
    QCOMPARE(args[0], QString::number(QCoreApplication::applicationPid()));
    QCOMPARE(QFileInfo(args[1]).absolutePath(), QDir(programDir.path()).absolutePath());
    QCOMPARE(QFileInfo(args[2]).absolutePath(), QDir(programDir.path()).absolutePath());
    QCOMPARE(args[3], QDir(programDir.path()).absolutePath());
    QCOMPARE(args[4], QDir(programDir.path()).absoluteFilePath(QStringLiteral("ridewatch")));
    // The installer checks the package again against the very values acted on, handed over
    // as their canonical text: nothing of the served text beyond them (here its comment).
    const QByteArray handed = ReadFile(args[1]);
    const UpdateDescription served = UpdateDescription::parse(description.toString().toLatin1());
    const UpdateDescription checked = UpdateDescription::parse(handed);
    // The served text starts with a comment line that the canonical text lacks, so equal bytes
    // would mean the server's text was passed on as it came.
    QVERIFY(handed != description.toString().toLatin1());
    QCOMPARE(handed, checked.fileText());
    QVERIFY(checked.signatureVerifies(m_key.publicKey));
    QCOMPARE(checked.signedText(), served.signedText());
    QCOMPARE(checked.signature, served.signature);
    QVERIFY(ReadFile(args[2]) == m_package);
}

// The application refuses the restart after the package has been verified. The update then must
// not ask it to close, and must remove its own files again.
void TestWebUpdate::restartRefusedKeepsProgram()
{
    m_server.routes.insert(QLatin1String(WebUpdate::DescriptionPath),
                           {200, describeGood(QStringLiteral("2.0.0.0")).toLatin1()});
    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    auto update = makeUpdate(programDir.path(), m_server.serverPort(), true, true, ProgramVersion);
    // The folder is empty, and a missing installer would end the update before the restart
    // question. Any existing program serves here, and this one does nothing if it is started.
    update->setInstallerPath(QStringLiteral("/bin/false"));
    // The answer travels back through the pointer, so the slot has to run while the signal is
    // being sent, as it does for a direct connection within one thread.
    connect(update.get(), &WebUpdate::appRestart, this, [](bool* allow) { *allow = false; });
    QSignalSpy close(update.get(), &WebUpdate::appDoClose);

    update->DoUpdate();

    QCOMPARE(close.count(), 0);
    QVERIFY2(FilesIn(programDir.path()).isEmpty(), qPrintable(FilesIn(programDir.path()).join(u' ')));
}

// The first five rows spoil the description, the others the package. Each limit is tried just past
// its edge and exactly on it, with the length declared and not declared.
void TestWebUpdate::boundedAnswer_data()
{
    QTest::addColumn<int>("answer");          // the answer that misbehaves
    QTest::addColumn<QByteArray>("body");     // what it carries
    QTest::addColumn<bool>("declareLength");
    QTest::addColumn<int>("dripMs");          // > 0: one byte every dripMs
    QTest::addColumn<qint64>("maxPackageBytes");
    QTest::addColumn<bool>("fetched");        // the package was asked for
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QString>("why");         // in the last status; empty: handed to the installer

    const QByteArray good = describeGood(QStringLiteral("1.0.0.2")).toLatin1();
    const qint64 max = WebUpdate::MaxDescriptionBytes;
    const qint64 size = m_package.size();
    const qint64 cap = AppConfig().update_max_package_bytes;
    const QList<int> refused{5, 1};
    const QList<int> installs{5};
    const QString tooLarge = QStringLiteral("larger than");
    const QString tooSlow = QStringLiteral("did not arrive within");

    const QString overMax = QStringLiteral("larger than 65536");
    QTest::newRow("description over 64 KiB") << int(DescriptionAnswer) << padded(good, max + 1) << true << 0 << cap << false << QList<int>{1} << overMax;
    // 262144 bytes with no length in the header, so the client has to count what arrives instead
    // of trusting a declared size.
    QTest::newRow("description over 64 KiB, length not declared") << int(DescriptionAnswer) << padded(good, 4 * max) << false << 0 << cap << false << QList<int>{1} << overMax;
    QTest::newRow("description of exactly 64 KiB") << int(DescriptionAnswer) << padded(good, max) << false << 0 << cap << true << installs << QString();
    // A client that kept the first 64 KiB and parsed them would see the forged version alone,
    // since the genuine description lies behind the padding. The expected {1} without a 5 shows
    // that no version is taken from a cut-off text.
    QTest::newRow("forged version, padded, before a genuine description") << int(DescriptionAnswer) << Forged + ';' + QByteArray(max, 'x') + '\n' + good << false << 0 << cap << false << QList<int>{1} << overMax;
    // A byte every 200 ms never leaves a pause as long as the 1000 ms time-out, so the overall
    // deadline has to end it: in 2000 ms about ten bytes arrive.
    QTest::newRow("description trickling in") << int(DescriptionAnswer) << good << true << 200 << cap << false << QList<int>{1} << tooSlow;
    // The cap is 307199 and the announced size 307200. The description alone is enough to refuse,
    // so the package must not even be requested.
    QTest::newRow("announced size over the cap") << int(PackageAnswer) << m_package << true << 0 << size - 1 << false << refused << QStringLiteral("update_max_package_bytes");
    QTest::newRow("announced size at the cap") << int(PackageAnswer) << m_package << true << 0 << size << true << installs << QString();
    QTest::newRow("package growing past its announced size") << int(PackageAnswer) << m_package + QByteArray(64 * 1024, 'x') << false << 0 << cap << true << refused << tooLarge;
    // Cap and announced size are both 307200 here, while 921600 bytes are sent without a declared
    // length.
    QTest::newRow("package growing past the cap") << int(PackageAnswer) << m_package + m_package + m_package << false << 0 << size << true << refused << tooLarge;
    // At five bytes a second the 307200 bytes would take about 17 hours.
    QTest::newRow("package trickling in") << int(PackageAnswer) << m_package << true << 200 << cap << true << refused << tooSlow;
}

void TestWebUpdate::boundedAnswer()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, body);
    QFETCH(bool, declareLength);
    QFETCH(int, dripMs);
    QFETCH(qint64, maxPackageBytes);
    QFETCH(bool, fetched);
    QFETCH(QList<int>, codes);
    QFETCH(QString, why);

    // The package answer is described as the good package, under a path of its own.
    const TlsTestServer::Answer misbehaving{200, body, declareLength, dripMs};
    const QString packagePath = answer == PackageAnswer ? BoundedPackagePath : PackagePath;
    const QString infPath = QLatin1String(WebUpdate::DescriptionPath);
    if (answer == DescriptionAnswer) {
        m_server.routes.insert(infPath, misbehaving);
    } else {
        const QByteArray sha = QCryptographicHash::hash(m_package, QCryptographicHash::Sha256);
        // The description is correct and properly signed, so whatever goes wrong in these rows
        // comes from the transfer of the package.
        const QVariant d = signedText(m_key, QStringLiteral("1.0.0.2"), BoundedPackagePath, m_package.size(), sha);
        m_server.routes.insert(infPath, {200, d.toString().toLatin1()});
        m_server.routes.insert(BoundedPackagePath, misbehaving);
    }
    // Earlier rows have fetched PackagePath already; without clearing, the check on requestedPaths
    // would see their requests.
    m_server.requestedPaths.clear();

    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    QVERIFY(writeStandInInstaller(programDir.path()));
    auto update = makeUpdate(programDir.path(), m_server.serverPort(), true, true, ProgramVersion, maxPackageBytes,
                             ShortDeadlines);
    QSignalSpy statuses(update.get(), &WebUpdate::status);
    QSignalSpy close(update.get(), &WebUpdate::appDoClose);

    update->DoUpdate();

    QCOMPARE(outcomeCodes(statuses), codes);
    // With fetched false this proves that the refusal came before the package was asked for, not
    // after a wasted download.
    QCOMPARE(m_server.requestedPaths.contains(packagePath), fetched);
    if (why.isEmpty()) {
        QCOMPARE(close.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(programDir.filePath(QStringLiteral("installer.args"))), 10000);
        return;
    }
    // Like a broken connection: a system error, nothing handed over, nothing left behind.
    const QString last = statuses.last().at(0).toString();
    // The reason is compared too, so a row cannot pass because the update failed for some other
    // cause, such as a bad signature.
    QVERIFY2(last.startsWith(QLatin1String("System error : ")) && last.contains(why), qPrintable(last));
    QCOMPARE(close.count(), 0);
    const QStringList left = leftAfterRefusal(programDir.path());
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));
}

// Runs with a QCoreApplication, so the test needs no display but still has the event handling that
// Qt's network classes depend on.
QTEST_GUILESS_MAIN(TestWebUpdate)
#include "tst_webupdate.moc"
