// The history's read for a report (HistoryReader::memberPoints, memberRanges) on a real file:
// member by member, each in time order, whether connected at each point (the state before the
// range included), positions of every value a report can carry, the members asked for, and
// stopping part-way.

#include "history/core/HistoryReader.h"
#include "tests/report/ReportTestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <limits>

using namespace ReportTest;
using HistoryTest::Report;

namespace {

const QString kA = QStringLiteral("01011110000");
const QString kB = QStringLiteral("01022220000");
const QString kC = QStringLiteral("01033330000");
constexpr qint64 kT0 = 1714540800000;

struct Seen {
    QString phone;
    QString name;
    MemberPoint point;
};

}  // namespace

class TestReportRead : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;

    QList<Seen> read(qint64 fromT, qint64 toT, const QStringList& phones = {}, int stopAfter = -1)
    {
        QList<Seen> seen;
        HistoryReader reader(m_db);
        const bool ok = reader.memberPoints(fromT, toT, phones, [&](const HistoryMember& m, const MemberPoint& p) {
            seen.append({m.phone, m.name, p});
            return stopAfter < 0 || seen.size() < stopAfter;
        });
        if (!ok)
            qWarning("%s", qPrintable(reader.errorText()));
        return seen;
    }

private Q_SLOTS:
    // B first reports before A and goes off-line at 30 s, and again on at 50 s; A carries the
    // odd positions a damaged report may have; C reports only later.
    void initTestCase()
    {
        m_db = m_dir.filePath(QStringLiteral("history.db"));
        HistoryStore store(m_db, ThinningRule{0, 0});
        QString why;
        QVERIFY(store.open(&why) == HistoryStore::Opened::Ready);
        constexpr qint32 most = std::numeric_limits<qint32>::max();
        constexpr qint32 least = std::numeric_limits<qint32>::min();
        const std::deque<PositionReport> reports = {
            Report(kT0 - 10 * kS, kB, 310000, 510000, true, QStringLiteral("나")),
            Report(kT0, kA, 300000, 500000, true, QStringLiteral("가")),
            Report(kT0 + 10 * kS, kA, 0, 0, true, QStringLiteral("가")),
            Report(kT0 + 20 * kS, kA, -7, -9, true, QStringLiteral("가")),
            Report(kT0 + 25 * kS, kB, 310100, 510000, true, QStringLiteral("나")),
            Report(kT0 + 30 * kS, kB, 310200, 510000, false, QStringLiteral("나")),
            Report(kT0 + 40 * kS, kA, most, least, true, QStringLiteral("가가")),
            Report(kT0 + 50 * kS, kB, 310300, 510000, true, QStringLiteral("나")),
            Report(kT0 + 100 * kS, kC, 320000, 520000, true, QStringLiteral("다")),
        };
        QVERIFY2(store.write(reports, {}, &why), qPrintable(why));
    }

    void memberByMember()
    {
        const QList<Seen> seen = read(kT0, kT0 + 60 * kS);
        QStringList order;
        for (const Seen& s : seen)
            order << QStringLiteral("%1@%2%3").arg(s.phone.left(3) + s.phone.mid(3, 1)).arg((s.point.t - kT0) / kS)
                         .arg(s.point.connected ? QString() : QStringLiteral(" off"));
        // A and B in the order the history numbered them (B came first), each in time order.
        QCOMPARE(order.join(QLatin1Char(' ')), QStringLiteral("0102@25 0102@30 off 0102@50 0101@0 0101@10 0101@20 0101@40"));
        // The last name, every row.
        QCOMPARE(seen.at(3).name, QStringLiteral("가가"));
        QCOMPARE(seen.at(0).name, QStringLiteral("나"));
        QCOMPARE(seen.at(3).point.x, 300000);
        QCOMPARE(seen.at(3).point.y, 500000);
        QCOMPARE(seen.at(4).point.x, 0);
        QCOMPARE(seen.at(5).point.x, -7);
        QCOMPARE(seen.at(5).point.y, -9);
        QCOMPARE(seen.at(6).point.x, std::numeric_limits<qint32>::max());
        QCOMPARE(seen.at(6).point.y, std::numeric_limits<qint32>::min());
    }

    void someMembersAndStopping()
    {
        const QList<Seen> c = read(kT0, kT0 + 200 * kS, {kC});
        QCOMPARE(c.size(), 1);
        QCOMPARE(c.at(0).phone, kC);
        QVERIFY(read(kT0, kT0 + 200 * kS, {QStringLiteral("01099999999")}).isEmpty());
        QCOMPARE(read(kT0, kT0 + 200 * kS, {}, 2).size(), 2);
    }

    void ranges()
    {
        HistoryReader reader(m_db);
        const QHash<QString, HistoryRange> ranges = reader.memberRanges(kT0, kT0 + 60 * kS);
        QCOMPARE(ranges.size(), 2);
        QCOMPARE(ranges.value(kA).first, kT0);
        QCOMPARE(ranges.value(kA).last, kT0 + 40 * kS);
        QCOMPARE(ranges.value(kB).first, kT0 + 25 * kS);
        QCOMPARE(ranges.value(kB).last, kT0 + 50 * kS);
    }
};

QTEST_GUILESS_MAIN(TestReportRead)
#include "tst_report_read.moc"
