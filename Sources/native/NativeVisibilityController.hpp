#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/runtime/Subscription.hpp"
#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/TaskScope.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Sources/hiding/HidingCore.hpp"
#include "Sources/hiding/NativeMode.hpp"
#include "Sources/hiding/NotchRescue.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/EventGate.hpp"
#include "Sources/items/MenuBarAgentScanner.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/items/MenuBarItemActivator.hpp"
#include "Sources/native/MenuBarVisibilityRestriction.hpp"
#include "Sources/native/NativeExpandedRescueLatch.hpp"
#include "Sources/native/NativeVisibilityPolicy.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class TrayActivationController;
struct MenuBarTrayEntry;

// The native-visibility mode: collapsing hands the system the collapsed allow list and checks that
// Corvane's own control survived it; the control is pinned beside the notch; while expanded on a
// notched screen the expanded rescue keeps trapped icons out of the bar (the tray shows them); a
// click on the clock lifts the restriction for Notification Center; a tray click on a held item lets
// it through for the press.
//
// It also takes the hiding core's agent scans (NativeHostedRefresh.cpp): the catalog of hosted items,
// the items the agent left without a slot, and what the expanded rescue learns from each scan.
//
// Owned by the manager, which it reaches through HidingCore and which reaches it through NativeMode;
// what it needs of the tray panel and the configuration popover comes through its hooks. Every task
// it starts lives in its own scope, its last member.
class NativeVisibilityController final : public NativeMode {
  public:
    struct Hooks {
        // Closes the tray panel (forgetting a tuck), ends a tray press and the tray's settle: a
        // collapse takes the tray down.
        std::function<void()> closeTray;
        // Shows or hides the tray for the bar as it is now.
        std::function<void()> syncTray;
        // A tray press, a pending activation or the room reserved for one.
        std::function<bool()> isTrayBusy;
        std::function<std::vector<MenuBarTrayEntry>()> trayEntries;
        // The tray's presses (the native road presses through them).
        std::function<TrayActivationController&()> trayActivation;
        // The configuration popover is opening or shown.
        std::function<bool()> isConfigurationPresented;
        // The first-run hint hangs from the control.
        std::function<bool()> isFirstRunHintShown;
    };

    NativeVisibilityController(HidingCore& core, std::string ownBundleIdentifier, Hooks hooks);
    ~NativeVisibilityController();
    NativeVisibilityController(const NativeVisibilityController&) = delete;
    NativeVisibilityController& operator=(const NativeVisibilityController&) = delete;

    // --- Collapse and the control check -------------------------------------------------------
    rt::Task<NativeCollapseOutcome> performNativeCollapse(bool persist);
    // The collapsed allow list for this moment.
    NativeVisibilityPlan currentNativePlan() const;
    // The running applications' bundle identifiers, lower-cased.
    std::set<std::string> runningBundleIdentifiers() const;
    rt::Task<bool> verifyOwnControlRemainsVisible(std::int64_t generation);
    void reapplyHidingAfterLayoutChange();
    // Makes a running collapse stale and stops the clock lift and the expanded rescue (expand, quit).
    void supersedeCollapse() override;
    bool hasRestriction() const override;
    void firstRunHintDidClose() override;
    rt::Task<void> keepControlInLane() override;
    bool controlRescueRefused() const override;
    bool isSeatingControl() const override {
        return state_.collapsesUnderWay > 0 || state_.pinControlTask.isRunning();
    }
    bool isHoldingControl() const override;
    void releaseRoomForControl() override;
    // Whether this system exposes the interface the native mode restricts the bar through.
    bool hasVisibilityInterface() override;
    // Quitting begins: a collapse in flight is superseded, the rescans after launches, the clock lift
    // and the expanded rescue end, and the restriction is withdrawn for good (with every activation
    // still awaiting its answer), before anything else of the quit runs.
    void prepareForTermination() override;
    // Ends every task of the controller (quitting); tasks started later end at once.
    void shutdown() override { tasks_.shutdown(); }

    // --- The control beside the notch ---------------------------------------------------------
    // Moves the control to the leading edge of the lane right of the notch after a delay (seconds),
    // replacing a pin still pending.
    void schedulePinControlToLeadingEdge(double delay);
    rt::Task<void> pinControlToLeadingEdge(std::int64_t generation);

