// The report's CSV and JSON read back: the byte order mark, the header rows and the blank line
// between the tables, the formula guard on a name a spreadsheet would run, every JSON key the
// other programs read, times with their offset, and only finite, non-negative numbers.

#include "report/ReportCsv.h"
#include "report/ReportJson.h"
#include "tests/report/ReportTestSupport.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace ReportTest;

namespace {

// Two members, one whose name starts like a formula; a finished round with two stops and one
// the member never came back from; a figure gone wrong (not a number) and one below zero.
Report MadeUp()
{
    // The slots below compare exact text and indexes against these values, so a changed figure or
    // a changed order of members or rounds has to be followed in the expectations.
    Report r;
    r.range = {QDate(2024, 5, 1), QDate(2024, 5, 1), {}};
    r.storeName = QStringLiteral("행복치킨");
    MemberSummary kim;
    kim.phone = QStringLiteral("01011111111");
    kim.name = QStringLiteral("김, \"철수\"");
    kim.rounds = 1;
    // Matches the finished round below, 10:01 to 10:25, and comes out as 1440 seconds.
    kim.roundMs = 24 * kMin;
    // The fraction is there to test rounding: 7781.4 m must be written as 7781.
    kim.distanceM = 7781.4;
    kim.roundDistanceM = 3300;
    kim.movingMs = 13 * kMin;
    kim.standingMs = 2 * kMin;
    kim.atStoreMs = 4 * kMin;
    kim.quietMs = 0;
    kim.first = At(2024, 5, 1, 10, 0);
    kim.last = At(2024, 5, 1, 10, 40, 12);
    // Just under a round figure, so one decimal place has to give 80.0 and cutting off the digits
    // would show as 79.9.
    kim.topKmh = 79.96;
    kim.overspeeds = 1;
    MemberSummary odd;
    odd.phone = QStringLiteral("01022222222");
    // The CSV must put an apostrophe before the equals sign, while the JSON must carry the name
    // unchanged.
    odd.name = QStringLiteral("=SUM(A1:A9)");
    odd.distanceM = std::numeric_limits<double>::quiet_NaN();
    odd.topKmh = -1;
    odd.first = At(2024, 5, 1, 11, 0);
    odd.last = At(2024, 5, 1, 11, 5);
    r.members = {kim, odd};
    // The totals start as a copy of the one member with usable figures. Clearing phone and name
    // afterwards leaves the copy already in members untouched, and the CSV then shows its own
    // label in the name column.
    r.totals = kim;
    r.totals.phone.clear();
    r.totals.name.clear();
    DeliveryRound done;
    done.left = At(2024, 5, 1, 10, 1);
    done.back = At(2024, 5, 1, 10, 25);
    done.finished = true;
    done.distanceM = 3300;
    done.topKmh = 36.2;
    done.farthestM = 1580;
    done.offlineMs = 90 * kS;  // off-line on the way for a minute and a half, back in time
    done.stops = {{At(2024, 5, 1, 10, 5), 60 * kS, 316500, 549000}, {At(2024, 5, 1, 10, 9), 45 * kS, 316500, 549500}};
    DeliveryRound cut;
    // finished is left at its default here. For such a round back holds the last report, not a
    // return, so the writers must put 11:05 under last_report, leave back empty and count 4
    // minutes, 240 seconds.
    cut.left = At(2024, 5, 1, 11, 1);
    cut.back = At(2024, 5, 1, 11, 5);
    r.rounds = {{kim.phone, kim.name, r.range.first, done}, {odd.phone, odd.name, r.range.first, cut}};
    r.days = {{kim.phone, {{r.range.first, 1, 7781.4}}}, {odd.phone, {{r.range.first, 0, 0}}}};
    return r;
}

// Splits a CSV into its rows. Only a full CR LF separates rows, and because the file ends with
// one, the list has an empty last entry that the row counts below include.
QStringList Lines(const QByteArray& csv)
{
    // Drops the three bytes of the byte order mark without looking at them; otherwise they would
    // stick to the first header name.
    return QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
}

// Every number anywhere in value.
void Numbers(const QJsonValue& value, QList<double>& out)
{
    // Descends through arrays and objects to whatever depth they nest. Strings, booleans and nulls
    // match no branch and add nothing, so a figure written as null is not collected.
    if (value.isDouble())
        out << value.toDouble();
    else if (value.isArray())
        for (const QJsonValue& v : value.toArray())
            Numbers(v, out);
    else if (value.isObject())
        for (const QJsonValue& v : value.toObject())
            Numbers(v, out);
}

}  // namespace

