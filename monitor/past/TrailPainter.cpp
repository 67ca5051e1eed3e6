#include "monitor/past/TrailPainter.h"

#include "link/MapCalls.h"
#include "staff/StaffColumns.h"
#include "staff/StaffListModel.h"
#include "monitor/past/HistoryQueries.h"

#include <QDateTime>

namespace {

const QString kTrailFunction = QStringLiteral("setRiderTrail");
const QString kNoTrail = QStringLiteral("[]");

}  // namespace

TrailPainter::TrailPainter(StaffListModel* list, HistoryQueries* history, MapCalls& page, int trailMinutes,
                           QObject* parent)
    : QObject(parent), m_list(list), m_history(history), m_page(page),
      m_trailMs(qint64(qMax(1, trailMinutes)) * 60000), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    connect(m_history, &HistoryQueries::trailRead, this, &TrailPainter::onTrail);
    connect(m_list, &StaffListModel::reported, this, &TrailPainter::onReported);
    // Members leave the list: their trails go at the next look.
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &TrailPainter::reconcile);
    m_tick.start();
}

void TrailPainter::setSelected(const QString& phone)
{
    if (phone == m_selected)
        return;
    m_selected = phone;
    reconcile();
}

void TrailPainter::setShowAll(bool on)
{
    m_showAll = on;
    reconcile();
}

void TrailPainter::setPaused(bool paused)
{
    m_paused = paused;
    reconcile();
}

void TrailPainter::drawAgain()
{
    m_shown.clear();
    m_reported.clear();
    reconcile();
}

QSet<QString> TrailPainter::wanted() const
{
    QSet<QString> phones;
    if (m_paused)
        return phones;
    if (!m_selected.isEmpty() && m_list->find(m_selected) >= 0)
        phones.insert(m_selected);
    if (m_showAll) {
        for (int row = 0; row < m_list->rowCount(); ++row) {
            const QString phone = m_list->text(row, StaffColumn::Phone);
            if (!phone.isEmpty())
                phones.insert(phone);
        }
    }
    return phones;
}

void TrailPainter::reconcile()
{
    const QSet<QString> want = wanted();
    const QList<QString> shown = m_shown.keys();
    for (const QString& phone : shown) {
        if (!want.contains(phone))
            clear(phone);
    }
    const qint64 now = m_clock();
    for (const QString& phone : want) {
        const auto it = m_shown.constFind(phone);
        if (it == m_shown.cend()) {
            ask(phone, now);
            continue;
        }
        const qint64 since = now - it.value();
        if ((m_reported.contains(phone) && since >= kRefreshMs) || since >= kAgeRefreshMs)
            ask(phone, now);
    }
}

void TrailPainter::ask(const QString& phone, qint64 now)
{
    // One read a member at a time; a report meanwhile asks again once it is answered.
    if (m_reading.contains(phone)) {
        m_reported.insert(phone);
        return;
    }
    m_shown.insert(phone, now);
    m_reported.remove(phone);
    m_reading.insert(phone);
    m_history->askTrail(phone, now - m_trailMs, now);
}

void TrailPainter::clear(const QString& phone)
{
    m_shown.remove(phone);
    m_reported.remove(phone);
    try {
        m_page.CallOptionalMapFunction(kTrailFunction, {phone, kNoTrail});
    } catch (...) {
        // No browser yet: nothing is drawn.
    }
}

void TrailPainter::onTrail(const QString& phone, const QList<TrailPoint>& points)
{
    m_reading.remove(phone);
    // Cleared while it was being read.
    if (!m_shown.contains(phone))
        return;
    try {
        m_page.CallOptionalMapFunction(kTrailFunction, {phone, TrailJson(points, m_clock())});
    } catch (...) {
    }
}

void TrailPainter::onReported(int row)
{
    const QString phone = m_list->text(row, StaffColumn::Phone);
    if (m_shown.contains(phone))
        m_reported.insert(phone);
}

QString TrailPainter::TrailJson(const QList<TrailPoint>& points, qint64 now)
{
    QString json;
    json.reserve(points.size() * 40 + 2);
    json += u'[';
    for (const TrailPoint& p : points) {
        if (json.size() > 1)
            json += u',';
        const qint64 ago = qMax<qint64>(0, (now - p.t) / 1000);
        json += u'[' + QString::number(p.lon, 'f', 6) + u',' + QString::number(p.lat, 'f', 6) + u','
            + QString::number(ago) + u']';
    }
    json += u']';
    return json;
}
