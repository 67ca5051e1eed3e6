// The report says what the live list said: a scripted day of two members goes through the
// real link handler into the staff list and a real history file; the report over that day,
// run by the same rules over the stored positions, has the same rounds, the same overspeeds,
// the distance within 1 % and each round split at the same delivery point (a customer's
// marker the server placed, kept in the history as the monitor keeps it).

#include "tests/app/RiderWays.h"
#include "tests/link/LinkRig.h"

#include "app/HistoryReportLog.h"
#include "history/core/HistoryRecorder.h"
#include "report/ReportBuilder.h"
#include "staff/RoundSplit.h"
#include "staff/StaffColumns.h"
#include "staff/StaffEvent.h"

#include <QtTest>

#include <cmath>

namespace {

constexpr qint64 kStoreX = kScriptStoreX;
constexpr qint64 kStoreY = kScriptStoreY;

struct Lived {
    int rounds = 0;
    double distanceM = 0;
    int overspeeds = 0;
    QList<DeliveryRound> ended;
};

// A day on a hand-driven clock: what the link receives is stamped with it, in the list and
// in the history alike.
class ScriptedDay {
public:
    ScriptedDay(LinkRig& rig, HistoryReportLog& log, qint64 start) : m_rig(rig), m_t(start)
    {
        rig.list->setClock([this] { return m_t; });
        rig.list->setWallClock([this] { return m_t; });
        log.setClock([this] { return m_t; });
        rig.link->setReportLog(&log);
    }
    qint64 now() const { return m_t; }
    void report(const QString& phone, const QString& name, double x, double y)
    {
        m_rig.receive(QStringLiteral("ZM0001|abc|0||%1|%2|%3|%4|1")
                          .arg(phone, name)
                          .arg(qint64(std::lround(x)))
                          .arg(qint64(std::lround(y))));
    }
    // Each member in turn, a report every 2 s; the list's tick once a second.
    void step(qint64 ms = 2000)
    {
        for (qint64 s = 0; s < ms; s += 1000) {
            m_t += 1000;
            m_rig.list->refreshAges();
        }
    }

private:
    LinkRig& m_rig;
    qint64 m_t;
};

} // namespace

class TestLiveReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theReportSaysWhatTheListSaid()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        // Yesterday at 11:00: in the history's days, inside one business day.
        const QDate day = QDate::currentDate().addDays(-1);
        const qint64 start = QDateTime(day, QTime(11, 0)).toMSecsSinceEpoch();
        TrackRules rules;
        QHash<QString, Lived> lived;
        {
            LinkRig rig;
            HistoryOptions options;
            options.flushMs = 20;
            auto recorder = std::make_unique<HistoryRecorder>(path, options);
            HistoryReportLog log(*recorder);
            ScriptedDay script(rig, log, start);
            rig.list->setTrackRules(rules);
            rig.list->setStorePosition(kStoreX, kStoreY);
            recorder->record(HistoryEvent{start, StoreEventKind(), QString(), QStringLiteral("행복치킨"),
                                          QStringLiteral("%1,%2").arg(kStoreX).arg(kStoreY)});
            connect(rig.list, &StaffListModel::staffEvent, this, [&](const StaffEvent& e) {
                if (e.kind == StaffEvent::overspeed())
                    ++lived[e.phone].overspeeds;
            });
            // As the monitor keeps the markers (MonitorView).
            connect(rig.list, &StaffListModel::customerPlaced, this, [&recorder](qint64 wall, qint64 x, qint64 y) {
                recorder->record(HistoryEvent{wall, CustomerEventKind(), QString(), QString(),
                                              QStringLiteral("%1,%2").arg(x).arg(y)});
            });
            connect(rig.list, &StaffListModel::roundEnded, this,
                    [&](const QString& phone, const QString&, const DeliveryRound& round) { lived[phone].ended << round; });

            // Two members' ways through the day, played side by side.
            Rider kim{QStringLiteral("01011111111"), QStringLiteral("김배달")};
            Rider lee{QStringLiteral("01022222222"), QStringLiteral("이배달")};
            const QList<QPointF> kimWay = TwoRoundsWay(kim);
            const QList<QPointF> leeWay = TwoStopsWay(lee);
            for (int i = 0; i < std::max(kimWay.size(), leeWay.size()); ++i) {
                if (i < kimWay.size())
                    script.report(kim.phone, kim.name, kimWay.at(i).x(), kimWay.at(i).y());
                if (i < leeWay.size())
                    script.report(lee.phone, lee.name, leeWay.at(i).x(), leeWay.at(i).y());
                // On Lee's way out, the server places the first customer's marker: that stop,
                // not the farther second one, is the round's delivery point.
                if (i == 60)
                    rig.receive(QStringLiteral("ZM0085|abc|0||%1|%2|고객|2층").arg(kStoreX - 800).arg(kStoreY + 600));
                script.step();
            }
            for (const QString& phone : {kim.phone, lee.phone}) {
                const int row = rig.list->find(phone);
                lived[phone].rounds = rig.list->dayRounds(row);
                lived[phone].distanceM = rig.list->dayDistance(row);
            }
            recorder.reset();  // writes its last batch
        }
        QCOMPARE(lived.value(QStringLiteral("01011111111")).rounds, 2);
        QCOMPARE(lived.value(QStringLiteral("01022222222")).rounds, 1);
        QCOMPARE(lived.value(QStringLiteral("01011111111")).overspeeds, 1);

        ReportBuilder builder(path, rules);
        const std::optional<Report> report = builder.build(ReportRange{day, day, {}});
        QVERIFY2(report, qPrintable(builder.errorText()));
        QCOMPARE(report->members.size(), 2);
        QCOMPARE(report->storeName, QStringLiteral("행복치킨"));
        for (const MemberSummary& m : report->members) {
            const Lived& l = lived.value(m.phone);
            QCOMPARE(m.rounds, l.rounds);
            QCOMPARE(m.overspeeds, l.overspeeds);
            QVERIFY2(std::abs(m.distanceM - l.distanceM) <= l.distanceM * 0.01,
                     qPrintable(QStringLiteral("%1: %2 against %3").arg(m.phone).arg(m.distanceM).arg(l.distanceM)));
            QList<DeliveryRound> reported;
            QList<RoundSplit> splits;
            for (const ReportRound& r : report->rounds)
                if (r.phone == m.phone) {
                    reported << r.round;
                    splits << r.split;
                }
            QCOMPARE(reported.size(), l.ended.size());
            for (int i = 0; i < reported.size(); ++i) {
                QCOMPARE(reported.at(i).finished, l.ended.at(i).finished);
                // The same departure and arrival reports (the history keeps every moving one).
                QCOMPARE(reported.at(i).left, l.ended.at(i).left);
                QCOMPARE(reported.at(i).back, l.ended.at(i).back);
                QCOMPARE(reported.at(i).stops.size(), l.ended.at(i).stops.size());
                QVERIFY(std::abs(reported.at(i).distanceM - l.ended.at(i).distanceM) <= l.ended.at(i).distanceM * 0.01);
                const RoundSplit live = SplitOf(l.ended.at(i), std::pair<qint64, qint64>{kStoreX, kStoreY});
                const RoundSplit stored = splits.at(i);
                QVERIFY(live.known && stored.known);
                QCOMPARE(stored.byCustomer, live.byCustomer);
                QCOMPARE(stored.byCustomer, m.phone == QStringLiteral("01022222222") && i == 0);
                QCOMPARE(stored.x, live.x);
                QCOMPARE(stored.y, live.y);
                QCOMPARE(stored.outMs, live.outMs);
                // A stand is stored thinned after its first 45 s: its end may come a report sooner.
                QVERIFY(std::abs(stored.doorMs - live.doorMs) <= 30'000);
            }
        }
    }
};

QTEST_MAIN(TestLiveReport)
#include "tst_live_report.moc"
