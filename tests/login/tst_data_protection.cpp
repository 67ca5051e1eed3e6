// Sealing the remembered password under the per-user key file: round trips, values that
// must not open, and the key file's own protection.

#include "platform/DataProtection.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// With the secret store off, the key depends on the directory alone: two instances on one
// directory share a key, and another directory stands for another key.
DataProtection::Options fileOnly(const QString& dir)
{
    DataProtection::Options o;
    o.keyDir = dir;
    o.useSecretStore = false;
    return o;
}
// Run inside a private session bus with an unlocked gnome-keyring: the key must live in
// the secret store (no key file appears) and a second instance must open the value.
int secretStoreChild()
{
    QTemporaryDir dir;
    DataProtection::Options o;
    o.keyDir = dir.path() + "/keys";
    o.useSecretStore = true;
    o.secretStoreTimeoutMs = 5000;
    // Sealing and opening each use a temporary instance, so the key cannot be carried over in
    // memory and has to come back from the store.
    const QString sealed = DataProtection(o).protect(QStringLiteral("비밀 pw"));
    if (sealed.isEmpty()) {
        std::fputs("nothing sealed\n", stderr);
        return 1;
    }
    if (QFile::exists(o.keyDir + "/key")) {
        std::fputs("key file written: the secret store was not used\n", stderr);
        return 2;
    }
    const auto opened = DataProtection(o).unprotect(sealed);
    if (!opened || *opened != QStringLiteral("비밀 pw")) {
        std::fputs("sealed value did not open\n", stderr);
        return 3;
    }
    // The same directory with the store off has no key to offer. If the value opened here, it
    // would not depend on the key in the store.
    o.useSecretStore = false;
    if (DataProtection(o).unprotect(sealed)) {
        std::fputs("opened without the secret store's key\n", stderr);
        return 4;
    }
    return 0;
}

} // namespace

