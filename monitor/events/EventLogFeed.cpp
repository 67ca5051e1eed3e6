/*
 * Live events enter through showStaffEvent, wait in m_eventsForLog until a zero timer moves them
 * into the dock's model, and, with a recorder, also wait in m_merge for their stored copies. Rows
 * read from the history, by reload or through the EventWatch signals, meet them in showStored,
 * which keeps, replaces or adds. Marks go out through m_markHandled and come back through
 * showHandled. setRecorder ties this together: it sets the merge window before reading stored
 * rows, then installs the mark callback.
 */
#include "monitor/events/EventLogFeed.h"

#include "history/office/EventWatch.h"
#include "history/core/HistoryReader.h"
#include "history/core/HistoryRecorder.h"
#include "monitor/events/EventLogDock.h"
#include "monitor/events/EventLogModel.h"
#include "monitor/events/LinkNotifier.h"

#include <QDateTime>
#include <QTimer>

#include <cstdio>

#include <utility>

namespace {

QStringList KindsOf(const QString& setting)
{
    QStringList kinds;
    for (const QString& part : setting.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString kind = part.trimmed();
        // SkipEmptyParts drops only parts without a single character, so a part of blanks is
        // caught here after trimming: "a, ,b,a" gives a and b.
        if (!kind.isEmpty() && !kinds.contains(kind))
            kinds << kind;
    }
    return kinds;
}

} // namespace

// centreOn and replayAt are called without a check, so both must hold a function. The merge starts
// with a window of 0 until setRecorder chooses one.
EventLogFeed::EventLogFeed(const QString& notifyKinds, CentreOn centreOn, ReplayAt replayAt, QWidget* window)
    : QObject(window), m_notifyKinds(KindsOf(notifyKinds)), m_centreOn(std::move(centreOn)),
      m_replayAt(std::move(replayAt)), m_dock(new EventLogDock(window)),
      m_merge(EventLogModel::kDefaultMaxRows, 0)
{
    m_dock->hide();
    connect(m_dock, &EventLogDock::eventActivated, this, &EventLogFeed::eventLogActivate);
    connect(m_dock, &EventLogDock::handleRequested, this, [this](const StaffEvent& event) {
        if (m_markHandled)
            m_markHandled(event);
    });
}

void EventLogFeed::showStaffEvent(const StaffEvent& event)
{
    // Only the first event of a batch starts the timer; the others find the list filled and go
    // along.
    if (m_eventsForLog.isEmpty())
        QTimer::singleShot(0, this, &EventLogFeed::showLiveEvents);
    m_eventsForLog.append(event);
    if (m_recorder) {
        // Until the history gives it back, stored by this monitor or by another of the store.
        m_merge.shownLive(event);
        m_recorder->record(HistoryEvent{event.t, event.kind, event.phone, event.name, event.text});
    }
    if (m_notifier)
        m_notifier->notifyEvent(event);
}

void EventLogFeed::setNotifier(LinkNotifier* notifier)
{
    // Otherwise the old notifier's link events would still arrive, and setting the same notifier
    // twice would log each of them twice.
    if (m_notifier)
        disconnect(m_notifier, nullptr, this, nullptr);
    m_notifier = notifier;
    if (!notifier)
        return;
    notifier->setNotifyKinds(m_notifyKinds);
    connect(notifier, &LinkNotifier::linkEvent, this, &EventLogFeed::showStaffEvent);
}

void EventLogFeed::setRecorder(HistoryRecorder* recorder, const HistoryPlace& historyFile)
{
    m_recorder = recorder;
    // The QPointer turns null by itself, which the mark callback checks before it uses the watch.
    delete m_watch;
    if (!recorder) {
        setMarkHandled({});
        return;
    }
    // One file has one recorder: what it gives back is the very event shown.
    m_merge.setWindow(historyFile.isServer() ? kSameEventWithinMs : 0);
    // A server's rows come later, through the watch. Rows of a file that the watch reports again
    // are found in the log by showStored and not added twice.
    if (!historyFile.isServer())
        reload(historyFile);
    watch(historyFile);
}

void EventLogFeed::setOperator(std::function<QString()> login, const QString& host)
{
    m_login = std::move(login);
    m_host = host;
}

