#pragma once
// How long ago a staff member last reported, as the list shows it ("8초", "3분", "1시간",
// "2일"), and whether that report is fresh, stale or lost.

#include <QMetaType>
#include <QString>

enum class Freshness { Fresh, Stale, Lost };
Q_DECLARE_METATYPE(Freshness)

struct FreshnessLimits {
    qint64 staleMs = 60'000;   // 0: never stale
    qint64 lostMs = 300'000;   // 0: never lost
};

// The whole seconds, minutes, hours or days in ageMs (rounded down); empty below zero.
QString AgeText(qint64 ageMs);
// The state of a report ageMs old; lost wins where both limits are passed.
Freshness FreshnessOf(qint64 ageMs, const FreshnessLimits& limits);
// "fresh", "stale" or "lost", as the map page knows them.
QString FreshnessName(Freshness state);
