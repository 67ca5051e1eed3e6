/*
 * Runs a report source on a worker thread and brings its outcome back as signals on the runner's
 * own thread. Each start() makes a watcher of its own and points m_current at it; watchers of
 * older requests still end in finished(), which deletes them but emits for m_current alone. Run()
 * works on the other thread and turns exceptions into the outcome's error text, while the promise
 * carries progress out and cancellation in.
 */
#include "monitor/report/ReportRunner.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <exception>

namespace {

constexpr int kProgressSteps = 1000;

ReportRunner::Outcome Run(const ReportSource& source, const ReportRange& range, QPromise<ReportRunner::Outcome>& promise)
{
    ReportRunner::Outcome outcome;
    const ReportBuilder::Progress progress = [&promise](double done) {
        // A source may overshoot: 0.25 becomes step 250 and 1.2 is held at 1000. start() divides
        // by the same constant, so 250 is told as 0.25.
        promise.setProgressValue(int(std::clamp(done, 0.0, 1.0) * kProgressSteps));
        return !promise.isCanceled();
    };
    try {
        outcome.report = source(range, progress);
        if (!outcome.report && !promise.isCanceled())
            outcome.error = QStringLiteral("기록에서 아무것도 얻지 못했습니다");
    } catch (const std::exception& e) {
        outcome.error = QString::fromUtf8(e.what());
    } catch (...) {
        outcome.error = QStringLiteral("알 수 없는 오류");
    }
    return outcome;
}

}  // namespace

ReportRunner::ReportRunner(ReportSource source, QObject* parent, int slowAfterMs)
    : QObject(parent), m_source(std::move(source)), m_slow(new QTimer(this))
{
    m_slow->setSingleShot(true);
    m_slow->setInterval(slowAfterMs);
    connect(m_slow, &QTimer::timeout, this, [this] {
        if (running())
            Q_EMIT slow();
    });
}

ReportRunner::~ReportRunner()
{
    // The children include watchers that newer requests replaced. All are cancelled before the
    // first wait, so their builds wind down together.
    const auto watchers = findChildren<QFutureWatcher<Outcome>*>();
    for (QFutureWatcher<Outcome>* w : watchers)
        w->future().cancel();
    for (QFutureWatcher<Outcome>* w : watchers)
        w->future().waitForFinished();
}

void ReportRunner::start(const ReportRange& range)
{
    if (m_current)
        m_current->future().cancel();  // its end still comes, to finished(), and is dropped there
    auto* watcher = new QFutureWatcher<Outcome>(this);
    m_current = watcher;
    connect(watcher, &QFutureWatcherBase::progressValueChanged, this, [this, watcher](int value) {
        if (watcher == m_current)
            Q_EMIT progressed(double(value) / kProgressSteps);
    });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { finished(watcher); });
    // Set after the connects, so no signal of the watcher is missed. The worker gets copies of
    // source and range and touches no member of the runner.
    watcher->setFuture(QtConcurrent::run([source = m_source, range](QPromise<Outcome>& promise) {
        promise.setProgressRange(0, kProgressSteps);
        promise.addResult(Run(source, range, promise));
    }));
    m_slow->start();
}

void ReportRunner::finished(QFutureWatcher<Outcome>* watcher)
{
    watcher->deleteLater();
    if (watcher != m_current)
        return;
    m_current = nullptr;
    // Stopped before the outcome is told, so a finished build cannot be called slow.
    m_slow->stop();
    const QFuture<Outcome> future = watcher->future();
    if (future.resultCount() == 0)
        return;  // stopped before it gave anything
    Outcome outcome = future.result();
    if (outcome.report)
        Q_EMIT built(std::make_shared<const Report>(std::move(*outcome.report)));
    else if (!outcome.error.isEmpty())
        Q_EMIT failed(outcome.error);
}
