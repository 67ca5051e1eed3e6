// The window's side of the position history: the status-bar note while the history cannot
// write (a disk made full for real, a folder that cannot exist), and the export dialog driven
// in-process against a real history file, its CSV and GPX read back.

#include "tests/monitor/MonitorFixture.h"

#include "history/core/HistoryOptions.h"
#include "history/core/HistoryReader.h"
#include "history/core/HistoryRecorder.h"
#include "monitor/past/ExportDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// The moment the dialog's default range ends at: 2026-12-16 14:20 local time.
const QDateTime kNow(QDate(2026, 12, 16), QTime(14, 20));

PositionReport Report(qint64 t, const QString& phone, const QString& name, qint32 x, qint32 y, bool connected = true)
{
    PositionReport r;
    r.t = t;
    r.phone = phone;
    r.name = name;
    r.x = x;
    r.y = y;
    r.lon = x > 0 ? 127.0 + (x - 300000) * 1e-5 : 0;
    r.lat = y > 0 ? 37.0 + (y - 500000) * 1e-5 : 0;
    r.connected = connected;
    return r;
}

HistoryOptions Options()
{
    HistoryOptions o;
    o.flushMs = 20;
    o.retryMs = 100;
    o.minMoveM = 0;
    // Retention measured against the test's own moment, so nothing of it is pruned.
    o.now = [] { return kNow.toMSecsSinceEpoch(); };
    return o;
}

// A history of three members: 김배달 twice within the last two hours (one of them without a
// position), 이배달 once, and 박배달 only three hours ago (outside the default range).
void WriteHistory(const QString& path)
{
    const qint64 now = kNow.toMSecsSinceEpoch();
    HistoryRecorder recorder(path, Options());
    recorder.record(Report(now - 3 * 3600000LL, QStringLiteral("01033333333"), QStringLiteral("박배달"), 310000, 540000));
    recorder.record(Report(now - 3600000LL, QStringLiteral("01011111111"), QStringLiteral("김배달"), 310000, 540000));
    recorder.record(Report(now - 1800000LL, QStringLiteral("01011111111"), QStringLiteral("김배달"), 0, 0, false));
    recorder.record(Report(now - 1200000LL, QStringLiteral("01011111111"), QStringLiteral("김배달"), 310500, 540200));
    recorder.record(Report(now - 600000LL, QStringLiteral("01022222222"), QStringLiteral("이배달, \"둘째\""), 311000, 541000));
}

// The CSV's rows (without the header) as their phone cells; the byte order mark checked.
QStringList CsvPhones(const QByteArray& bytes)
{
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return {QStringLiteral("no byte order mark")};
    QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.isEmpty() || !lines.first().startsWith(QStringLiteral("time,phone,name")))
        return {QStringLiteral("no header")};
    lines.removeFirst();
    QStringList phones;
    for (const QString& line : lines)
        phones.append(line.section(u',', 1, 1));
    return phones;
}

struct Gpx {
    QString name;
    int points = 0;
    bool wellFormed = false;
};

Gpx ReadGpx(const QByteArray& bytes)
{
    Gpx gpx;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name"))
            gpx.name = xml.readElementText();
        else if (xml.name() == QLatin1String("trkpt"))
            ++gpx.points;
    }
    gpx.wellFormed = !xml.hasError();
    return gpx;
}

void Choose(ExportDialog& dialog, const QStringList& phones)
{
    if (phones.isEmpty()) {
        dialog.allMembers->setChecked(true);
        return;
    }
    dialog.chosenMembers->setChecked(true);
    for (int i = 0; i < dialog.memberList->count(); ++i) {
        QListWidgetItem* item = dialog.memberList->item(i);
        item->setCheckState(phones.contains(item->data(Qt::UserRole).toString()) ? Qt::Checked : Qt::Unchecked);
    }
}

