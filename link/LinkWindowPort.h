#pragma once
// What the server link shows in and reads from the window besides the staff list: the staff
// count, the connection state and the map centre boxes. The window implements it; the link's
// drivers (tests, benchmark, fuzzer) may implement it their own way.

#include "link/LinkOutage.h"

#include <QString>

#include <functional>

class LinkWindowPort {
public:
    virtual ~LinkWindowPort() = default;
    // The count beside the staff list ("12 명").
    virtual void showStaffCount(const QString& text) = 0;
    // The connection panel: accepted by the dispatch server, or not (refused, dropped).
    virtual void showServerAccepted(bool accepted) = 0;
    // Each change of an accepted link's outage: its start, every attempt and its failure, and
    // its end (the outage is then no longer down). A window without the countdown ignores it.
    virtual void showLinkOutage(const LinkOutage& /*outage*/) {}
    // What the window runs when the operator asks to reconnect at once (the link decides
    // whether that does anything). Given once, by the link's constructor.
    virtual void setReconnectAction(std::function<void()> /*reconnectNow*/) {}
    // The map centre as the page last reported it, longitude and latitude as typed texts.
    virtual QString centreLongitude() const = 0;
    virtual QString centreLatitude() const = 0;
};
