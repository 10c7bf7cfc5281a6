#pragma once

#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/items/MenuBarScreenGeometry.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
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

// Launch times of freshly launched processes, for the grace before their icons have a slot.
struct NativeLaunchGrace {
    std::map<std::int32_t, double> launchTimes;
    std::map<std::int32_t, double> graceStarts;
    std::map<std::int32_t, int> iconCounts;
    // When the launch watch last looked at the watched processes' extras.
    std::optional<double> lastCheck;

    void recordLaunch(const std::set<std::int32_t>& processIdentifiers, double now);
    void retain(const std::set<std::int32_t>& processIdentifiers, double now);
    // The processes launched less than 15 s before `now`: their extras are asked at every scan.
    std::set<std::int32_t> watchedProcesses(double now) const;
    // Whether some grace (5 s from its start) ended after `after` and no later than `through`.
    bool didGraceEnd(double after, double through) const;
    // Takes the watched processes' item counts: a count that grew starts the process's grace again.
    // Due (true) when a grace ended since the last check, or a watched process shows items.
    bool watch(const std::map<std::int32_t, int>& counts, double now);
    // When the watch looks next after `t`: at the next grace end, and every 1.5 s or so while a
    // process is within 15 s of its launch; none when nothing is left to watch.
    std::optional<double> nextCheck(double t) const;
    // The snapshots, in order, without those of a process within 5 s of its grace start that have no
    // place yet (an empty frame, or one the notch rescue finds off the menu bar), unless `isHeld`
    // answers true for the item.
    std::vector<MenuBarItemSnapshot>
    withoutUnplacedItems(const std::vector<MenuBarItemSnapshot>& items,
                         const std::vector<MenuBarScreenGeometry>& screens, double now,
                         const std::function<bool(const MenuBarItemSnapshot&)>& isHeld) const;
};

// Which items the notch (or a lack of room beside it) keeps from being seen, and why. Frames are
// Accessibility frames (top-left origin); screens are AppKit geometries, flipped about the first.
// A frame is read by its magnitude everywhere here (Rect's width and edges are standardised), so a
// frame with a negative size is the same rectangle to every rule and to the tray's own ordering.
namespace NotchRescuePolicy {

// In the order the rules are tried: an item behind the notch may also be parked, but the notch is
// the reason worth telling.
enum class TrapReason { behindNotch, parked, noSlot, offMenuBar, stacked };

std::string_view rawValue(TrapReason reason);
// Any other text gives no reason.
std::optional<TrapReason> trapReason(std::string_view rawValue);

// The lane of items right of the notch, as one scan measured it.
struct LaneLayout {
    Rect screenFrame;       // the notched screen's frame
    double leadingEdge = 0; // the smallest minX of the frames in the lane
    double itemSpacing = 0; // the typical gap between neighbours; 0 when none was measured
    int laidOutCount = 0;
    friend bool operator==(const LaneLayout&, const LaneLayout&) = default;
};

// One reason (or none) per item, in the items' order; none for everything without a notched screen.
std::vector<std::optional<TrapReason>> trapReasons(const std::vector<MenuBarItemSnapshot>& items,
                                                   const std::vector<MenuBarScreenGeometry>& screens);

// The snapshots that have a reason, in order.
std::vector<MenuBarItemSnapshot> trappedItems(const std::vector<MenuBarItemSnapshot>& items,
                                              const std::vector<MenuBarScreenGeometry>& screens);

// The lane right of the first notched screen's notch, from the untrapped items and `laneFrames`
// (frames known to stand there, such as the control item's). None without a notch or a frame in it.
std::optional<LaneLayout> laneLayout(const std::vector<MenuBarItemSnapshot>& items,
                                     const std::vector<Rect>& laneFrames,
                                     const std::vector<MenuBarScreenGeometry>& screens);

} // namespace NotchRescuePolicy
