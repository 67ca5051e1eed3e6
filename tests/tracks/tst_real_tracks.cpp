// Real GPS tracks recorded by phones and loggers (tests/tracks/README.md says where each comes
// from), moved to Seoul with their metres and times kept, run through the live list and through
// the report over the thinned history, against what the track itself and gpxpy say of it. And
// made-up members for what the corpus cannot show on cue: one glitch at the store, steady walks
// on a round, a member who falls silent.
//
// Each run prints a line of the comparison (track, peer, live, report) and adds it to
// real-tracks.tsv in the folder the test runs in.

#include "tests/tracks/TrackRun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using TrackRun::Figures;
using TrackRun::Fix;

namespace {

const QString kCorpus = QStringLiteral(RIDEWATCH_TRACKS_DIR);

QJsonObject ExpectedOf(const QString& name)
{
    QFile file(kCorpus + QStringLiteral("/expected.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).object().value(u"tracks").toArray())
        if (v.toObject().value(u"name").toString() == name)
            return v.toObject();
    return {};
}

QStringList TrackNames()
{
    QStringList names;
    QFile file(kCorpus + QStringLiteral("/expected.json"));
    if (file.open(QIODevice::ReadOnly))
        for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).object().value(u"tracks").toArray())
            names << v.toObject().value(u"name").toString();
    return names;
}

QString Kmh(double v) { return QString::number(v, 'f', 1); }
QString Km(double m) { return QString::number(m / 1000, 'f', 3); }
QString Min(qint64 ms) { return QString::number(ms / 60000.0, 'f', 1); }

// One line of the comparison, printed and kept in real-tracks.tsv.
void Tell(const QString& row, const QString& peer, const Figures& live, const Figures& report)
{
    static bool started = false;
    QFile file(QDir::current().filePath(QStringLiteral("real-tracks.tsv")));
    const bool header = !started;
    started = true;
    if (!file.open(header ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::Append))
        return;
    auto side = [](const Figures& f) {
        return QStringList{Km(f.distanceM), Min(f.movingMs), QString::number(f.rounds), QString::number(f.stops),
                           QString::number(f.overspeeds), Kmh(f.topKmh), Min(f.quietMs)}.join(u'\t');
    };
    if (header)
        file.write("row\tpeer\tlive km\tlive moving min\tlive rounds\tlive stops\tlive overspeeds\tlive top km/h\t-"
                   "\treport km\treport moving min\treport rounds\treport stops\treport overspeeds\treport top km/h"
                   "\treport quiet min\n");
    const QString text = QStringList{row, peer, side(live), side(report)}.join(u'\t');
    file.write(text.toUtf8() + '\n');
    qInfo("%s", qPrintable(QStringLiteral("%1 | peer %2 | live %3 | report %4")
                               .arg(row, peer, side(live).replace(u'\t', u' '), side(report).replace(u'\t', u' '))));
}

bool Within(double value, double expected, double share)
{
    return std::abs(value - expected) <= std::abs(expected) * share;
}

// A member's reports on a grid the test lays out, in KATEC metres from the store.
class Walker {
public:
    Walker(qint64 start, qint64 storeX, qint64 storeY) : m_t(start), m_x(double(storeX)), m_y(double(storeY)) {}
    // Standing with a few metres of GPS noise, a report every everyS seconds.
    Walker& stand(int seconds, int everyS = 5)
    {
        for (int s = 0; s < seconds; s += everyS)
            fix(m_x + noise(), m_y + noise(), everyS);
        return *this;
    }
    // One report off where the member stands, then back to where they are.
    Walker& glitch(double dx, double dy, int everyS = 5)
    {
        fix(m_x + dx, m_y + dy, everyS);
        return *this;
    }
    // Moving straight by (dx, dy) at kmh, a report every everyS seconds, with noise.
    Walker& go(double dx, double dy, double kmh, int everyS = 3)
    {
        const double length = std::hypot(dx, dy);
        const int steps = std::max(1, int(std::lround(length / (kmh / 3.6 * everyS))));
        const double x0 = m_x;
        const double y0 = m_y;
        for (int i = 1; i <= steps; ++i)
            fix(x0 + dx * i / steps + noise(), y0 + dy * i / steps + noise(), everyS);
        m_x = x0 + dx;
        m_y = y0 + dy;
        m_ridden += length;
        return *this;
    }
    const std::vector<Fix>& fixes() const { return m_fixes; }
    double ridden() const { return m_ridden; }
    qint64 now() const { return m_t; }

private:
    void fix(double x, double y, int everyS)
    {
        m_fixes.push_back({m_t, std::llround(x), std::llround(y)});
        m_t += everyS * 1000;
    }
    double noise()
    {
        m_seed = m_seed * 1103515245u + 12345u;
        return double(int((m_seed >> 16) % 7) - 3);
    }
    qint64 m_t;
    double m_x;
    double m_y;
    double m_ridden = 0;
    unsigned m_seed = 11;
    std::vector<Fix> m_fixes;
};

constexpr qint64 kStoreX = ReportTest::kStoreX;
constexpr qint64 kStoreY = ReportTest::kStoreY;

}  // namespace

