// A monitor killed with SIGKILL at any moment leaves a sound history file holding every
// report up to its last commit: a child process records a stream and is killed inside a
// batch, right after a commit, between commits and inside a pruning transaction.

#include "tests/history/HistoryTestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using HistoryTest::Scalar;

namespace {

QString ChildPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/history_test_child");
}

}  // namespace

class TestHistoryKill : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedAnywhere_data()
    {
        QTest::addColumn<QStringList>("mode");     // the child's arguments after the file
        QTest::addColumn<QString>("killOn");       // the line that triggers the kill
        QTest::addColumn<int>("afterMs");          // then wait this long before the kill
        QTest::addColumn<bool>("stalled");         // the child stops for good at killOn

        QTest::newRow("inside a batch") << QStringList{QStringLiteral("batch"), QStringLiteral("4")} << "mid 4" << 0
                                        << true;
        QTest::newRow("right after a commit") << QStringList{} << "commit" << 0 << false;
        QTest::newRow("between commits") << QStringList{} << "commit" << 25 << false;
        QTest::newRow("inside pruning") << QStringList{QStringLiteral("prune"), QStringLiteral("3")} << "prune 3" << 0
                                        << true;
    }
    void killedAnywhere()
    {
        QFETCH(QStringList, mode);
        QFETCH(QString, killOn);
        QFETCH(int, afterMs);
        QFETCH(bool, stalled);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        qint64 start = -1;
        qint64 lastCommit = -1;
        int commits = 0;
        bool triggered = false;
        QByteArray pending;
        connect(&child, &QProcess::readyReadStandardOutput, this, [&] {
            pending += child.readAllStandardOutput();
            for (qsizetype end = pending.indexOf('\n'); end >= 0 && !triggered; end = pending.indexOf('\n')) {
                const QString line = QString::fromLatin1(pending.left(end));
                pending.remove(0, end + 1);
                if (line.startsWith(QLatin1String("start ")))
                    start = line.mid(6).toLongLong();
                if (line.startsWith(QLatin1String("commit "))) {
                    lastCommit = line.mid(7).toLongLong();
                    ++commits;
                }
                // A few commits first, so that there is something to lose.
                if (line.startsWith(killOn) && (stalled || commits >= 5)) {
                    triggered = true;
                    if (afterMs > 0)
                        QThread::msleep(afterMs);
                    child.kill();
                }
            }
        });
        child.start(ChildPath(), QStringList{QStringLiteral("stream"), path} + mode);
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(triggered, 120000);
        QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, 30000);
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY(start > 0);
        // Pruning runs before the first batch: the child may die there before any commit.
        if (lastCommit < 0)
            lastCommit = start - 1;

        QCOMPARE(HistoryTest::IntegrityCheck(path), QStringLiteral("ok"));
        // Every report up to the last commit the child told of is there, each once.
        const qint64 committedRows =
            Scalar(path, QStringLiteral("SELECT count(*) FROM positions WHERE t BETWEEN %1 AND %2").arg(start).arg(lastCommit));
        QCOMPARE(committedRows, lastCommit - start + 1);
        if (stalled && mode.first() == QLatin1String("batch")) {
            // The batch it died in left nothing behind.
            QCOMPARE(Scalar(path, QStringLiteral("SELECT count(*) FROM positions WHERE t > %1").arg(lastCommit)), 0);
        }
        if (stalled && mode.first() == QLatin1String("prune")) {
            // Two pruning transactions of 2,000 rows went through; the third went back whole.
            QCOMPARE(Scalar(path, QStringLiteral("SELECT count(*) FROM positions WHERE t < %1").arg(start)),
                     30000 - 2 * 2000);
        }
    }
};

QTEST_GUILESS_MAIN(TestHistoryKill)
#include "tst_history_kill.moc"
