#pragma once

#include "Sources/hiding/NotchRescue.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/items/MenuBarScreenGeometry.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The items the notch crowds out while the bar is expanded in the native mode, held out of the menu
// bar and shown in the tray. A crowded-out item is admitted only when two latching scans in a row
// see it; room that opens in the lane gives back one unit (an application, or one system item) at a
// time, and a give-back that crowds something else out is taken back and remembered. Pure value
// code: times are seconds of uptime passed in by the caller.
struct NativeExpandedRescueLatch {
    // A give-back waiting for the next latching scan to prove it landed.
    struct PendingRelease {
        std::string unit;
        std::set<std::string> identifiers;
        double room = 0;
        double time = 0;
        friend bool operator==(const PendingRelease&, const PendingRelease&) = default;
    };

    std::set<std::string> identifiers;
    std::set<std::string> unconfirmedIdentifiers;
    // The lane at its most crowded while nothing new was crowded out. Kept as a plain field so that
    // whoever restores a latch can seed it.
    std::optional<NotchRescuePolicy::LaneLayout> frontier;
    std::optional<PendingRelease> pendingRelease;
    std::map<std::string, double> failedReleaseRooms; // by unit

    friend bool operator==(const NativeExpandedRescueLatch&, const NativeExpandedRescueLatch&) = default;

    // What the latch admits and gives back as one: the whole lower-cased identifier of a system
    // item, the lower-cased owner of any other.
    static std::string unit(std::string_view identifier);

    // After a scan: `trappedIdentifiers` crowded out now, `runningBundleIdentifiers` lower-cased.
    // True when `identifiers` changed.
    bool update(const std::set<std::string>& trappedIdentifiers,
                const std::set<std::string>& runningBundleIdentifiers, bool isLatching, bool replacesExisting,
                const std::optional<NotchRescuePolicy::LaneLayout>& lane, double now);

    // Gives back the first unit (in `order`, then the rest sorted) that fits the room opened since
    // the frontier; at most one per call. The identifiers given back, or none.
    std::set<std::string> releaseFitting(const std::optional<NotchRescuePolicy::LaneLayout>& lane,
                                         const std::vector<MenuBarItemSnapshot>& catalog,
                                         const std::map<std::string, double>& measuredWidths,
                                         const std::vector<std::string>& order, double now);

    // Placeholders (zero frame, visible, not parked) for held catalog items the scan did not find,
    // in catalog order; the notch rescue policy calls them `noSlot`, so the tray lists them.
    std::vector<MenuBarItemSnapshot>
    pendingItems(const std::vector<MenuBarItemSnapshot>& catalog,
                 const std::set<std::string>& presentIdentifiers,
                 const std::set<std::string>& runningBundleIdentifiers) const;

    // The scan's items in order, held ones as placeholders and stacked ones marked parked.
    std::vector<MenuBarItemSnapshot> presenting(const std::vector<MenuBarItemSnapshot>& items,
                                                const std::vector<MenuBarScreenGeometry>& screens) const;

    // What the latch keeps out of the expanded bar: the lower-cased owners of its application items
    // (with their aliases), and its system items' identifiers lower-cased.
    std::set<std::string> keptOutIdentifiers() const;

    // Whether the latch holds this item: its identifier is latched, or it is an application item of
    // a latched application.
    bool holds(const MenuBarItemSnapshot& item) const;

  private:
    void latch(const std::set<std::string>& trapped, bool replacesExisting,
               const std::optional<NotchRescuePolicy::LaneLayout>& lane, double now);
    std::set<std::string> newlyTrapped(const std::set<std::string>& trapped) const;
    bool isHeld(const MenuBarItemSnapshot& item, const std::set<std::string>& hiddenBundles) const;
};
