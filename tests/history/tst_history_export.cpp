// Export files read back: the CSV with its byte order mark, RFC 4180 quoting, Korean names
// and the guard against spreadsheet formulas; the GPX by an independent reader, gpsbabel,
// which must take it without a warning and give back the same points.

#include "history/core/HistoryExport.h"
#include "tests/history/HistoryTestSupport.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using HistoryTest::Report;

namespace {

// Runs WriteCsv and WriteGpx on reports built in memory and checks what another reader makes of
// their output. The CSV goes into a QBuffer and back through ParseCsv, once for each name in
// csvCells_data. The GPX goes to a temporary file that gpsbabel converts twice: to CSV, to compare
// the points, then to GPX again, to compare the track name. Report times are counted in
// milliseconds from kT0, so the expected times are worked out from the same numbers.
constexpr qint64 kT0 = 1714540800000;  // 2024-05-01 05:20:00 UTC

// Cuts CSV text into rows of cells by RFC 4180 (quoted cells may hold commas, quotes, breaks).
QList<QStringList> ParseCsv(const QString& text)
{
    // A row is stored only when its CRLF is met, so text after the last CRLF is lost and a file
    // with bare line feeds gives no rows at all. The row count in csvCells therefore also proves
    // that the header and the data row each end in CRLF.
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Inside quotes a doubled quote stands for one: the first is kept and the second
            // skipped. This check must come before the one for a closing quote, or the first of
            // the pair would end the quoted part.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                cell += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row.append(cell);
            cell.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            // Reached only outside quotes, so the CRLF in the "line break" name stays in its cell
            // and starts no new row.
            row.append(cell);
            rows.append(row);
            row.clear();
            cell.clear();
            ++i;
        } else {
            cell += c;
        }
    }
    return rows;
}

}  // namespace

