/*
 * Reads the day's tracks on a worker thread and hands them to the staff list on the object's own
 * thread. start opens the seeding and each attempt goes through read, which runs one at a time and
 * only while the list still waits for its seed. A failure arms a single-shot timer that calls read
 * again; success ends the cycle.
 */
#include "monitor/list/DaySeeder.h"

#include "report/DayTracks.h"
#include "staff/StaffListModel.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent>

namespace {

constexpr int kFirstPauseMs = 5'000;
constexpr int kLongestPauseMs = 60'000;

struct Outcome {
    std::optional<DaySeed> seed;
    QString error;
};

}  // namespace

DaySeeder::DaySeeder(StaffListModel* list, const HistoryPlace& place, QObject* parent)
    : QObject(parent), m_list(list), m_place(place), m_again(new QTimer(this)), m_pauseMs(kFirstPauseMs),
      m_stop(std::make_shared<std::atomic<bool>>(false))
{
    m_again->setSingleShot(true);
    connect(m_again, &QTimer::timeout, this, &DaySeeder::read);
}

DaySeeder::~DaySeeder()
{
    // The flag is raised before the wait, so a running read can end early instead of being waited
    // for in full.
    m_stop->store(true);
    const auto watchers = findChildren<QFutureWatcher<Outcome>*>();
    for (QFutureWatcher<Outcome>* w : watchers)
        w->future().waitForFinished();
}

void DaySeeder::start()
{
    // The list must be pending first, or read would return at once.
    m_list->beginDaySeed();
    read();
}

void DaySeeder::retry()
{
    if (m_reading || !m_list->daySeedPending())
        return;
    m_again->stop();
    // The pauses start over at the shortest if this attempt fails too.
    m_pauseMs = kFirstPauseMs;
    read();
}

void DaySeeder::read()
{
    if (m_reading || !m_list->daySeedPending())
        return;
    m_reading = true;
    auto* watcher = new QFutureWatcher<Outcome>(this);
    // Connected before the future is set, so that the finish cannot be missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_reading = false;
        Outcome outcome = watcher->future().result();
        if (!outcome.seed) {
            failedWith(outcome.error);
            return;
        }
        // Counted before the seed is moved away.
        const int members = int(outcome.seed->members.size());
        m_list->adoptDaySeed(std::move(*outcome.seed));
        Q_EMIT seeded(members);
    });
    // What the worker needs is copied here, on the window thread.
    watcher->setFuture(QtConcurrent::run([place = m_place, rules = m_list->trackRules(), day = m_list->businessDay(),
                                          until = m_list->wallTime(), cutoffs = m_list->daySeedCutoffs(),
                                          stop = m_stop] {
        // Built inside the worker from copied values, so the read never touches the list.
        DayTracks tracks(place, rules);
        Outcome outcome;
        outcome.seed = tracks.read(day, until, cutoffs, [&stop] { return !stop->load(); });
        outcome.error = tracks.errorText();
        return outcome;
    }));
}

void DaySeeder::failedWith(const QString& why)
{
    if (m_stop->load() || !m_list->daySeedPending())
        return;
    Q_EMIT failed(why);
    m_again->start(m_pauseMs);
    // Failures in a row wait 5, 10, 20, 40 and then 60 seconds each time.
    m_pauseMs = std::min(m_pauseMs * 2, kLongestPauseMs);
}
