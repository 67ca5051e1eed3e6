/*
 * Turns the history's stored texts into typed points: the store's places for judging rounds, and
 * the customers' markers. Both readers send each event's text through the same parser and skip
 * what it refuses, so one damaged event costs only itself.
 */
#include "report/StorePlaces.h"

#include <QStringList>

#include <limits>

namespace {

// "x,y" in KATEC metres, as the history keeps where the store stands and a customer's
// marker; none when unreadable.
std::optional<std::pair<qint64, qint64>> StorePoint(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    bool xOk = false;
    bool yOk = false;
    const qint64 x = parts.at(0).trimmed().toLongLong(&xOk);
    const qint64 y = parts.at(1).trimmed().toLongLong(&yOk);
    // Zero or less is no position, so "0,5" is refused just as "a,5" is.
    if (!xOk || !yOk || x <= 0 || y <= 0)
        return std::nullopt;
    return std::pair{x, y};
}

}  // namespace

std::vector<StoreAt> StoredStorePlaces(HistoryReader& reader, qint64 fromT, qint64 endT, QString* storeName)
{
    const QStringList storeKind{StoreEventKind()};
    // One event up to and including fromT gives the place the store already had. The next read
    // starts at fromT + 1, so an event at exactly fromT is not taken twice.
    QList<HistoryEvent> storeEvents = reader.events(std::numeric_limits<qint64>::min(), fromT, storeKind, 1);
    storeEvents += reader.events(fromT + 1, endT - 1, storeKind);
    std::vector<StoreAt> stores;
    for (const HistoryEvent& e : storeEvents) {
        const auto point = StorePoint(e.text);
        if (!point)
            continue;
        stores.push_back({e.t, point});
        if (storeName && !e.name.isEmpty())
            *storeName = e.name;
    }
    return stores;
}

std::vector<CustomerMark> StoredCustomers(HistoryReader& reader, qint64 fromT, qint64 endT)
{
    std::vector<CustomerMark> marks;
    for (const HistoryEvent& e : reader.events(fromT, endT - 1, {CustomerEventKind()}))
        if (const auto point = StorePoint(e.text))
            marks.push_back({e.t, point->first, point->second});
    return marks;
}