    // --- The restriction while expanded -------------------------------------------------------
    // Applies the current expanded plan, or releases the restriction without one; the apply task
    // (empty when none was started).
    rt::TaskHandle<void> syncExpandedRestriction() override;
    void prepareExpandedRestriction();
    // The expanded restriction must stay off right now (popover, pending collapse, apply, ...).
    bool isExpandedAllowlistSuppressed() const;
    std::optional<NativeVisibilityPlan> expandedNativePlan() const;
    void scheduleExpandedAllowlistRescan(double seconds);

    // --- The clock lift (NativeClockLift.cpp) ------------------------------------------------
    // Points are AppKit screen coordinates, except postClockClick's, which are global top-left ones.
    // The monitor's events reach the controller only while it lives.
    void observePointerForClockLift() override;
    void handlePointerEvent(NativeClockLiftPolicy::PointerEvent event, Point at);
    bool isLiftedForClock() const { return state_.isLiftedForClock; }
    // The applications the collapsed bar keeps out to make room for the control, lower-cased.
    const std::set<std::string>& keptOutForControl() const { return state_.keptOutForControl; }
    void cancelClockLift();
    static bool isNotificationCenterPresented();
    // Posts nothing when the user's hand came down since `since` or holds a button now.
    static void postClockClick(Point at, const EventGate::HandMark& since);

    // --- Launches -----------------------------------------------------------------------------
    void refreshRestrictionAfterLaunch() override;
    void scheduleRescueScan() override;
    void watchLaunchedIcons() override;
    void retainLaunchGrace(const std::set<std::int32_t>& running, double now) override;
    void recordLaunches(const std::set<std::int32_t>& launched, double now) override;
    const NativeLaunchGrace& launchGrace() const { return state_.launchGrace; }

    // --- The expanded rescue ------------------------------------------------------------------
    const NativeExpandedRescueLatch& expandedRescue() const { return state_.expandedRescue; }
    // The latched identifiers stored at the last run (the older key is dropped unread).
    static std::set<std::string> savedRescuedItemIdentifiers();
    // Replaces the rescue latch, writing its identifiers when they changed.
    void storeExpandedRescue(NativeExpandedRescueLatch latch);
    // After every expanded native scan: latch or give back crowded-out items, persist the latch,
    // re-sync the restriction and schedule the next rescan.
    void updateExpandedRescue(bool releaseLanded, bool measuredUnrestrictedBar,
                              const std::vector<MenuBarItemSnapshot>& laidOutItems);
    void suspendExpandedRescue();
    bool presentsLatchedItems() const;
    std::set<std::string> hiddenItemsReturningOnExpand() const;
    // One of the items an expand brings back (`returning`, as hiddenItemsReturningOnExpand gives
    // them) that has no place in the bar yet: kept out by the collapse, not by the notch.
    static bool returnsUnplaced(const MenuBarItemSnapshot& item, const std::set<std::string>& returning);
    // The "notch" log's report of one expanded scan: header, slots, and one line per item.
    void logExpandedScan(const MenuBarAgentScanResult& scan,
                         const std::vector<MenuBarScreenGeometry>& screens, bool isRestricted,
                         bool releaseLanded, const std::vector<MenuBarItemSnapshot>& laidOut,
                         const std::vector<MenuBarItemSnapshot>& crowdedOut,
                         const std::vector<MenuBarItemSnapshot>& waiting,
                         const std::vector<MenuBarItemSnapshot>& returning, double now) const;

    // --- The agent scans (NativeHostedRefresh.cpp) -------------------------------------------
    rt::Task<void> publishHostedScan(HostedScan hosted) override;
    void noteClockFrames(const MenuBarAgentScanResult& read) override;
    void barMovedUnderControl() override;
    rt::Task<void> rereadBar();
    // Drops catalog entries of applications that quit, and system items neither scanned, hidden
    // nor latched.
    void pruneNativeItemCatalog(const std::set<std::string>& scannedIdentifiers);
    // Every hosted item seen, by identifier, with its icon.
    const std::map<std::string, MenuBarItem>& itemCatalog() const { return state_.itemCatalog; }
    // The clock item's frames in AppKit screen coordinates, from the last scan that reached the agent.
    const std::vector<Rect>& clockRects() const { return state_.clockRects; }
    // The last measured width of each item that stood, untrapped, in the bar.
    const std::map<std::string, double>& laneWidths() const { return state_.laneWidths; }