// Qt Test runs the private slots one after another. Each slot builds its own report and buffers,
// so none depends on what another left behind.
class TestReportWriters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void csv()
    {
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(WriteReportCsv(buffer, MadeUp()));
        const QByteArray bytes = buffer.data();
        // Checked before Lines() is called, since that cuts off three bytes whatever they are.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = Lines(bytes);
        QCOMPARE(lines.at(0), QStringLiteral("phone,name,rounds,round_s,distance_m,moving_s,standing_s,at_store_s,"
                                             "quiet_s,top_kmh,overspeeds,first,last,round_m,split_rounds,out_s,door_s,"
                                             "back_s,slowest_out_s,slowest_door_s,slowest_back_s,prev_rounds,prev_round_s,"
                                             "prev_round_m,prev_distance_m,prev_moving_s,prev_overspeeds,prev_out_s,"
                                             "prev_door_s,prev_back_s"));
        // No round split, no period before: the parts nought, the comparison empty.
        const QString noParts = QStringLiteral(",0,0,0,0,0,0,0,,,,,,,,,");
        // The name holds a comma and quotes, so the field is quoted and each inner quote doubled.
        // Durations turn from milliseconds into whole seconds, 13 minutes into 780, and the speed
        // keeps one decimal, 79.96 giving 80.0. The tail is seven zeros for the split and nine
        // empty fields for the comparison.
        QCOMPARE(lines.at(1), QStringLiteral("01011111111,\"김, \"\"철수\"\"\",1,1440,7781,780,120,240,0,80.0,1,"
                                             "2024-05-01 10:00:00,2024-05-01 10:40:12,3300") + noParts);
        // The guard, and a figure gone wrong written as nothing ridden.
        QCOMPARE(lines.at(2), QStringLiteral("01022222222,'=SUM(A1:A9),0,0,0,0,0,0,0,0.0,0,"
                                             "2024-05-01 11:00:00,2024-05-01 11:05:00,0") + noParts);
        // The phone field is empty in the totals row, hence the leading comma. Only the start is
        // compared, up to the distance.
        QVERIFY2(lines.at(3).startsWith(QStringLiteral(",합계,1,1440,7781,")), qPrintable(lines.at(3)));
        QCOMPARE(lines.at(4), QString());
        QCOMPARE(lines.at(5), QStringLiteral("phone,name,day,left,back,finished,duration_s,distance_m,top_kmh,stops,"
                                             "farthest_m,duration_until,last_report,under_way,offline_s,out_s,door_s,"
                                             "back_s,by_customer"));
        // A finished round fills back and leaves last_report empty. The 90 seconds off-line stand
        // in their own column and are not taken from the 1440, and the last four fields are empty
        // because the round has no split.
        QCOMPARE(lines.at(6), QStringLiteral("01011111111,\"김, \"\"철수\"\"\",2024-05-01,2024-05-01 10:01:00,"
                                             "2024-05-01 10:25:00,1,1440,3300,36.2,2,1580,복귀까지,,0,90,,,,"));
        // The round never came back: no return, and its time runs to the last report, said so.
        QCOMPARE(lines.at(7), QStringLiteral("01022222222,'=SUM(A1:A9),2024-05-01,2024-05-01 11:01:00,"
                                             ",0,240,0,0.0,0,0,마지막 보고까지,2024-05-01 11:05:00,0,0,,,,"));
        // Then the safety list and the rounds by the hour, each under its header.
        QCOMPARE(lines.at(8), QString());
        QCOMPARE(lines.at(9), QStringLiteral("kind,phone,name,day,begin,duration_s,top_kmh,x,y,lat,lon"));
        QCOMPARE(lines.at(10), QString());
        QCOMPARE(lines.at(11), QStringLiteral("hour,rounds"));
        QCOMPARE(lines.at(12), QStringLiteral("0,0"));
        // The hour header is row 11 and hours 0 to 23 take rows 12 to 35. With the empty entry
        // after the last line break that makes 37.
        QCOMPARE(lines.size(), 12 + 24 + 1);  // the last line break ends the file
        QCOMPARE(lines.last(), QString());
    }

    void csvTablesAlone()
    {
        QBuffer members;
        QBuffer rounds;
        QVERIFY(members.open(QIODevice::WriteOnly) && rounds.open(QIODevice::WriteOnly));
        QVERIFY(WriteMembersCsv(members, MadeUp()));
        QVERIFY(WriteRoundsCsv(rounds, MadeUp()));
        QVERIFY(members.data().startsWith("\xEF\xBB\xBF") && rounds.data().startsWith("\xEF\xBB\xBF"));
        // Header, two members, the totals row and the empty last entry.
        QCOMPARE(Lines(members.data()).size(), 1 + 2 + 1 + 1);
        // One fewer than for the members, as the rounds have no totals row.
        QCOMPARE(Lines(rounds.data()).size(), 1 + 2 + 1);
        QVERIFY(Lines(rounds.data()).at(0).startsWith(QStringLiteral("phone,name,day,left")));
    }

    void json()
    {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(ReportJson(MadeUp()), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonObject root = doc.object();
        // The key doubles as the failure message, so a failing run names the one that is missing.
        for (const char* key : {"from", "to", "store", "members", "rounds", "totals", "days"})
            QVERIFY2(root.contains(QLatin1String(key)), key);
        QCOMPARE(root.value(QLatin1String("from")).toString(), QStringLiteral("2024-05-01"));
        QCOMPARE(root.value(QLatin1String("store")).toString(), QStringLiteral("행복치킨"));

        // Anchored at both ends, with exactly three digits of milliseconds. The fixed +09:00
        // relies on main() having set Seoul time.
        static const QRegularExpression withOffset(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+09:00$)"));
        // Turns a written time back into milliseconds since the epoch. The offset in the text
        // fixes the instant, so it can be compared with At() directly. Texts are matched against
        // the pattern before they are parsed here.
        auto time = [](const QJsonValue& v) {
            return QDateTime::fromString(v.toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
        };
        const QJsonArray members = root.value(QLatin1String("members")).toArray();
        QCOMPARE(members.size(), 2);
        for (const QJsonValue& v : members) {
            const QJsonObject m = v.toObject();
            for (const char* key : {"phone", "name", "rounds", "round_s", "round_m", "distance_m", "moving_s", "standing_s", "at_store_s",
                                    "quiet_s", "top_kmh", "overspeeds", "first", "last"})
                QVERIFY2(m.contains(QLatin1String(key)), key);
            for (const char* key : {"first", "last"})
                QVERIFY2(withOffset.match(m.value(QLatin1String(key)).toString()).hasMatch(),
                         qPrintable(m.value(QLatin1String(key)).toString()));
        }
        const QJsonObject kim = members.at(0).toObject();
        QCOMPARE(kim.value(QLatin1String("name")).toString(), QStringLiteral("김, \"철수\""));
        QCOMPARE(kim.value(QLatin1String("rounds")).toInt(), 1);
        QCOMPARE(kim.value(QLatin1String("moving_s")).toDouble(), 780.0);
        QCOMPARE(kim.value(QLatin1String("top_kmh")).toDouble(), 80.0);
        QCOMPARE(time(kim.value(QLatin1String("last"))), At(2024, 5, 1, 10, 40, 12));
        const QJsonObject odd = members.at(1).toObject();
        QCOMPARE(odd.value(QLatin1String("name")).toString(), QStringLiteral("=SUM(A1:A9)"));
        QCOMPARE(odd.value(QLatin1String("distance_m")).toDouble(), 0.0);

        const QJsonArray rounds = root.value(QLatin1String("rounds")).toArray();
        QCOMPARE(rounds.size(), 2);
        for (const QJsonValue& v : rounds) {
            const QJsonObject r = v.toObject();
            for (const char* key : {"phone", "name", "day", "left", "back", "last_report", "finished", "under_way", "duration_until",
                                    "duration_s", "distance_m", "top_kmh", "stops", "farthest_m", "offline_s", "stop_list"})
                QVERIFY2(r.contains(QLatin1String(key)), key);
            QVERIFY(withOffset.match(r.value(QLatin1String("left")).toString()).hasMatch());
            // One of the two ends a round's time: its return, or (not finished) its last report.
            const bool finished = r.value(QLatin1String("finished")).toBool();
            // This is both the key that must hold the time and the very word expected in
            // duration_until: "back" for a finished round, "last_report" for the other.
            const QString end = QLatin1String(finished ? "back" : "last_report");
            const QString none = QLatin1String(finished ? "last_report" : "back");
            QVERIFY(withOffset.match(r.value(end).toString()).hasMatch());
            // A missing key reads as undefined, which isNull() does not accept, so the unused end
            // must be present and explicitly null.
            QVERIFY(r.value(none).isNull());
            QCOMPARE(r.value(QLatin1String("duration_until")).toString(), end);
            // Ties the written duration to the written times: 10:01 to 10:25 is 1440 seconds,
            // 11:01 to 11:05 is 240.
            QCOMPARE(time(r.value(end)) - time(r.value(QLatin1String("left"))),
                     qint64(r.value(QLatin1String("duration_s")).toDouble() * 1000));
        }
        const QJsonObject done = rounds.at(0).toObject();
        QCOMPARE(done.value(QLatin1String("stops")).toInt(), 2);
        QCOMPARE(done.value(QLatin1String("duration_s")).toDouble(), 1440.0);
        QCOMPARE(done.value(QLatin1String("finished")).toBool(), true);
        QCOMPARE(time(done.value(QLatin1String("left"))), At(2024, 5, 1, 10, 1));
        QCOMPARE(done.value(QLatin1String("stop_list")).toArray().size(), 2);
        QCOMPARE(done.value(QLatin1String("farthest_m")).toDouble(), 1580.0);
        QCOMPARE(done.value(QLatin1String("offline_s")).toDouble(), 90.0);
        const QJsonObject cut = rounds.at(1).toObject();
        QCOMPARE(cut.value(QLatin1String("finished")).toBool(), false);
        QCOMPARE(time(cut.value(QLatin1String("last_report"))), At(2024, 5, 1, 11, 5));
        // The day was over when the report was made: no "as of".
        QVERIFY(root.value(QLatin1String("as_of")).isNull());

        const QJsonObject totals = root.value(QLatin1String("totals")).toObject();
        QCOMPARE(totals.value(QLatin1String("rounds")).toInt(), 1);
        QVERIFY(withOffset.match(totals.value(QLatin1String("first")).toString()).hasMatch());

        QList<double> numbers;
        Numbers(root, numbers);
        // Without a lower bound the loop below would also pass on a document in which hardly a
        // number was found.
        QVERIFY(numbers.size() > 40);
        for (double n : numbers)
            QVERIFY2(std::isfinite(n) && n >= 0, qPrintable(QString::number(n)));
    }

    // A week with a round split by a customer's marker, the safety list and the week before:
    // in the CSV's columns and tables and in the JSON.
    void aWeekWithItsSafetyListAndTheWeekBefore()
    {
        Report week = MadeUp();
        // Monday to Sunday, with the day of the made-up rounds, 1 May, inside it.
        week.range = {QDate(2024, 4, 29), QDate(2024, 5, 5), {}, PeriodKind::Week, true};
        // The parts add up to the round: 9 + 4 + 11 minutes are the 24 from 10:01 to 10:25, and
        // the door is reached at 10:10, nine minutes after leaving. The second round keeps no
        // split and must give null in the JSON.
        week.rounds[0].split = {true, true, 9 * kMin, 4 * kMin, 11 * kMin, At(2024, 5, 1, 10, 10), 316500, 549000};
        week.members[0].splitRounds = 1;
        week.members[0].outMs = 9 * kMin;
        week.members[0].slowestOutMs = 9 * kMin;
        week.hourRounds[10] = 1;
        // Written as 600 seconds in the JSON; the 12-minute stop in the list below lies over it.
        week.longStopMs = 10 * kMin;
        week.safety = {{SafetyItem::Kind::Overspeed, week.members[0].phone, week.members[0].name, QDate(2024, 5, 1),
                        At(2024, 5, 1, 10, 3), 45 * kS, 78.4, 315900, 549100},
                       {SafetyItem::Kind::LongStop, week.members[0].phone, week.members[0].name, QDate(2024, 5, 1),
                        At(2024, 5, 1, 10, 30), 12 * kMin, 0, 316000, 549000}};
        // Copied after the split figures were set, so the week before carries the same 540 seconds
        // out. Only rounds and round time are then made to differ: 3 rounds, and 70 minutes as
        // 4200 seconds.
        MemberSummary before = week.members[0];
        before.rounds = 3;
        before.roundMs = 70 * kMin;
        week.previous = ReportComparison{{QDate(2024, 4, 22), QDate(2024, 4, 28), {}, PeriodKind::Week}, {before}, before, 0};

        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(WriteReportCsv(buffer, week));
        const QStringList lines = Lines(buffer.data());
        // Kim against the week before; the member not seen then against nothing.
        QVERIFY2(lines.at(1).endsWith(QStringLiteral(",1,540,0,0,540,0,0,3,4200,3300,7781,780,1,540,0,0")), qPrintable(lines.at(1)));
        // Zeros in the comparison columns mean there was a period before but this member is not in
        // it; with no such period, as in csv(), they stay empty.
        QVERIFY2(lines.at(2).endsWith(QStringLiteral(",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0")), qPrintable(lines.at(2)));
        QVERIFY2(lines.at(6).endsWith(QStringLiteral(",540,240,660,1")), qPrintable(lines.at(6)));
        // Found by its header, so the check does not depend on how many rows come before it.
        const qsizetype safety = lines.indexOf(QStringLiteral("kind,phone,name,day,begin,duration_s,top_kmh,x,y,lat,lon"));
        QVERIFY(safety > 0);
        // The name is matched loosely because its quoted text contains commas. Latitude and
        // longitude are checked only for six decimals and their leading digits.
        QVERIFY2(QRegularExpression(QStringLiteral("^overspeed,01011111111,.*,2024-05-01,2024-05-01 10:03:00,45,78\\.4,"
                                                   "315900,549100,3\\d\\.\\d{6},12\\d\\.\\d{6}$"))
                     .match(lines.at(safety + 1)).hasMatch(),
                 qPrintable(lines.at(safety + 1)));
        QVERIFY2(lines.at(safety + 2).startsWith(QStringLiteral("long_stop,01011111111,")), qPrintable(lines.at(safety + 2)));
        QVERIFY(lines.contains(QStringLiteral("10,1")));

        const QJsonObject root = QJsonDocument::fromJson(ReportJson(week)).object();
        QCOMPARE(root.value(QLatin1String("period")).toString(), QStringLiteral("week"));
        QCOMPARE(root.value(QLatin1String("busiest_hour")).toInt(), 10);
        QCOMPARE(root.value(QLatin1String("long_stop_s")).toDouble(), 600.0);
        const QJsonArray list = root.value(QLatin1String("safety")).toArray();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).toObject().value(QLatin1String("kind")).toString(), QStringLiteral("overspeed"));
        QCOMPARE(list.at(0).toObject().value(QLatin1String("top_kmh")).toDouble(), 78.4);
        const QJsonObject place = list.at(0).toObject().value(QLatin1String("place")).toObject();
        QCOMPARE(place.value(QLatin1String("x")).toInteger(), 315900);
        QVERIFY(place.value(QLatin1String("lat")).toDouble() > 33 && place.value(QLatin1String("lat")).toDouble() < 39);
        // A long stop has no speed, so the 0 in the item must come out as null and not as a
        // figure.
        QVERIFY(list.at(1).toObject().value(QLatin1String("top_kmh")).isNull());
        const QJsonObject split = root.value(QLatin1String("rounds")).toArray().at(0).toObject().value(QLatin1String("split")).toObject();
        QCOMPARE(split.value(QLatin1String("door_s")).toDouble(), 240.0);
        QVERIFY(split.value(QLatin1String("by_customer")).toBool());
        QVERIFY(root.value(QLatin1String("rounds")).toArray().at(1).toObject().value(QLatin1String("split")).isNull());
        const QJsonObject previous = root.value(QLatin1String("previous")).toObject();
        QCOMPARE(previous.value(QLatin1String("from")).toString(), QStringLiteral("2024-04-22"));
        QCOMPARE(previous.value(QLatin1String("totals")).toObject().value(QLatin1String("rounds")).toInt(), 3);
        QCOMPARE(root.value(QLatin1String("members")).toArray().at(0).toObject().value(QLatin1String("out_s")).toDouble(), 540.0);
    }

    // A report with nobody in it still has every table, and no time.
    void emptyReport()
    {
        Report empty;
        empty.range = {QDate(2024, 5, 2), QDate(2024, 5, 2), {}};
        const QJsonObject root = QJsonDocument::fromJson(ReportJson(empty)).object();
        QVERIFY(root.value(QLatin1String("members")).toArray().isEmpty());
        QVERIFY(root.value(QLatin1String("totals")).toObject().value(QLatin1String("first")).isNull());
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(WriteReportCsv(buffer, empty));
        const QStringList lines = Lines(buffer.data());
        // That is 33 entries. The hour table writes its 24 rows even when there are no rounds.
        QCOMPARE(lines.size(), 5 + 2 + 2 + 24);  // header, totals, blank, header, blank, header, blank, header, 24 hours, end
        QVERIFY(lines.at(1).startsWith(QStringLiteral(",합계,0,")));
    }
};

// Written out in place of Qt Test's own main macro so that the time zone can be set before a slot
// runs. The expected texts, such as 10:01:00 and +09:00, must hold whatever zone the machine uses.
int main(int argc, char** argv)
{
    UseSeoulTime();
    QCoreApplication app(argc, argv);
    TestReportWriters test;
    // The exit code is the number of failed checks, so zero means that all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_report_writers.moc"
