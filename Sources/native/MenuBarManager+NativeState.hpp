#pragma once

// The native-visibility mode's state: the restriction in force, the collapse generation, the
// expanded rescue and launch grace, and what the native-mode scan learnt about the hosted items.
// Seen only by the native subsystem's manager files (native/+Native, hiding/+NativeRefresh); the
// rest of the manager asks through the members in the header's native block.
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/native/MenuBarVisibilityRestriction.hpp"
#include "Sources/native/NotchRescue.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct MenuBarManager::NativeState {
    MenuBarVisibilityRestriction restriction;
    std::int64_t collapseGeneration = 0;
    // Set once the system was seen dropping Corvane's own control under the collapsed allow list:
    // from then on this run restricts nothing while expanded.
    bool isAllowListUnsafe = false;
    // The pending re-apply of the collapsed plan after the hidden set changed.
    rt::TaskHandle<void> relaunchRestrictionTask;
    // The pending move of the control beside the notch after a collapse.
    rt::ReplaceableTask<> pinControlTask;
    // The one rescan pending after a launch or a termination.
    rt::ReplaceableTask<> rescueScanTask;
    // Looks at freshly launched applications' item counts until their icons have settled.
    rt::ReplaceableTask<> launchWatchTask;
    // The clock lift: the restriction let go while the user clicks the clock.
    rt::Subscription pointerMonitor;
    bool isLiftedForClock = false;
    std::optional<NativeClockLiftPolicy::HeldPress> clockHeldPress;
    std::optional<double> clockLiftedAt; // uptime, seconds
    rt::ReplaceableTask<> clockReplayTask;
    rt::ReplaceableTask<> clockRestoreTask;
    // Set while a restore is scheduled and has not begun to act; a second request leaves it be.
    bool isClockRestorePending = false;
    // Replaced only through storeExpandedRescue, which persists a change of its identifiers.
    NativeExpandedRescueLatch expandedRescue;
    // A latch restored at launch has no measured frontier yet: its first clean scan counts its room
    // from the notch's edge, where the lane stood when those items were crowded out.
    bool restoredLatchAwaitsFrontier = false;
    // The expanded plan the last eligible scan wanted while the restriction still carried another.
    std::optional<NativeVisibilityPlan> planAwaitingRecheck;
    // The latched or hidden item the tray lets through for the moment to press it.
    std::optional<std::string> revealedTrayItemIdentifier;
    // The apply of the latest expanded plan; stays set after a good apply. Its generation drops the
    // answer of an apply that a newer plan overtook.
    rt::TaskHandle<void> expandedRestrictionTask;
    std::int64_t expandedRestrictionGeneration = 0;
    // The one delayed rescan while expanded.
    rt::ReplaceableTask<> expandedRescanTask;
    NativeLaunchGrace launchGrace;

    // Every hosted item seen, by identifier, with its icon.
    std::map<std::string, MenuBarItem> itemCatalog;
    // The clock item's frames in AppKit screen coordinates, from the last scan that reached the agent.
    std::vector<Rect> clockRects;
    // The last measured width of each item that stood, untrapped, in the bar.
    std::map<std::string, double> laneWidths;
};