    // --- The tray's native road (NativeTrayPress.cpp) ----------------------------------------
    // The item the expanded allow list lets through for the moment.
    const std::optional<std::string>& revealedTrayItemIdentifier() const {
        return state_.revealedTrayItemIdentifier;
    }
    // Drops the reveal without re-applying the expanded plan.
    void forgetTrayReveal() { state_.revealedTrayItemIdentifier.reset(); }
    // A tray click: an item the expanded rescue holds out is let through for the press and kept out
    // again once what it opened has gone.
    void activateTrayEntry(const MenuBarTrayEntry& entry);

    // Moves of the control out from behind the notch per start, expand or launch: a system that
    // keeps it there, or refuses the move, gets no endless tries.
    static constexpr int controlRescueAttempts = 3;

    struct State {
        MenuBarVisibilityRestriction restriction;
        std::int64_t collapseGeneration = 0;
        // Set once the system was seen dropping Corvane's own control under the collapsed allow
        // list: from then on this run restricts nothing while expanded.
        bool isAllowListUnsafe = false;
        // The pending re-apply of the collapsed plan after the hidden set changed.
        rt::TaskHandle<void> relaunchRestrictionTask;
        // The collapses running (one, unless a newer one overtook it): until the allow list is in
        // force and checked, the bar is not yet the one the control is pinned in. And the pending
        // move of the control beside the notch after a collapse.
        int collapsesUnderWay = 0;
        rt::ReplaceableTask<> pinControlTask;
        // Applications the collapsed bar keeps out besides the hidden ones, lower-cased: the lane had
        // no room for the control with them. Until the bar expands or the screens change.
        std::set<std::string> keptOutForControl;
        // The pending move of the control out from behind the notch while expanded.
        rt::ReplaceableTask<> controlRescueTask;
        // The moves of the control that the start, an expand or a launch while expanded still
        // allows, and where the control stood when the last posted move began: a scan that finds it
        // still there saw a move the system ignored, and the rescue waits for the next expand or
        // launch.
        int controlRescueAttemptsLeft = controlRescueAttempts;
        std::optional<Rect> controlRescuedFrom;
        // The one rescan pending after a launch or a termination.
        rt::ReplaceableTask<> rescueScanTask;
        // Looks at freshly launched applications' item counts until their icons have settled.
        rt::ReplaceableTask<> launchWatchTask;
        // The clock lift: the restriction let go while the user clicks the clock.
        rt::Subscription pointerMonitor;
        // Asks for the watch again while the system refuses it.
        rt::ReplaceableTask<> pointerWatchRetry;
        bool isLiftedForClock = false;
        std::optional<NativeClockLiftPolicy::HeldPress> clockHeldPress;
        std::optional<double> clockLiftedAt; // uptime, seconds
        rt::ReplaceableTask<> clockReplayTask;
        rt::ReplaceableTask<> clockRestoreTask;
        // The read of the bar after a press in it that missed the clock as last read.
        rt::ReplaceableTask<> clockRecheckTask;
        // Set while a restore is scheduled and has not begun to act; a second request leaves it be.
        bool isClockRestorePending = false;
        // Replaced only through storeExpandedRescue, which persists a change of its identifiers.
        NativeExpandedRescueLatch expandedRescue;
        // A latch restored at launch has no measured frontier yet: its first clean scan counts its
        // room from the notch's edge, where the lane stood when those items were crowded out.
        bool restoredLatchAwaitsFrontier = false;
        // The expanded plan the last eligible scan wanted while the restriction still carried another.
        std::optional<NativeVisibilityPlan> planAwaitingRecheck;
        // The latched or hidden item the tray lets through for the moment to press it.
        std::optional<std::string> revealedTrayItemIdentifier;
        // The apply of the latest expanded plan; stays set after a good apply. Its generation drops
        // the answer of an apply that a newer plan overtook.
        rt::TaskHandle<void> expandedRestrictionTask;
        std::int64_t expandedRestrictionGeneration = 0;
        // The one delayed rescan while expanded.
        rt::ReplaceableTask<> expandedRescanTask;
        // The check, after an expanded list came into force, that the system left the control.
        rt::ReplaceableTask<> expandedControlCheckTask;
        NativeLaunchGrace launchGrace;

