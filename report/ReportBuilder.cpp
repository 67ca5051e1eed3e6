#include "report/ReportBuilder.h"

#include "history/core/HistoryReader.h"
#include "history/office/ReaderSlots.h"
#include "report/MemberRun.h"
#include "report/ReportPeriod.h"
#include "report/StorePlaces.h"
#include "staff/BusinessDay.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

namespace {

// Most members one part names in its read (each is a bound value; SQLite takes 32766).
constexpr qsizetype kMostPhonesAPart = 30000;

// One member's run and who they are.
struct MemberWork {
    HistoryMember member;
    std::unique_ptr<MemberRun> run;
    bool cutByNow = false;  // its last round was ended by the end of a day not over
};

// How far the parts have come, and the word to stop; the parts wake the builder's thread
// each time one of them has read about another hundredth of the whole.
struct Pace {
    std::mutex mutex;
    std::condition_variable woken;
    bool news = false;
    int running = 0;
    std::atomic<bool> stop{false};
    double step = 0;  // a hundredth of the whole, shared out over the parts

    void tell()
    {
        {
            std::lock_guard lock(mutex);
            news = true;
        }
        woken.notify_one();
    }
};

// A share of the members, read on a thread of its own with a connection of its own.
struct Part {
    QStringList phones;  // empty: every member (a part alone)
    double weight = 0;   // the time its members' points span
    std::vector<MemberWork> members;
    std::atomic<double> done{0};  // the time of its members read so far
    QString error;
    bool failed = false;
};

struct Job {
    HistoryPlace file;
    const TrackRules* rules;
    const std::vector<StoreAt>* stores;
    const std::vector<CustomerMark>* customers;
    const QHash<QString, HistoryRange>* spans;
    qint64 fromT;
    qint64 endT;
    qint64 closeT;  // where the runs end: the range's end, or now when the range is not over
};

// The member's last round is still under way: the end of a day not over cut it off while the
// member was not yet lost.
bool UnderWay(const MemberWork& work, const DeliveryRound& round, const TrackRules& rules, qint64 closeT)
{
    const qint64 lost = rules.freshness.lostMs;
    return work.cutByNow && !round.finished && (lost <= 0 || closeT - work.run->figures().last < lost);
}

void Read(const Job& job, Part& part, Pace& pace)
{
    HistoryReader reader(job.file);
    const HistoryMember* current = nullptr;  // only while the read runs
    double before = 0;  // the time of the members done
    qint64 origin = 0;  // the present member's first point
    double length = 0;  // and the time their points span
    double toldAt = 0;
    auto finishCurrent = [&] {
        MemberWork& work = part.members.back();
        const size_t ended = work.run->rounds().size();
        work.run->finish(job.closeT);
        work.cutByNow = job.closeT < job.endT && work.run->rounds().size() > ended;
        before += length;
    };
    const bool read = reader.memberPoints(job.fromT, job.closeT - 1, part.phones, [&](const HistoryMember& m, const MemberPoint& p) {
        if (&m != current) {
            if (current)
                finishCurrent();
            current = &m;
            origin = p.t;
            const HistoryRange span = job.spans->value(m.phone);
            length = double(span.last - span.first + 1);
            part.members.push_back({m, std::make_unique<MemberRun>(job.rules, job.stores, job.customers)});
        }
        part.members.back().run->point(p);
        const double done = before + double(p.t - origin);
        part.done.store(done, std::memory_order_relaxed);
        if (done - toldAt >= pace.step) {
            toldAt = done;
            pace.tell();
        }
        return !pace.stop.load(std::memory_order_relaxed);
    });
    if (!part.members.empty())
        finishCurrent();
    if (!read) {
        part.failed = true;
        part.error = reader.errorText();
    }
    {
        std::lock_guard lock(pace.mutex);
        --pace.running;
        pace.news = true;
    }
    pace.woken.notify_one();
}

// The members shared out over at most parts parts of about the same time each, the longest
// first, each to the part with the least so far.
std::vector<std::unique_ptr<Part>> Share(const QHash<QString, HistoryRange>& spans, const QStringList& wanted, int parts)
{
    const QSet<QString> chosen(wanted.begin(), wanted.end());
    std::vector<std::pair<double, QString>> members;
    for (auto it = spans.begin(); it != spans.end(); ++it)
        if (chosen.isEmpty() || chosen.contains(it.key()))
            members.emplace_back(double(it->last - it->first + 1), it.key());
    std::vector<std::unique_ptr<Part>> shared;
    const qsizetype count = qsizetype(members.size());
    if (parts <= 1 || count <= 1 || count / parts > kMostPhonesAPart) {
        // One part names the members asked for, or none when all are.
        shared.push_back(std::make_unique<Part>());
        shared.back()->phones = wanted;
        for (const auto& m : members)
            shared.back()->weight += m.first;
        return shared;
    }
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (int i = 0; i < std::min<qsizetype>(parts, count); ++i)
        shared.push_back(std::make_unique<Part>());
    for (const auto& [weight, phone] : members) {
        Part& lightest = **std::min_element(shared.begin(), shared.end(),
                                            [](const auto& a, const auto& b) { return a->weight < b->weight; });
        lightest.phones.append(phone);
        lightest.weight += weight;
    }
    return shared;
}

void AddUp(MemberSummary& totals, const MemberSummary& m)
{
    totals.rounds += m.rounds;
    totals.roundMs += m.roundMs;
    totals.roundDistanceM += m.roundDistanceM;
    totals.distanceM += m.distanceM;
    totals.movingMs += m.movingMs;
    totals.standingMs += m.standingMs;
    totals.atStoreMs += m.atStoreMs;
    totals.quietMs += m.quietMs;
    totals.topKmh = std::max(totals.topKmh, m.topKmh);
    totals.overspeeds += m.overspeeds;
    totals.splitRounds += m.splitRounds;
    totals.outMs += m.outMs;
    totals.doorMs += m.doorMs;
    totals.backMs += m.backMs;
    totals.slowestOutMs = std::max(totals.slowestOutMs, m.slowestOutMs);
    totals.slowestDoorMs = std::max(totals.slowestDoorMs, m.slowestDoorMs);
    totals.slowestBackMs = std::max(totals.slowestBackMs, m.slowestBackMs);
    if (m.first != 0 && (totals.first == 0 || m.first < totals.first))
        totals.first = m.first;
    totals.last = std::max(totals.last, m.last);
}

// The member's line, rounds and days from their run.
void AddMember(Report& report, const MemberWork& work, const Job& job)
{
    const MemberRun& run = *work.run;
    MemberSummary s = run.figures();
    s.phone = work.member.phone;
    s.name = work.member.name;
    QHash<QDate, int> dayRounds;
    for (size_t i = 0; i < run.rounds().size(); ++i) {
        const auto& [day, round] = run.rounds()[i];
        const bool last = i + 1 == run.rounds().size();
        ReportRound r{s.phone, s.name, day, round, last && UnderWay(work, round, *job.rules, job.closeT), {}};
        if (round.finished) {
            ++s.rounds;
            s.roundMs += round.durationMs();
            s.roundDistanceM += round.distanceM;
            ++dayRounds[day];
            r.split = SplitOf(round, run.roundStores()[i]);
            if (r.split.known) {
                ++s.splitRounds;
                s.outMs += r.split.outMs;
                s.doorMs += r.split.doorMs;
                s.backMs += r.split.backMs;
                s.slowestOutMs = std::max(s.slowestOutMs, r.split.outMs);
                s.slowestDoorMs = std::max(s.slowestDoorMs, r.split.doorMs);
                s.slowestBackMs = std::max(s.slowestBackMs, r.split.backMs);
            }
            const qint64 delivered = r.split.known ? r.split.at : round.left;
            ++report.hourRounds[QDateTime::fromMSecsSinceEpoch(delivered).time().hour()];
        }
        report.rounds.append(r);
    }
    BusinessDay calendar(job.rules->dayStartsAtMinutes);
    for (const OverspeedRun& o : run.overspeeds())
        report.safety.append({SafetyItem::Kind::Overspeed, s.phone, s.name, calendar.dayOf(o.from), o.from,
                              o.to - o.from, o.topKmh, o.x, o.y});
    // Every stop outside the store longer than the rules allow, on a round (finished or not) or
    // on none; one still going on when the report was made, as long as it had lasted by then.
    const qint64 longStop = job.rules->longStopMs;
    for (const RoundStop& stop : run.stops())
        if (longStop > 0 && stop.durationMs > longStop)
            report.safety.append({SafetyItem::Kind::LongStop, s.phone, s.name, calendar.dayOf(stop.t), stop.t,
                                  stop.durationMs, 0, stop.x, stop.y});
    QList<MemberDay> days;
    int i = 0;
    for (QDate day = report.range.first; day <= report.range.last; day = day.addDays(1), ++i) {
        const auto metres = run.dayDistances().find(day);
        days.append({day, dayRounds.value(day), metres == run.dayDistances().end() ? 0.0 : metres->second});
        s.distanceM += days.last().distanceM;
        report.totalDays[i].rounds += days.last().rounds;
        report.totalDays[i].distanceM += days.last().distanceM;
    }
    report.days.append({s.phone, days});
    report.members.append(s);
    AddUp(report.totals, s);
}

// Members by name, then phone, and their days in the same order (a chart over them matches
// the table); rounds by phone, then the time they began.
void Order(Report& report)
{
    QList<int> order(report.members.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const MemberSummary& x = report.members.at(a);
        const MemberSummary& y = report.members.at(b);
        return x.name != y.name ? x.name < y.name : x.phone < y.phone;
    });
    QList<MemberSummary> members;
    QList<QPair<QString, QList<MemberDay>>> days;
    for (int i : order) {
        members.append(report.members.at(i));
        days.append(report.days.at(i));
    }
    report.members = members;
    report.days = days;
    std::sort(report.rounds.begin(), report.rounds.end(), [](const ReportRound& a, const ReportRound& b) {
        return a.phone != b.phone ? a.phone < b.phone : a.round.left < b.round.left;
    });
    std::stable_sort(report.safety.begin(), report.safety.end(), [](const SafetyItem& a, const SafetyItem& b) {
        return a.from != b.from ? a.from < b.from : a.phone < b.phone;
    });
}

}  // namespace

