#pragma once
// What a listed member is doing, as one word in the list's "상태" column and one value for
// the map page: moving, stopped, at the store, overspeed, stale or lost. A member who stopped reporting
// is stale or lost whatever they did last; one riding too fast is overspeed wherever they
// are; one standing at the store is at the store, not stopped.

#include "staff/StaffAge.h"

#include <QMetaType>
#include <QString>

// In order of precedence, weakest first.
enum class StaffState { Moving, Stopped, AtStore, Overspeed, Stale, Lost };
Q_DECLARE_METATYPE(StaffState)
constexpr int kStaffStates = 6;

struct MotionLimits {
    double movedM = 30;          // a move is more than this far (KATEC metres) from where the member stood
    qint64 stoppedMs = 300'000;  // reporting without a move this long is stopped; 0: never
    double storeRadiusM = 150;   // within this of the store is at the store; leaving takes 1.3 × it
};

// How far beyond the store's radius a member at the store must go to have left it, so GPS
// jitter at the edge does not make them arrive and leave over and over.
constexpr double kStoreLeaveFactor = 1.3;

StaffState StaffStateOf(Freshness freshness, bool atStore, bool stopped, bool overspeed = false);
// "이동", "정지", "매장", "과속", "지연" or "끊김".
QString StaffStateWord(StaffState state);
// "fresh" (moving), "stopped", "at_store", "overspeed", "stale" or "lost", as the map page knows them.
QString StaffStateName(StaffState state);
// "850 m" under a kilometre, else "1.2 km"; empty below zero (no distance known).
QString DistanceText(double metres);
