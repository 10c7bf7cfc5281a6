/*
 * Routes a click by the first matching condition, so the order of the tests is the precedence, and
 * separately tells whether an earlier press used up the release.
 */
#include "Sources/app/ControlClickRouting.hpp"

ControlClickRoute ControlClickRouting::route(const Inputs& in) {
    if (in.firstRunHintWasShown) return ControlClickRoute::showConfiguration;
    if (in.pendingArrivalCount > 0) return ControlClickRoute::showNewArrivals;
    const bool energyPopoverFree = !in.isTrayVisible && !in.isHungryAppsPopoverShown;
    // With one hungry app and the tray visible, an expanded bar falls through to toggling, while a
    // collapsed one still reveals.
    if (in.hungryAppCount > 0 && (in.isCollapsed || energyPopoverFree))
        return ControlClickRoute::revealHungryApps;
    return ControlClickRoute::toggleCollapse;
}

bool ControlClickRouting::swallows(std::optional<double> markedAt, double now) {
    // No mark swallows nothing; a mark at 10.0 swallows a release at 10.9 but not at 11.0.
    return markedAt && now - *markedAt < 1.0;
}