ReportBuilder::ReportBuilder(const HistoryPlace& historyFile, const TrackRules& rules)
    : m_file(historyFile), m_rules(rules), m_workers(int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)))
{
}

void ReportBuilder::setWorkers(int workers)
{
    m_workers = std::max(1, workers);
}

void ReportBuilder::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

std::optional<Report> ReportBuilder::build(const ReportRange& range, const Progress& progress)
{
    if (!range.compare)
        return buildOne(range, progress);
    // The period itself, then the one before it: as far into it as this one is when this one
    // is not over, so a week under way is weighed against as much of the week before.
    const ReportRange before = PreviousPeriod(range);
    const double share = double(range.first.daysTo(range.last) + 1)
        / double(range.first.daysTo(range.last) + before.first.daysTo(before.last) + 2);
    std::optional<Report> report =
        buildOne(range, [&](double done) { return !progress || progress(done * share); });
    if (!report)
        return std::nullopt;
    const BusinessDay calendar(m_rules.dayStartsAtMinutes);
    ReportBuilder earlier(m_file, m_rules);
    earlier.setWorkers(m_workers);
    const qint64 shift = calendar.spanOf(range.first).first - calendar.spanOf(before.first).first;
    const qint64 asOf = report->asOf;
    const Clock clock = m_clock;
    earlier.setClock([asOf, shift, clock] {
        return asOf > 0 ? asOf - shift : clock ? clock() : QDateTime::currentMSecsSinceEpoch();
    });
    const std::optional<Report> previous =
        earlier.buildOne(before, [&](double done) { return !progress || progress(share + done * (1 - share)); });
    if (!previous) {
        m_error = earlier.errorText();
        return std::nullopt;
    }
    report->previous = ReportComparison{previous->range, previous->members, previous->totals, previous->asOf};
    return report;
}