class TestRealTracks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ReportTest::UseSeoulTime(); }

    void realTrack_data()
    {
        QTest::addColumn<QString>("name");
        const QStringList names = TrackNames();
        QVERIFY2(names.size() >= 6, "tests/tracks/expected.json lists the corpus");
        for (const QString& name : names)
            QTest::newRow(qPrintable(name)) << name;
    }
    void realTrack()
    {
        QFETCH(QString, name);
        const QJsonObject peer = ExpectedOf(name);
        const std::vector<Fix> fixes = TrackRun::ReadKoreaCsv(kCorpus + QStringLiteral("/korea/") + name
                                                              + QStringLiteral(".csv"));
        QCOMPARE(qsizetype(fixes.size()), qsizetype(peer.value(u"points").toInt()));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The store stands where the track begins, so a way out and back is a round.
        const Figures live = TrackRun::Live(fixes, fixes.front().x, fixes.front().y);
        const Figures report = TrackRun::Reported(fixes, fixes.front().x, fixes.front().y, dir.path());
        QVERIFY(live.ok);
        QVERIFY(report.ok);

        const QString kind = peer.value(u"kind").toString();
        const double length = peer.value(u"length_2d_m").toDouble();
        const double sustained = peer.value(u"sustained_60s_kmh").toDouble();
        const QString peerText = QStringLiteral("%1 len2d %2 km, moving %3 min, 60s %4 km/h, 15s %5 km/h, out&back %6")
                                     .arg(kind, Km(length), Min(qint64(peer.value(u"moving_time_s").toDouble() * 1000)),
                                          Kmh(sustained), Kmh(peer.value(u"sustained_15s_kmh").toDouble()))
                                     .arg(peer.value(u"excursions").toInt());
        Tell(name, peerText, live, report);

        // A top speed is what the member sustained, never one step: the fastest straight line over
        // 60 s, 20 % over it for a minute's average hiding a faster half of it, and 5 km/h for
        // the noise of a few metres at walking pace.
        const double topBound = 1.2 * sustained + 5;
        QVERIFY2(live.topKmh <= topBound, qPrintable(QStringLiteral("live top %1 km/h, the track sustained %2 km/h")
                                                         .arg(Kmh(live.topKmh), Kmh(sustained))));
        QVERIFY2(report.topKmh <= topBound,
                 qPrintable(QStringLiteral("report top %1 km/h, the track sustained %2 km/h")
                                .arg(Kmh(report.topKmh), Kmh(sustained))));

        // No bicycle and no runner of the corpus reached 60 km/h over any minute: an overspeed
        // for one is an accusation made by a GPS jump.
        if (kind == QLatin1String("bicycle") || kind == QLatin1String("run")) {
            QCOMPARE(live.overspeeds, 0);
            QCOMPARE(report.overspeeds, 0);
        }

        // A ride's distance is the library's length of the same points within 5 %: what the
        // rules leave out (standing jitter, glitches) is a few metres a stop, and what they cut
        // off a bend by taking a point only once it is 25 m from the last is under 5 % at riding
        // pace. A walker's or a runner's points are 5–15 m apart, so the rules' 25 m step cuts
        // the corners of every bend: the run and the walk are not held to it (the table shows how
        // far they fall short).
        // A track that stands for minutes (the bus at its stop) gives the library's length the
        // GPS wander of the stand, which the rules leave out by design: there the library's
        // moving distance (its length less what it finds stopped) is the peer.
        // Where the track's own source names a fix as wrong (the bicycle's 53 m spike), the
        // library's length of the points without it is the way really ridden: the rules set the
        // fix aside, and so does the peer.
        const double peerLength = peer.contains(u"length_2d_clean_m")   ? peer.value(u"length_2d_clean_m").toDouble()
            : peer.value(u"stopped_time_s").toDouble() > 60             ? peer.value(u"moving_distance_m").toDouble()
                                                                        : length;
        if (kind == QLatin1String("bicycle") || kind == QLatin1String("vehicle")) {
            QVERIFY2(Within(live.distanceM, peerLength, 0.05),
                     qPrintable(QStringLiteral("live %1 km, gpxpy %2 km").arg(Km(live.distanceM), Km(peerLength))));
            QVERIFY2(Within(report.distanceM, peerLength, 0.05),
                     qPrintable(QStringLiteral("report %1 km, gpxpy %2 km").arg(Km(report.distanceM), Km(peerLength))));
        }

        // The report over the thinned history says what the list said.
        // Distance within 3 %: a thinned point is one that moved under 10 m, so at most a few
        // metres of corner are lost with it.
        QVERIFY2(Within(report.distanceM, live.distanceM, 0.03),
                 qPrintable(QStringLiteral("live %1 km, report %2 km").arg(Km(live.distanceM), Km(report.distanceM))));
        // Moving time within 5 %: the two may place the start and end of a move a report apart.
        QVERIFY2(Within(double(report.movingMs), double(live.movingMs), 0.05),
                 qPrintable(QStringLiteral("live %1 min, report %2 min").arg(Min(live.movingMs), Min(report.movingMs))));
        // Rounds, stops and overspeeds are counts a store owner reads: exactly the same.
        QCOMPARE(report.rounds, live.rounds);
        QCOMPARE(report.stops, live.stops);
        QCOMPARE(report.overspeeds, live.overspeeds);
        // Top speed within 10 %: both are speeds sustained over the smoothing window, the
        // report's from the points the history kept.
        QVERIFY2(Within(report.topKmh, live.topKmh, 0.10),
                 qPrintable(QStringLiteral("live %1 km/h, report %2 km/h").arg(Kmh(live.topKmh), Kmh(report.topKmh))));
    }

    void glitchAtTheStore()
    {
        // Ten minutes at the store with one report 500 m away halfway: no round, no distance,
        // no top speed, live or in the report.
        Walker w(ReportTest::At(2024, 5, 1, 11, 0), kStoreX, kStoreY);
        w.stand(300).glitch(500, 0).stand(300);
        QTemporaryDir dir;
        const Figures live = TrackRun::Live(w.fixes(), kStoreX, kStoreY);
        const Figures report = TrackRun::Reported(w.fixes(), kStoreX, kStoreY, dir.path());
        QVERIFY(live.ok && report.ok);
        Tell(QStringLiteral("made-up: glitch at the store"), QStringLiteral("standing, 0 km"), live, report);
        for (const Figures* f : {&live, &report}) {
            QCOMPARE(f->rounds, 0);
            QCOMPARE(f->stops, 0);
            // Standing jitter of ±3 m stays under the rules' 25 m step: nothing at all is counted.
            QCOMPARE(f->distanceM, 0.0);
            // Standing reads 0 km/h; the jump away and back is no speed at all.
            QCOMPARE(f->topKmh, 0.0);
            QCOMPARE(f->overspeeds, 0);
        }
    }

    void steadyWalkOnARound_data()
    {
        QTest::addColumn<double>("kmh");
        for (const double kmh : {2.0, 3.0, 4.0, 5.0})
            QTest::newRow(qPrintable(QStringLiteral("%1 km/h").arg(kmh))) << kmh;
    }
    void steadyWalkOnARound()
    {
        // Out from the store by bicycle, ten minutes' steady walk (to a door, looking for the
        // entrance), and back.
        QFETCH(double, kmh);
        const double walkM = kmh / 3.6 * 600;
        Walker w(ReportTest::At(2024, 5, 1, 11, 0), kStoreX, kStoreY);
        w.stand(60).go(600, 0, 20).go(0, walkM, kmh).go(-600, -walkM, 20).stand(60);
        const qint64 rideMs = qint64((600 + std::hypot(600.0, walkM)) / (20 / 3.6) * 1000);
        QTemporaryDir dir;
        const Figures live = TrackRun::Live(w.fixes(), kStoreX, kStoreY);
        const Figures report = TrackRun::Reported(w.fixes(), kStoreX, kStoreY, dir.path());
        QVERIFY(live.ok && report.ok);
        Tell(QStringLiteral("made-up: walk at %1 km/h").arg(kmh),
             QStringLiteral("1 round, %1 km, %2 min moving").arg(Km(w.ridden()), Min(rideMs + 600'000)), live, report);
        for (const Figures* f : {&live, &report}) {
            QCOMPARE(f->rounds, 1);
            // A steady walk is no stop: at most the two ends of it may read as one.
            QVERIFY2(f->stops <= 2, qPrintable(QStringLiteral("%1 stops").arg(f->stops)));
            // The walk's way counts: within 5 % of the way laid out (the rules' 25 m step cuts
            // nothing off a straight line; the store's radius is inside the round).
            QVERIFY2(Within(f->distanceM, w.ridden(), 0.05),
                     qPrintable(QStringLiteral("%1 km of %2 km").arg(Km(f->distanceM), Km(w.ridden()))));
            // And its time as moving: within 5 % of the ride and the walk together (the speed
            // window takes a report or two to see the start of a move).
            QVERIFY2(Within(double(f->movingMs), double(rideMs + 600'000), 0.05),
                     qPrintable(QStringLiteral("%1 min of %2 min").arg(Min(f->movingMs), Min(rideMs + 600'000))));
        }
    }

    void silentWithoutLoggingOut()
    {
        // Out on a round, then nothing more: no log-out, the phone just stops. In the report the
        // member is quiet for at most lost_after_s (300 s) after the last report, however long
        // the rest of the business day is.
        Walker w(ReportTest::At(2024, 5, 1, 11, 0), kStoreX, kStoreY);
        w.stand(60).go(1000, 0, 20).stand(120);
        QTemporaryDir dir;
        const Figures live = TrackRun::Live(w.fixes(), kStoreX, kStoreY, false);
        const Figures report = TrackRun::Reported(w.fixes(), kStoreX, kStoreY, dir.path(), false);
        QVERIFY(live.ok && report.ok);
        Tell(QStringLiteral("made-up: silent on a round"), QStringLiteral("quiet ≤ 5 min"), live, report);
        QVERIFY2(report.quietMs <= TrackRules().freshness.lostMs,
                 qPrintable(QStringLiteral("quiet %1 min").arg(Min(report.quietMs))));
    }
};

QTEST_MAIN(TestRealTracks)
#include "tst_real_tracks.moc"