QByteArray Contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

}  // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A full disk: the note appears with the recorder's reason and goes when it writes again.
    void statusNoteWhileTheDiskIsFull()
    {
        MonitorFixture f;
        const QString path = f.dir.filePath(QStringLiteral("history.db"));
        HistoryRecorder recorder(path, Options());
        f.view->watchHistory(&recorder, path);
        QVERIFY(f.view->historyNote->isHidden());
        QVERIFY(f.view->past()->내보내기->isEnabled());

        qint64 t = kNow.toMSecsSinceEpoch();
        recorder.record(Report(t, QStringLiteral("01011111111"), QStringLiteral("김배달"), 310000, 540000));
        HistoryReader reader(path);
        QTRY_COMPARE_WITH_TIMEOUT(reader.positions(0, t).size(), 1, 20000);

        QVERIFY(recorder.execOnWriterForTest(QStringLiteral("PRAGMA max_page_count = 1")));
        for (int i = 1; i <= 2000; ++i)
            recorder.record(Report(t + i, QStringLiteral("010%1").arg(i, 8, 10, QLatin1Char('0')),
                                   QStringLiteral("직원%1").arg(i), 310000 + i, 540000));
        QTRY_VERIFY_WITH_TIMEOUT(f.view->historyNote->isVisible(), 20000);
        QVERIFY2(f.view->historyNote->text().startsWith(QStringLiteral("기록 일시중지: ")), qPrintable(f.view->historyNote->text()));
        QVERIFY2(f.view->historyNote->toolTip().contains(QStringLiteral("full")), qPrintable(f.view->historyNote->toolTip()));
        // The window goes on meanwhile: its other panels keep their texts.
        QCOMPARE(f.view->StatusPanel2->text(), QStringLiteral("1588-0000"));

        QVERIFY(recorder.execOnWriterForTest(QStringLiteral("PRAGMA max_page_count = 1073741823")));
        QTRY_VERIFY_WITH_TIMEOUT(f.view->historyNote->isHidden(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(reader.positions(0, t + 5000).size(), 2001, 20000);
    }

    // A history file whose folder cannot exist: the history is off for the session, said so.
    void statusNoteWhenTheHistoryTurnsOff()
    {
        MonitorFixture f;
        QFile blocker(f.dir.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = f.dir.filePath(QStringLiteral("not-a-folder/history.db"));
        HistoryRecorder recorder(path, Options());
        f.view->watchHistory(&recorder, path);
        QTRY_VERIFY_WITH_TIMEOUT(f.view->historyNote->isVisible(), 20000);
        QVERIFY2(f.view->historyNote->text().startsWith(QStringLiteral("기록 꺼짐: ")), qPrintable(f.view->historyNote->text()));
    }

    void defaultsOfTheDialog()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        WriteHistory(path);
        ExportDialog dialog(path, nullptr, kNow);
        QCOMPARE(dialog.toEdit->dateTime(), kNow);
        QCOMPARE(dialog.fromEdit->dateTime(), kNow.addSecs(-7200));
        QCOMPARE(QFileInfo(dialog.fileEdit->text()).fileName(), QStringLiteral("ridewatch-2026-12-16-1420.csv"));
        // The members of the last two hours only.
        QStringList listed;
        for (int i = 0; i < dialog.memberList->count(); ++i)
            listed.append(dialog.memberList->item(i)->text());
        QCOMPARE(listed, QStringList({QStringLiteral("김배달 (01011111111)"), QStringLiteral("이배달, \"둘째\" (01022222222)")}));
        dialog.formatBox->setCurrentIndex(1);
        QCOMPARE(QFileInfo(dialog.fileEdit->text()).fileName(), QStringLiteral("ridewatch-2026-12-16-1420.gpx"));
        for (QWidget* w : dialog.findChildren<QWidget*>())
            if (qobject_cast<QDateTimeEdit*>(w) || qobject_cast<QRadioButton*>(w) || qobject_cast<QListWidget*>(w)
                || qobject_cast<QComboBox*>(w) || qobject_cast<QPushButton*>(w))
                QVERIFY2(!w->objectName().isEmpty(), w->metaObject()->className());
    }

    void exports_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("chosen");  // empty: every member
        QTest::addColumn<QStringList>("phones");  // the CSV's rows; for GPX one entry per point
        QTest::addColumn<QString>("refusal");     // a part of the message when refused

        const QString kim = QStringLiteral("01011111111");
        const QString lee = QStringLiteral("01022222222");
        QTest::newRow("CSV, every member") << "CSV" << QStringList() << QStringList{kim, kim, kim, lee} << "";
        QTest::newRow("CSV, one member") << "CSV" << QStringList{lee} << QStringList{lee} << "";
        QTest::newRow("GPX, one member, points with a position")
            << "GPX" << QStringList{kim} << QStringList{kim, kim} << "";
        QTest::newRow("GPX refused for two members") << "GPX" << QStringList{kim, lee} << QStringList() << "GPX";
        QTest::newRow("GPX refused for every member") << "GPX" << QStringList() << QStringList() << "GPX";
        QTest::newRow("chosen but none ticked") << "CSV" << QStringList{QStringLiteral("nobody")} << QStringList()
                                                << "고르세요";
    }
    void exports()
    {
        QFETCH(QString, format);
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, phones);
        QFETCH(QString, refusal);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        WriteHistory(path);
        ExportDialog dialog(path, nullptr, kNow);
        dialog.show();
        dialog.formatBox->setCurrentText(format);
        Choose(dialog, chosen);
        const QString target = dir.filePath(QStringLiteral("out.") + format.toLower());
        dialog.fileEdit->setText(target);

        if (!refusal.isEmpty()) {
            QVERIFY(!dialog.exportButton->isEnabled());
            QVERIFY2(dialog.message->text().contains(refusal), qPrintable(dialog.message->text()));
            dialog.startExport();
            QVERIFY(!dialog.running());
            QVERIFY(!QFile::exists(target));
            return;
        }
        QVERIFY(dialog.exportButton->isEnabled());
        QSignalSpy finished(&dialog, &ExportDialog::exportFinished);
        QTest::mouseClick(dialog.exportButton, Qt::LeftButton);
        QVERIFY(finished.wait(30000) || finished.size() == 1);
        QCOMPARE(finished.first().at(0).toBool(), true);
        QCOMPARE(finished.first().at(1).toLongLong(), qint64(phones.size()));
        QVERIFY2(dialog.message->text().contains(QStringLiteral("%1행").arg(phones.size())), qPrintable(dialog.message->text()));
        const QByteArray bytes = Contents(target);
        if (format == QLatin1String("CSV")) {
            QCOMPARE(CsvPhones(bytes), phones);
        } else {
            const Gpx gpx = ReadGpx(bytes);
            QVERIFY(gpx.wellFormed);
            QCOMPARE(gpx.name, QStringLiteral("김배달"));
            QCOMPARE(gpx.points, phones.size());
        }
    }

    // A failed export leaves the target as it was and says why.
    void failedExportLeavesTheFile_data()
    {
        QTest::addColumn<bool>("historyThere");
        QTest::addColumn<QString>("targetName");
        QTest::newRow("no history file") << false << "old.csv";
        QTest::newRow("folder of the target missing") << true << "missing/out.csv";
    }
    void failedExportLeavesTheFile()
    {
        QFETCH(bool, historyThere);
        QFETCH(QString, targetName);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        if (historyThere)
            WriteHistory(path);
        const QString target = dir.filePath(targetName);
        QFile old(target);
        if (old.open(QIODevice::WriteOnly))
            old.write("before\n");
        old.close();
        const QByteArray before = Contents(target);

        ExportDialog dialog(path, nullptr, kNow);
        dialog.fileEdit->setText(target);
        QSignalSpy finished(&dialog, &ExportDialog::exportFinished);
        dialog.startExport();
        QVERIFY(finished.wait(30000) || finished.size() == 1);
        QCOMPARE(finished.first().at(0).toBool(), false);
        QVERIFY2(dialog.message->text().startsWith(QStringLiteral("내보내지 못했습니다")), qPrintable(dialog.message->text()));
        QCOMPARE(Contents(target), before);
        QCOMPARE(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("out")),
                 QStringList());
    }
};

QTEST_MAIN(TestHistoryWindow)
#include "tst_history_window.moc"
