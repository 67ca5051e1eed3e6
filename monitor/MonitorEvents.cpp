// The event log in the window: what happened to a member or the link, shown, kept in the
// history, announced, and taken to the map on a double-click.

#include "monitor/MonitorView.h"

#include "common/AppConfig.h"
#include "history/HistoryReader.h"
#include "history/HistoryRecorder.h"
#include "monitor/events/EventLogDock.h"
#include "monitor/events/EventLogModel.h"
#include "monitor/events/LinkNotifier.h"
#include "staff/StaffEvent.h"
#include "staff/StaffListModel.h"

#include <QDateTime>
#include <QTimer>

#include <utility>

namespace {

QStringList KindsOf(const QString& setting)
{
    QStringList kinds;
    for (const QString& part : setting.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString kind = part.trimmed();
        if (!kind.isEmpty() && !kinds.contains(kind))
            kinds << kind;
    }
    return kinds;
}

} // namespace

void MonitorView::buildEventLog()
{
    eventLog = new EventLogDock(this);
    eventLog->hide();
    connect(eventLog, &EventLogDock::eventActivated, this, &MonitorView::eventLogActivate);
    // What happens to the members (joined, left, stale, lost, stopped, at the store and away).
    connect(staffList, &StaffListModel::staffEvent, this, &MonitorView::showStaffEvent);
}

void MonitorView::showStaffEvent(const StaffEvent& event)
{
    if (m_eventsForLog.isEmpty())
        QTimer::singleShot(0, this, [this] { eventLog->model()->add(std::exchange(m_eventsForLog, {})); });
    m_eventsForLog.append(event);
    if (m_recorder)
        m_recorder->record(HistoryEvent{event.t, event.kind, event.phone, event.name, event.text});
    if (m_notifier)
        m_notifier->notifyEvent(event);
}

void MonitorView::setNotifier(LinkNotifier* notifier)
{
    if (m_notifier)
        disconnect(m_notifier, nullptr, this, nullptr);
    m_notifier = notifier;
    if (!notifier)
        return;
    notifier->setNotifyKinds(KindsOf(config.notify_kinds));
    connect(notifier, &LinkNotifier::linkEvent, this, &MonitorView::showStaffEvent);
}

void MonitorView::reloadEventLog(const QString& historyFile)
{
    // One query on the time index, at most as many rows as the log keeps, once at start:
    // quick enough to run here.
    HistoryReader reader(historyFile);
    if (!reader.open())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QList<HistoryEvent> stored =
        reader.events(now - kEventReloadMs, now, EventLogModel::kinds(), EventLogModel::kDefaultMaxRows);
    QList<StaffEvent> events;
    events.reserve(stored.size());
    for (const HistoryEvent& e : stored)
        events.append(StaffEvent{e.t, e.kind, e.phone, e.name, e.text});
    eventLog->model()->reset(std::move(events));
}

void MonitorView::eventLogActivate(const StaffEvent& event)
{
    const qint64 age = QDateTime::currentMSecsSinceEpoch() - event.t;
    if (age > kEventReplayAfterMs && m_replay) {
        replayFrom(event.t);
        return;
    }
    const int row = event.phone.isEmpty() ? -1 : staffList->find(event.phone);
    if (row >= 0)
        centreOnStaffRow(row);
}
