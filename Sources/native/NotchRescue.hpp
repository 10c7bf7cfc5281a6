#pragma once

#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/items/MenuBarScreenGeometry.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// Which processes appeared and which went away between two looks at the running applications.
struct RunningProcessChanges {
    std::set<std::int32_t> launched;
    std::set<std::int32_t> terminated;

    RunningProcessChanges(const std::set<std::int32_t>& previous, const std::set<std::int32_t>& current);
};

// Per process, since when it reported no extras items, so that it is not asked again too soon.
struct ExtrasPresenceCache {
    double lifetime = 20; // seconds
    std::map<std::int32_t, double> emptySince;

    void retain(const std::set<std::int32_t>& processIdentifiers);
    std::vector<RunningApplicationSnapshot>
    applicationsToQuery(const std::vector<RunningApplicationSnapshot>& apps, double now) const;
    void record(const std::vector<RunningApplicationSnapshot>& queried,
                const std::vector<ExtrasMenuBarPresence>& presences, double now);
};

// The items the notch rescue holds in the tray while the bar is expanded.
struct NativeExpandedRescueLatch {
    std::set<std::string> identifiers;
};

// Launch times of freshly launched processes, for the grace before their icons have a slot.
struct NativeLaunchGrace {
    std::map<std::int32_t, double> launchedAt;
    std::map<std::int32_t, double> graceStartedAt;
    std::map<std::int32_t, int> iconCounts;

    void recordLaunch(const std::set<std::int32_t>& processIdentifiers, double now);
    void retain(const std::set<std::int32_t>& processIdentifiers, double now);
    // The snapshots, in order, without those of a process within 5 s of its grace start that have no
    // slot yet (an empty frame, or a frame off every screen's menu bar), unless `isHeld` answers true
    // for the item's identifier.
    std::vector<MenuBarItemSnapshot>
    withoutUnplacedItems(const std::vector<MenuBarItemSnapshot>& items,
                         const std::vector<MenuBarScreenGeometry>& screens, double now,
                         const std::function<bool(const std::string&)>& isHeld) const;
};

namespace NotchRescuePolicy {

// The snapshots the notch traps; none when no screen has a notch.
std::vector<MenuBarItemSnapshot> trappedItems(const std::vector<MenuBarItemSnapshot>& items,
                                              const std::vector<MenuBarScreenGeometry>& screens);

} // namespace NotchRescuePolicy