class TestHistoryExport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void csvCells_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cell");  // as read back by an RFC 4180 reader
        QTest::newRow("Korean") << "김철수" << "김철수";
        QTest::newRow("comma") << "Kim, Chulsoo" << "Kim, Chulsoo";
        QTest::newRow("quotes") << "say \"hi\"" << "say \"hi\"";
        QTest::newRow("line break") << "two\r\nlines" << "two\r\nlines";
        // The guard's apostrophe is part of the cell when read back. It is expected before a
        // leading =, +, - or @, while the a=b row below gets none.
        QTest::newRow("formula") << "=HYPERLINK(\"http://x\",\"y\")" << "'=HYPERLINK(\"http://x\",\"y\")";
        QTest::newRow("plus") << "+821012345678" << "'+821012345678";
        QTest::newRow("minus") << "-2+3" << "'-2+3";
        QTest::newRow("at") << "@SUM(A1)" << "'@SUM(A1)";
        QTest::newRow("inside is fine") << "a=b" << "a=b";
        QTest::newRow("empty") << "" << "";
    }
    void csvCells()
    {
        QFETCH(QString, name);
        QFETCH(QString, cell);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        PositionReport r = Report(kT0, QStringLiteral("01012345678"), 314885, 548917, false, name);
        r.lon = -0.12345675;  // numbers that start with a minus are numbers, not formulas
        // Set by hand, so that the digits expected below do not depend on Report. Both come back
        // with seven decimals: 37.5385281732 as 37.5385282.
        r.lat = 37.5385281732;
        QVERIFY(WriteCsv(buffer, {r}));

        // Checked on the raw bytes, then cut off, so that ParseCsv starts at the header's first
        // cell.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QList<QStringList> rows = ParseCsv(QString::fromUtf8(bytes.mid(3)));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0), (QStringList{QStringLiteral("time"), QStringLiteral("phone"), QStringLiteral("name"),
                                          QStringLiteral("katec_x"), QStringLiteral("katec_y"),
                                          QStringLiteral("longitude"), QStringLiteral("latitude"),
                                          QStringLiteral("connected")}));
        // The time column holds local time. Working it out here in the machine's own zone lets the
        // test pass in whichever zone it runs.
        const QString localTime = QDateTime::fromMSecsSinceEpoch(kT0).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QCOMPARE(rows.at(1), (QStringList{localTime, QStringLiteral("01012345678"), cell, QStringLiteral("314885"),
                                          QStringLiteral("548917"), QStringLiteral("-0.1234568"),
                                          QStringLiteral("37.5385282"), QStringLiteral("0")}));
    }

    void gpxReadByGpsbabel()
    {
        const QString gpsbabel = QStandardPaths::findExecutable(QStringLiteral("gpsbabel"));
        if (gpsbabel.isEmpty())
            QSKIP("gpsbabel is not installed (scripts/install-deps.sh installs it)");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("track.gpx"));
        QList<PositionReport> rows;
        // Steps of 2.5 s put every second point on a half second: i = 1 falls at 05:20:02.5 UTC.
        for (int i = 0; i < 50; ++i)
            rows.append(Report(kT0 + i * 2500, QStringLiteral("01012345678"), 300000 + i * 17, 500000 + i * 11));
        // It comes last, so the 50 rows before it match gpsbabel's lines by index.
        rows.append(Report(kT0 + 200000, QStringLiteral("01012345678"), 0, 0));  // no position: not a point
        const QString member = QStringLiteral("김 & \"철수\" <1>");
        {
            // The block closes the file, which writes out its buffer, before gpsbabel opens it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(WriteGpx(file, member, rows));
        }

        QProcess babel;
        // Here -t asks for tracks, utc=0 for times in UTC, and "-F -" for output on standard
        // output.
        babel.start(gpsbabel, {QStringLiteral("-t"), QStringLiteral("-i"), QStringLiteral("gpx"), QStringLiteral("-f"),
                               path, QStringLiteral("-o"), QStringLiteral("unicsv,utc=0"), QStringLiteral("-F"),
                               QStringLiteral("-")});
        QVERIFY(babel.waitForFinished(60000));
        QCOMPARE(babel.exitCode(), 0);
        QCOMPARE(babel.readAllStandardError(), QByteArray());
        const QStringList lines = QString::fromUtf8(babel.readAllStandardOutput()).remove(QLatin1Char('\r')).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), QStringLiteral("No,Latitude,Longitude,Date,Time"));
        // The header and 50 points; a 51st point would mean the report without a position was
        // exported.
        QCOMPARE(lines.size(), 1 + 50);
        for (int i = 0; i < 50; ++i) {
            const QStringList cells = lines.at(1 + i).split(QLatin1Char(','));
            const PositionReport& r = rows.at(i);
            // The CSV from gpsbabel has six decimals, so the report's degrees are rounded to six
            // before the comparison.
            QCOMPARE(cells.at(1).toDouble(), std::round(r.lat * 1e6) / 1e6);
            QCOMPARE(cells.at(2).toDouble(), std::round(r.lon * 1e6) / 1e6);
            const QDateTime utc = QDateTime::fromMSecsSinceEpoch(r.t, QTimeZone::utc());
            QCOMPARE(cells.at(3), utc.toString(QStringLiteral("yyyy/MM/dd")));
            // Only the start is compared, because a fraction may follow the seconds: for i = 1 the
            // text must begin with 05:20:02.
            QVERIFY2(cells.at(4).startsWith(utc.toString(QStringLiteral("HH:mm:ss"))), qPrintable(cells.at(4)));
        }

        // The track's name comes through escaped and whole.
        babel.start(gpsbabel, {QStringLiteral("-t"), QStringLiteral("-i"), QStringLiteral("gpx"), QStringLiteral("-f"),
                               path, QStringLiteral("-o"), QStringLiteral("gpx"), QStringLiteral("-F"), QStringLiteral("-")});
        QVERIFY(babel.waitForFinished(60000));
        QCOMPARE(babel.readAllStandardError(), QByteArray());
        QXmlStreamReader xml(babel.readAllStandardOutput());
        QString trackName;
        bool inTrack = false;
        // Takes the first name found after a trk element begins, so a name earlier in the file is
        // passed over. Broken XML also ends the loop, and the null trackName then fails the
        // comparison.
        while (!xml.atEnd() && trackName.isNull()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("trk"))
                inTrack = true;
            else if (inTrack && xml.isStartElement() && xml.name() == QLatin1String("name"))
                trackName = xml.readElementText();
        }
        QCOMPARE(trackName, member);
    }
};

QTEST_GUILESS_MAIN(TestHistoryExport)
#include "tst_history_export.moc"