std::optional<Report> ReportBuilder::buildOne(const ReportRange& range, const Progress& progress)
{
    m_error.clear();
    if (!range.first.isValid() || !range.last.isValid() || range.last < range.first) {
        m_error = QStringLiteral("no such range of days: %1 to %2")
                      .arg(range.first.toString(Qt::ISODate), range.last.toString(Qt::ISODate));
        return std::nullopt;
    }
    const BusinessDay calendar(m_rules.dayStartsAtMinutes);
    const qint64 fromT = calendar.spanOf(range.first).first;
    const qint64 endT = calendar.spanOf(range.last).second;  // the range is [fromT, endT)

    Report report;
    report.range = range;
    report.longStopMs = m_rules.longStopMs;
    report.dayStartsAtMinutes = m_rules.dayStartsAtMinutes;
    for (QDate day = range.first; day <= range.last; day = day.addDays(1))
        report.totalDays.append({day, 0, 0.0});
    // A day not over yet ends now: the time to come is nobody's riding, standing or silence.
    const qint64 now = m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
    const qint64 closeT = std::min(endT, now);
    if (now < endT)
        report.asOf = now;

    std::vector<StoreAt> stores;
    std::vector<CustomerMark> customers;
    QHash<QString, HistoryRange> spans;
    {
        // Closed before the parts read: on the office database each read takes a turn of the
        // monitor's few connections.
        HistoryReader reader(m_file);
        if (!reader.open()) {
            m_error = reader.errorText();
            return std::nullopt;
        }
        stores = StoredStorePlaces(reader, fromT, endT, &report.storeName);
        customers = StoredCustomers(reader, fromT, closeT);
        // Each member's first and last point: how the members are shared out, and how far the
        // read has come (the time read against the time of them all) without counting the rows.
        spans = reader.memberRanges(fromT, closeT - 1);
        if (!reader.errorText().isEmpty()) {
            m_error = reader.errorText();
            return std::nullopt;
        }
    }

    QStringList wanted = range.phones;
    wanted.removeDuplicates();
    // On the office database no more parts than the reads allowed at once.
    int workers = m_workers;
    if (m_file.isServer() && ReaderSlots::limit() > 0)
        workers = std::min(workers, ReaderSlots::limit());
    std::vector<std::unique_ptr<Part>> parts = Share(spans, wanted, workers);
    double whole = 0;
    for (const auto& part : parts)
        whole += part->weight;
    double told = -1;
    auto tell = [&](double done) {
        if (!progress || done - told < 0.01)
            return true;
        told = done;
        return progress(std::min(done, 1.0));
    };
    const QString stoppedText = QStringLiteral("the report was stopped");
    if (!tell(0)) {
        m_error = stoppedText;
        return std::nullopt;
    }

    // The parts read side by side; this thread tells the progress and passes on the word to stop.
    Pace pace;
    pace.step = whole / 100.0 / double(parts.size());
    pace.running = int(parts.size());
    const Job job{m_file, &m_rules, &stores, &customers, &spans, fromT, endT, closeT};
    std::vector<std::thread> threads;
    for (auto& part : parts)
        threads.emplace_back(Read, std::cref(job), std::ref(*part), std::ref(pace));
    bool stopped = false;
    for (;;) {
        std::unique_lock lock(pace.mutex);
        pace.woken.wait(lock, [&] { return pace.news; });
        pace.news = false;
        const bool over = pace.running == 0;
        lock.unlock();
        if (over)
            break;
        double done = 0;
        for (const auto& part : parts)
            done += part->done.load(std::memory_order_relaxed);
        if (!stopped && whole > 0 && !tell(done / whole)) {
            stopped = true;
            pace.stop = true;
        }
    }
    for (std::thread& t : threads)
        t.join();
    for (const auto& part : parts)
        if (part->failed) {
            m_error = part->error;
            return std::nullopt;
        }
    if (stopped) {
        m_error = stoppedText;
        return std::nullopt;
    }

    for (const auto& part : parts)
        for (const MemberWork& work : part->members)
            AddMember(report, work, job);
    Order(report);
    if (progress && !progress(1.0)) {
        m_error = stoppedText;
        return std::nullopt;
    }
    return report;
}