void EventLogFeed::watch(const HistoryPlace& historyFile)
{
    m_watch = new EventWatch(historyFile, QDateTime::currentMSecsSinceEpoch() - kEventReloadMs,
                             EventLogModel::kDefaultMaxRows, this);
    connect(m_watch, &EventWatch::eventsLoaded, this, &EventLogFeed::showStored);
    connect(m_watch, &EventWatch::eventsStored, this, &EventLogFeed::showStored);
    connect(m_watch, &EventWatch::handled, this, [this](const HandledMark& m) {
        showHandled(m.t, m.kind, m.phone, m.by, m.host, m.at);
    });
    connect(m_watch, &EventWatch::markFailed, this, [](const QString& why) {
        std::fprintf(stderr, "history: a handled mark could not be stored (%s)\n", qPrintable(why));
    });
    setMarkHandled([this](const StaffEvent& event) {
        if (!m_watch)
            return;
        m_watch->mark({event.t, event.kind, event.phone, m_login ? m_login() : QString(), m_host,
                       QDateTime::currentMSecsSinceEpoch()});
    });
}

void EventLogFeed::reload(const HistoryPlace& historyFile)
{
    // One query on the time index, at most as many rows as the log keeps, once at start:
    // quick enough to run here.
    HistoryReader reader(historyFile);
    if (!reader.open())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    showStored(reader.events(now - kEventReloadMs, now, EventLogModel::kinds(), EventLogModel::kDefaultMaxRows));
}

void EventLogFeed::showLiveEvents()
{
    // The exchange leaves the list empty, so the next event starts a new timer.
    m_dock->model()->add(std::exchange(m_eventsForLog, {}));
}

void EventLogFeed::showStored(const QList<HistoryEvent>& stored)
{
    // This turn's live events first, so that their stored copies find them.
    if (!m_eventsForLog.isEmpty())
        showLiveEvents();
    static const QStringList kinds = EventLogModel::kinds();
    EventLogModel* model = m_dock->model();
    QList<StaffEvent> added;
    for (const HistoryEvent& h : stored) {
        // What else the history keeps (where the store stands) is not the log's.
        if (!kinds.contains(h.kind))
            continue;
        StaffEvent e{h.t, h.kind, h.phone, h.name, h.text, h.handledBy, h.handledHost, h.handledAt};
        // The row is already there: its live copy stops waiting, and only a mark can be news.
        if (model->rowOf(e) >= 0) {
            m_merge.forget(e);
            if (e.handled())
                model->setHandled(e.t, e.kind, e.phone, e.handledBy, e.handledHost, e.handledAt);
            continue;
        }
        // Say a live event at 1000 was replaced by another monitor's copy at 4000: the copy stored
        // at 1000 would now come in as a second row.
        if (m_merge.matchedEarlier(e))
            continue;
        const std::optional<StaffEvent> live = m_merge.takeLive(e);
        // A match whose row is no longer in the log counts as none, and the stored event is added.
        const int row = live ? model->rowOf(*live) : -1;
        if (row < 0) {
            added.append(std::move(e));
            continue;
        }
        // A mark made on the live row goes with the event, under its stored name.
        const StaffEvent shown = model->event(row);
        // The mark was made under the live event's time, so it is sent again under the stored one.
        // A mark the stored event already carries wins.
        if (shown.handled() && !e.handled()) {
            e.handledBy = shown.handledBy;
            e.handledHost = shown.handledHost;
            e.handledAt = shown.handledAt;
            if (m_watch)
                m_watch->mark({e.t, e.kind, e.phone, e.handledBy, e.handledHost, e.handledAt});
        }
        model->replace(shown, e);
    }
    model->add(std::move(added));
}

void EventLogFeed::eventLogActivate(const StaffEvent& event)
{
    const qint64 age = QDateTime::currentMSecsSinceEpoch() - event.t;
    // An event 90 s old is replayed; at exactly 60 s, or when replayAt returns false, the map
    // centres instead. Without a phone, nothing is left to centre on.
    if (age > kEventReplayAfterMs && m_replayAt(event.t))
        return;
    if (!event.phone.isEmpty())
        m_centreOn(event.phone);
}

void EventLogFeed::setMarkHandled(MarkHandled mark)
{
    m_markHandled = std::move(mark);
    m_dock->setHandling(bool(m_markHandled));
}

void EventLogFeed::showHandled(qint64 t, const QString& kind, const QString& phone, const QString& by,
                               const QString& host, qint64 at)
{
    // An event of this turn is not in the log yet: it goes there marked.
    const StaffEvent named{t, kind, phone};
    for (StaffEvent& pending : m_eventsForLog) {
        // The first mark stays, so a later one does not change who handled the event.
        if (pending.sameEvent(named) && !pending.handled()) {
            pending.handledBy = by;
            pending.handledHost = host;
            pending.handledAt = at;
        }
    }
    m_dock->model()->setHandled(t, kind, phone, by, host, at);
}