        std::map<std::string, MenuBarItem> itemCatalog;
        std::vector<Rect> clockRects;
        // The read of the bar after the control moved with it while collapsed.
        rt::ReplaceableTask<> barReread;
        std::map<std::string, double> laneWidths;
    };
    const State& state() const { return state_; }

    // Reaches the state for tests; defined only in the tests' support (Tests/support).
    struct TestAccess;

  private:
    // The items the agent left without a slot, from the catalog and the extras presences.
    rt::Task<std::vector<MenuBarItemSnapshot>> crowdedOutItems(std::vector<MenuBarItemSnapshot> scanned,
                                                               bool includesConfiguredHidden,
                                                               std::set<std::string> latchedIdentifiers);
    // Whether the control may be moved now for that collapse (collapsed) or expand (expanded).
    bool mayMoveControl(std::int64_t generation, bool collapsed) const;
    // Collapsed: to the leading edge of the lane. Expanded: out from behind the notch only.
    rt::Task<void> moveControlIntoLane(std::int64_t generation, bool collapsed);
    // Expanded on a notched screen, the items an expand brings back may push the control behind the
    // notch, where no click reaches it: it is moved back into the lane.
    void scheduleControlRescue(double delay);
    // An expand or a launch while expanded: the rescue has its attempts again.
    void allowControlRescue();
    rt::Task<void> controlRescueAfter(double delay, std::int64_t generation);
    // The control's Accessibility frame while it stands behind the notch of its screen.
    std::optional<Rect> controlFrameInNotch() const;
    rt::Task<void> pinControlAfter(double delay, std::int64_t generation);
    rt::Task<void> reapplyCollapsedPlan();
    rt::Task<void> reapplyCollapsedPlanAfterLaunch(std::int64_t generation);
    rt::Task<void> syncExpandedRestrictionAfterLaunch();
    rt::Task<void> applyExpandedPlan(NativeVisibilityPlan plan, std::int64_t generation);
    // Reads the agent twice, 0.5 s apart: true when neither read finds one of Corvane's own items
    // and the check did not go stale meanwhile. An unreadable agent never counts as a removal.
    rt::Task<bool> agentLostOwnControl(std::function<bool()> stale);
    rt::Task<void> verifyControlUnderExpandedPlan(NativeVisibilityPlan plan);
    rt::Task<void> expandedRescanAfter(double seconds);
    rt::Task<void> rescueScanAfter(double delay);
    rt::Task<void> launchWatch();
    std::vector<std::string> runningBundleIdentifierList() const;
    std::optional<Rect> controlAccessibilityFrame(const std::vector<MenuBarScreenGeometry>& screens) const;
    bool hasNotchedDisplay() const;

    // Registers the pointer watch: false when the system refused it.
    bool watchPointerForClockLift();
    rt::Task<void> retryPointerWatch();
    void liftRestrictionForClock();
    void replayClockClick(Point at, EventGate::HandMark since);
    void scheduleRestrictionRestore();
    rt::Task<void> clockReplayAfter(double delay, Point at, EventGate::HandMark since);
    rt::Task<void> restoreAfterClockLift();
    bool isOnClock(Point at) const;
    rt::Task<void> clockUnderMissedPress(Point at, EventGate::HandMark since);

    rt::Task<void> revealTrayItem();
    rt::Task<void> finishTrayPress(std::string entryIdentifier, MenuBarItemSnapshot item,
                                   std::set<std::int32_t> watchedProcessIdentifiers,
                                   MenuBarItemActivationResult result);
    // Returns once what a hosted press opened has gone and the user works none of the items its
    // reveal let through (three readings in a row), after 60 s of the same work, or on cancellation.
    rt::Task<void> waitForHostedInteractionDismissal(MenuBarItemActivationReceipt receipt,
                                                     MenuBarItemSnapshot item,
                                                     std::set<std::int32_t> watchedProcessIdentifiers);

    HidingCore& core_;
    std::string ownBundleIdentifier_;
    Hooks hooks_;
    State state_;
    // The pointer monitor's events hold the controller through it.
    rt::WeakAnchor<NativeVisibilityController> weak_{this};
    // Every task of the controller. Last, so that the tasks go before anything they use.
    rt::TaskScope tasks_;
};