class TestDataProtection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("ascii") << "secret12";
        QTest::newRow("korean") << QStringLiteral("비밀번호 123");
        QTest::newRow("symbols") << "a=b&c%d;e,\"f\"\\";
        QTest::newRow("empty") << "";
    }
    void roundTrip()
    {
        QFETCH(QString, password);
        QTemporaryDir dir;
        DataProtection protection(fileOnly(dir.path() + "/ridewatch"));
        const QString sealed = protection.protect(password);
        QVERIFY(!sealed.isEmpty());
        QVERIFY(!password.isEmpty() ? !sealed.contains(password) : true);
        // A fresh nonce each time: the same password never seals to the same text.
        QVERIFY(protection.protect(password) != sealed);

        // A second instance on the same directory plays a later run of the program: it has only
        // the key file to open the value with.
        DataProtection later(fileOnly(dir.path() + "/ridewatch"));
        const auto opened = later.unprotect(sealed);
        QVERIFY(opened.has_value());
        QCOMPARE(*opened, password);
    }

    void keyFileIsPrivate()
    {
        QTemporaryDir dir;
        DataProtection protection(fileOnly(dir.path() + "/ridewatch"));
        QVERIFY(!protection.protect("pw").isEmpty());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(protection.keyFilePath()).constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(qint64(st.st_size), qint64(32));
        QCOMPARE(::stat(QFile::encodeName(dir.path() + "/ridewatch").constData(), &st), 0);
        // Only the group and other bits are checked, which must all be clear; the owner's bits are
        // left open.
        QCOMPARE(int(st.st_mode & 077), 0);
    }

    void doesNotOpen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("other key") << "other key";
        QTest::newRow("tampered") << "tampered";
        QTest::newRow("bad base64") << "bad base64";
        QTest::newRow("too short") << "too short";
        QTest::newRow("no key file") << "no key file";
    }
    void doesNotOpen()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        DataProtection protection(fileOnly(dir.path() + "/a"));
        QString sealed = protection.protect("secret12");
        QVERIFY(!sealed.isEmpty());
        QString reader = dir.path() + "/a";
        if (how == "other key") {
            reader = dir.path() + "/b";
            // Sealing something here gives the second directory a key of its own, so the refusal
            // comes from a wrong key. The missing key has its own case below.
            QVERIFY(!DataProtection(fileOnly(reader)).protect("x").isEmpty());
        } else if (how == "tampered") {
            QByteArray raw = QByteArray::fromBase64(sealed.toLatin1());
            // Flips the lowest bit of the last byte, so 0x41 would become 0x40. The result is
            // encoded again as valid base64, so only a check of the content can refuse it.
            raw[raw.size() - 1] = char(raw[raw.size() - 1] ^ 0x01);
            sealed = QString::fromLatin1(raw.toBase64());
        } else if (how == "bad base64") {
            // The sealed bytes are all still there around the stray character. A decoder that
            // skips unknown characters, as fromBase64 does by default, would recover them, so
            // opening has to decode strictly.
            sealed.insert(4, QLatin1Char('!'));
        } else if (how == "too short") {
            sealed = QString::fromLatin1(QByteArray(20, 'x').toBase64());
        } else if (how == "no key file") {
            reader = dir.path() + "/none";
        }
        QVERIFY(!DataProtection(fileOnly(reader)).unprotect(sealed).has_value());
        // Opening never makes a key.
        QVERIFY(how != "no key file" || !QFile::exists(reader + "/key"));
    }

    void refusesUnsafeKeyFile_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("symlink");
        // Each row breaks one rule and keeps the others: mode 0600, 32 bytes, a regular file. A
        // row that fails therefore names the check that is gone.
        QTest::newRow("group readable") << 0640 << 32 << false;
        QTest::newRow("other readable") << 0604 << 32 << false;
        QTest::newRow("short") << 0600 << 16 << false;
        QTest::newRow("long") << 0600 << 33 << false;
        QTest::newRow("symlink") << 0600 << 32 << true;
    }
    void refusesUnsafeKeyFile()
    {
        QFETCH(int, mode);
        QFETCH(int, size);
        QFETCH(bool, symlink);
        QTemporaryDir dir;
        const QString keyDir = dir.path() + "/k";
        QString sealed = DataProtection(fileOnly(keyDir)).protect("secret12");
        QVERIFY(!sealed.isEmpty());
        const QString keyPath = keyDir + "/key";
        QFile key(keyPath);
        QVERIFY(key.open(QIODevice::ReadOnly));
        QByteArray bytes = key.readAll();
        key.close();
        // Size 32 leaves the real key as it is, so the mode and symlink rows would open the value
        // if their check were missing. Size 16 cuts the key short, and 33 adds one byte after the
        // whole key, which catches a reader that takes just the first 32.
        bytes.resize(size, 'z');
        QVERIFY(QFile::remove(keyPath));
        const QString target = symlink ? dir.path() + "/elsewhere" : keyPath;
        QFile out(target);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        // The mode of a newly created file depends on the umask, so it is set outright. For the
        // symlink row this is the target's mode, leaving the link itself as the only thing to
        // refuse.
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(mode)), 0);
        if (symlink)
            QVERIFY(QFile::link(target, keyPath));

        DataProtection protection(fileOnly(keyDir));
        QVERIFY(!protection.unprotect(sealed).has_value());
        // Nor is a refused key file replaced or used for sealing.
        QVERIFY(protection.protect("again").isEmpty());
    }

    void secretStore()
    {
        const QString dbus = QStandardPaths::findExecutable("dbus-run-session");
        const QString keyring = QStandardPaths::findExecutable("gnome-keyring-daemon");
        if (dbus.isEmpty() || keyring.isEmpty())
            QSKIP("needs dbus-run-session and gnome-keyring-daemon");
        QTemporaryDir home;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This variable makes main run secretStoreChild instead of the tests. The directories
        // below point into the temporary home, to keep the user's own keyring out of the test.
        env.insert("RIDEWATCH_SECRET_STORE_CHILD", "1");
        env.insert("HOME", home.path());
        env.insert("XDG_RUNTIME_DIR", home.path());
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The two arguments after the script become $0, this test program, and $1, the keyring
        // daemon. The daemon reads the unlocking password from its input and must be up before the
        // child asks for the store. exec puts the test program in the shell's place, so its exit
        // code is the one passed on.
        child.start(dbus, {"--", "sh", "-c",
                           "printf test | \"$1\" --unlock --components=secrets >/dev/null 2>&1; exec \"$0\"",
                           QCoreApplication::applicationFilePath(), keyring});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        // The channels are merged, so what the child printed about the failing step becomes the
        // failure message.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    }
};

int main(int argc, char** argv)
{
    // The program has two roles, so main is written by hand. The variable has to be looked at
    // before qExec: a child that ran the tests would reach secretStore again and start another
    // child.
    if (qEnvironmentVariable("RIDEWATCH_SECRET_STORE_CHILD") == QStringLiteral("1")) {
        QCoreApplication app(argc, argv);
        return secretStoreChild();
    }
    QCoreApplication app(argc, argv);
    TestDataProtection test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_data_protection.moc"
