#pragma once

#include <optional>

// When a primary-button press on the control item closed a notice popover (seconds of system
// uptime); the release of that press must not act again.
struct ControlPressMark {
    std::optional<double> markedAt;
};

// Where a left click on the control item goes once nothing swallowed it and no popover claimed it.
enum class ControlClickRoute { showConfiguration, showNewArrivals, revealHungryApps, toggleCollapse };

namespace ControlClickRouting {

struct Inputs {
    bool firstRunHintWasShown = false;
    int pendingArrivalCount = 0;
    int hungryAppCount = 0;
    bool isCollapsed = false;
    bool isTrayVisible = false;
    bool isHungryAppsPopoverShown = false;
};

// The hint leads to Configure; pending arrivals come before energy, which comes before toggling. The
// energy popover needs the tray out of the way unless the bar is collapsed (revealing expands first).
ControlClickRoute route(const Inputs& inputs);

// Whether a mark set at `markedAt` swallows a release at `now` (within one second).
bool swallows(std::optional<double> markedAt, double now);

} // namespace ControlClickRouting
