// "인쇄" of the report window, printed to a PDF printer (no dialog) and read back by an
// independent reader, poppler's pdftotext: the shown report's pages, the same as its PDF,
// with the members in the order the table is sorted; a printer that cannot be written is
// said in the window's line; the button is on only while a report is shown.

#include "monitor/report/ReportWindow.h"
#include "report/ReportPdf.h"
#include "report/ReportTexts.h"

#include <QDateEdit>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

namespace {

const QDate kDay(2026, 12, 16);
const QDate kBrokenDay(2026, 12, 15);

qint64 At(int hour, int minute)
{
    return QDateTime(kDay, QTime(hour, minute)).toMSecsSinceEpoch();
}

// Three members whose names sort otherwise than their rounds, each with a round or two.
Report ThreeMembers(const ReportRange& range)
{
    Report report;
    report.range = range;
    report.storeName = QStringLiteral("본점");
    const struct {
        const char* name;
        const char* phone;
        int rounds;
    } members[] = {{"가나다", "01010000001", 2}, {"라마바", "01010000002", 9}, {"사아자", "01010000003", 5}};
    for (const auto& m : members) {
        MemberSummary s;
        s.name = QString::fromUtf8(m.name);
        s.phone = QString::fromLatin1(m.phone);
        s.rounds = m.rounds;
        s.roundMs = qint64(m.rounds) * 20 * 60'000;
        s.distanceM = m.rounds * 3100.0;
        s.first = At(10, 0);
        s.last = At(21, 0);
        report.members.append(s);
        for (int r = 0; r < m.rounds; ++r) {
            DeliveryRound round;
            round.left = At(11, 0) + r * 3'600'000LL;
            round.back = round.left + 20 * 60'000;
            round.finished = true;
            round.distanceM = 3100;
            report.rounds.append({s.phone, s.name, range.first, round});
        }
        report.totals.rounds += s.rounds;
        report.totals.distanceM += s.distanceM;
    }
    return report;
}

ReportSource Source()
{
    return [](const ReportRange& range, const ReportBuilder::Progress&) -> std::optional<Report> {
        if (range.first == kBrokenDay)
            throw std::runtime_error("기록 파일을 열 수 없습니다");
        return ThreeMembers(range);
    };
}

QString Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60'000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString PdfText(const QString& file)
{
    return Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                             file, QStringLiteral("-")});
}

int PdfPages(const QString& file)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(Run(QStringLiteral("pdfinfo"), {file}));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

struct Window {
    ReportWindow window{Source(), TrackRules(), {}, nullptr, [] { return At(23, 30); }};

    // Shown, with the day's report built.
    bool open()
    {
        window.show();
        return QTest::qWaitFor([this] { return window.report() != nullptr; }, 10'000);
    }
};

} // namespace

class TestReportPrint : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void printsTheShownReportAsItsPdf()
    {
        Window w;
        QVERIFY(w.open());
        QCOMPARE(w.window.report()->range.first, kDay);
        // Sorted by rounds, most first, as the operator would.
        w.window.직원표->sortByColumn(int(MemberColumn::Rounds), Qt::DescendingOrder);

        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString printed = m_dir.filePath(QStringLiteral("printed.pdf"));
        printer.setOutputFileName(printed);
        QVERIFY(w.window.print(printer));
        QVERIFY(w.window.알림->text().contains(QStringLiteral("인쇄를 보냈습니다")));

        const QString text = PdfText(printed);
        QVERIFY2(text.contains(ReportTitle(QStringLiteral("본점"))), qPrintable(text));
        QVERIFY(text.contains(RangeText(w.window.report()->range)));
        // The members' table in the table's order: 라마바 (9), 사아자 (5), 가나다 (2); the rounds after it.
        const QString members = text.left(text.indexOf(QStringLiteral("배달 기록")));
        const qsizetype first = members.indexOf(QStringLiteral("라마바"));
        const qsizetype second = members.indexOf(QStringLiteral("사아자"));
        const qsizetype third = members.indexOf(QStringLiteral("가나다"));
        QVERIFY2(first >= 0 && first < second && second < third, qPrintable(members));
        QVERIFY(text.contains(QStringLiteral("배달 기록")));

        // The same drawing as the PDF of that order: as many pages, the same lines.
        Report sorted = *w.window.report();
        std::swap(sorted.members[0], sorted.members[1]);
        std::swap(sorted.members[1], sorted.members[2]);
        const QString written = m_dir.filePath(QStringLiteral("written.pdf"));
        QVERIFY(WriteReportPdf(sorted, written, nullptr));
        QCOMPARE(PdfPages(printed), PdfPages(written));
        QCOMPARE(text.simplified(), PdfText(written).simplified());
    }

    void aPrinterThatCannotBeWrittenIsSaid()
    {
        Window w;
        QVERIFY(w.open());
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_dir.filePath(QStringLiteral("no such folder/printed.pdf")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
        QVERIFY(!w.window.print(printer));
        QVERIFY2(w.window.알림->text().contains(QStringLiteral("인쇄하지 못했습니다")), qPrintable(w.window.알림->text()));
        QVERIFY(w.window.알림->text().contains(QStringLiteral("no such folder")));
        QVERIFY(w.window.알림->isVisibleTo(&w.window));
    }

    void theButtonIsOnWhileAReportIsShown()
    {
        Window w;
        QVERIFY(!w.window.인쇄->isEnabled());
        QVERIFY(w.open());
        QVERIFY(w.window.인쇄->isEnabled());
        // A day that cannot be built shows no report: nothing to print.
        w.window.날짜->setDate(kBrokenDay);
        QVERIFY(QTest::qWaitFor([&] { return w.window.report() == nullptr; }, 10'000));
        QVERIFY(!w.window.인쇄->isEnabled());
        QPrinter printer;
        QVERIFY(!w.window.print(printer));
        w.window.날짜->setDate(kDay);
        QVERIFY(QTest::qWaitFor([&] { return w.window.인쇄->isEnabled(); }, 10'000));
    }
};

QTEST_MAIN(TestReportPrint)
#include "tst_report_print.moc"
