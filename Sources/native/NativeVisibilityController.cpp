// The native-visibility mode: a collapse hands the system the collapsed allow list, then checks that
// the system did not take Corvane's own control away with the hidden items; the restriction while
// expanded, the expanded rescue and the rescans after launches.
#include "Sources/native/NativeVisibilityController.hpp"
#include "Sources/items/EventGate.hpp"

#include "Sources/items/ManagerDefaultsKeys.hpp"

#include "Platform/api/Events.hpp"
#include "Platform/api/Preferences.hpp"
#include "Platform/api/Screens.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Completion.hpp"
#include "Platform/runtime/Detached.hpp"
#include "Platform/runtime/Logger.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Sources/hiding/NotchTray.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/ControlLanePolicy.hpp"
#include "Sources/items/LocalizedText.hpp"
#include "Sources/items/NotificationCenterPanel.hpp"
#include "Sources/items/OwedWork.hpp"
#include "Sources/items/WindowServerStatusItemBridge.hpp"
#include "Sources/native/NativeVisibilityPolicy.hpp"
#include "Sources/native/NotchScanLog.hpp"
#include "Sources/tray/MenuBarTray.hpp"

#include <cmath>
#include <map>

#include <algorithm>

namespace {
constexpr const char* nativeUnavailable =
    "This macOS build does not expose the menu bar visibility interface Corvane relies on.";
constexpr const char* controlRemoved =
    "macOS removed Corvane’s own control while hiding items, so the full menu bar was restored. "
    "Move the app to the Applications folder, relaunch it, and try again.";
// The restriction needs a moment to take effect in the agent's windows before they are read.
constexpr double verificationDelay = 0.6;
constexpr double verificationInterval = 0.5;
constexpr int verificationAttempts = 2;
// A collapse overtaken by re-applies of its own plan asks for the plan again at most this often.
constexpr int supersededReapplies = 3;
// ...after the re-apply in flight has had its answer (the system's confirmation time at most).
constexpr double overtakerPollInterval = 0.05;
constexpr double overtakerWaitLimit = 3.5;
// The bar settles after the restriction before the control is measured against its neighbours.
constexpr double pinDelayAfterCollapse = 0.3;
// After a launch: the plan is applied again once the new items are in, the control pinned after it.
constexpr double relaunchDelay = 0.4;
constexpr double pinDelayAfterLaunch = 0.9;
// A launch or a termination rescans once the agent has laid the bar out again.
constexpr double rescueScanDelay = 2.5;
// Each extras element of a freshly launched application gets this long to answer.
constexpr float launchWatchMessagingTimeout = 0.15f;
// Expanded on a notched screen: the control is looked at again this long after an expand, once the
// items the expand brings back stand in the bar; and the items it moved in front of are rescanned.
constexpr double controlRescueDelayAfterExpand = 1.2;
constexpr double controlRescueDelayAfterScan = 0.3;
constexpr double rescueRescanDelay = 0.7;
// Room left between the control and the item it is dropped beside.
constexpr double pinGap = 6;

// The control's frame in Accessibility coordinates, from its AppKit screen frame.
std::optional<Rect> accessibilityFrame(const Rect& appKitFrame) {
    const auto screens = ns::screens();
    if (screens.empty()) return std::nullopt;
    return ScreenCoordinates::accessibilityRect(appKitFrame, screens.front().frame);
}
} // namespace

NativeVisibilityController::NativeVisibilityController(HidingCore& core, std::string ownBundleIdentifier,
                                                       Hooks hooks)
    : core_(core), ownBundleIdentifier_(std::move(ownBundleIdentifier)), hooks_(std::move(hooks)) {
    // The stored identifiers become the latch's at once, without being written back: the first
    // expanded plan already keeps those items out.
    state_.expandedRescue.identifiers = savedRescuedItemIdentifiers();
    state_.restoredLatchAwaitsFrontier = !state_.expandedRescue.identifiers.empty();
}

NativeVisibilityController::~NativeVisibilityController() = default;

std::vector<std::string> NativeVisibilityController::runningBundleIdentifierList() const {
    std::vector<std::string> running;
    for (const auto& app : ns::runningApplications())
        if (app.bundleIdentifier) running.push_back(*app.bundleIdentifier);
    return running;
}

bool NativeVisibilityController::hasNotchedDisplay() const {
    const auto screens = core_.menuBarScreenGeometries();
    return std::any_of(screens.begin(), screens.end(), [](const auto& s) { return s.isNotched(); });
}

NativeVisibilityPlan NativeVisibilityController::currentNativePlan() const {
    std::vector<std::string> running = runningBundleIdentifierList();
    std::erase_if(running, [this](const std::string& bundle) {
        return state_.keptOutForControl.contains(LocalizedText::lowercased(bundle));
    });
    return NativeVisibilityPolicy::plan(core_.hiddenRules(), running, ownBundleIdentifier_);
}

void NativeVisibilityController::releaseRoomForControl() {
    if (state_.keptOutForControl.empty()) return;
    state_.keptOutForControl.clear();
    // A wider lane may hold them again; where it does not, the keeper takes them out anew.
    reapplyHidingAfterLayoutChange();
}

std::set<std::string> NativeVisibilityController::runningBundleIdentifiers() const {
    std::set<std::string> running;
    for (const auto& app : ns::runningApplications())
        if (app.bundleIdentifier) running.insert(LocalizedText::lowercased(*app.bundleIdentifier));
    return running;
}

rt::Task<NativeCollapseOutcome> NativeVisibilityController::performNativeCollapse(bool persist) {
    // Counted for its whole run: every way out, a cancellation included, ends this collapse's count.
    struct UnderWay {
        int& count;
        explicit UnderWay(int& c) : count(c) { ++count; }
        ~UnderWay() { --count; }
        UnderWay(const UnderWay&) = delete;
        UnderWay& operator=(const UnderWay&) = delete;
    } underWay(state_.collapsesUnderWay);
    if (!state_.restriction.isAvailable()) {
        core_.reportError(nativeUnavailable);
        co_return NativeCollapseOutcome::failed;
    }
    hooks_.closeTray();
    cancelClockLift();
    suspendExpandedRescue();
    const std::int64_t generation = ++state_.collapseGeneration;
    core_.markCollapsed(true);
    core_.updateControlIcon();
    core_.clearError();

    using Kind = MenuBarVisibilityRestriction::Result::Kind;
    auto result = co_await state_.restriction.apply(currentNativePlan());
    auto isCurrent = [this, generation] {
        return generation == state_.collapseGeneration && core_.isBarCollapsed();
    };
    // Overtaken inside the restriction while this collapse is still the current one: by a re-apply
    // of its own plan after a launch or a change of the hidden set (a newer collapse, an expand or
    // quitting change the generation). The collapse goes on; it asks for the plan of the moment
    // again, which costs nothing once the re-apply has landed, so that the control check below
    // reads the bar under a restriction in force. The clock lift's release is left in force.
    for (int round = 0; round < supersededReapplies && result.kind == Kind::superseded && isCurrent() &&
                        !state_.isLiftedForClock;
         ++round) {
        // A re-apply still waiting for the system lands first: asking again at once would overtake
        // it in turn.
        for (double waited = 0;
             waited < overtakerWaitLimit && isCurrent() && state_.relaunchRestrictionTask.isValid() &&
             !state_.relaunchRestrictionTask.isDone();
             waited += overtakerPollInterval)
            co_await rt::sleepThroughCancellation(rt::seconds(overtakerPollInterval));
        if (!isCurrent()) break;
        result = co_await state_.restriction.apply(currentNativePlan());
    }
    const bool current = isCurrent();
    if (result.kind == Kind::failed) {
        if (!current) co_return NativeCollapseOutcome::superseded;
        core_.markCollapsed(false);
        core_.updateControlIcon();
        core_.reportError(result.failure->description());
        // The bar stays expanded: the rescue suspended and the tray closed on the way in come back
        // now, not at the next scan.
        syncExpandedRestriction();
        hooks_.syncTray();
        co_return NativeCollapseOutcome::failed;
    }
    // A newer collapse or an expand owns the outcome now.
    if (!current) co_return NativeCollapseOutcome::superseded;
    if (persist) core_.storeStartCollapsed(true);

    // A failed check expands without persisting: the stored start state stays as the user asked.
    const bool stands = co_await verifyOwnControlRemainsVisible(generation);
    if (!stands) co_return NativeCollapseOutcome::failed;
    if (generation != state_.collapseGeneration || !core_.isBarCollapsed())
        co_return NativeCollapseOutcome::superseded;
    schedulePinControlToLeadingEdge(pinDelayAfterCollapse);
    co_return NativeCollapseOutcome::done;
}

rt::Task<bool> NativeVisibilityController::verifyOwnControlRemainsVisible(std::int64_t generation) {
    co_await rt::sleepThroughCancellation(rt::seconds(verificationDelay));
    auto stale = [this, generation] {
        return generation != state_.collapseGeneration || !core_.isBarCollapsed();
    };
    if (stale() || !state_.restriction.activePlan()) co_return true;
    const bool removed = co_await agentLostOwnControl(stale);
    if (!removed) co_return true;
    state_.isAllowListUnsafe = true;
    core_.expand(false);
    core_.reportError(controlRemoved);
    co_return false;
}

rt::Task<bool> NativeVisibilityController::agentLostOwnControl(std::function<bool()> stale) {
    const auto agent = MenuBarAgentScanner::menuBarAgentProcessIdentifier();
    if (!agent) co_return false;
    const std::int32_t agentProcess = *agent;
    const std::int32_t ownProcess = ns::currentProcessIdentifier();
    for (int attempt = 0; attempt < verificationAttempts; ++attempt) {
        // However many applications' windows stand before Corvane's, the read goes on until it finds
        // the control: only a read of every window says it is gone.
        auto reading = rt::detached([agentProcess, ownProcess] {
            return MenuBarAgentScanner::isProcessItemLaidOut(agentProcess, ownProcess);
        });
        const std::optional<bool> laidOut = co_await reading;
        // An unreadable agent, or a read cut short, never counts as a removal.
        if (stale() || laidOut != false) co_return false;
        co_await rt::sleepThroughCancellation(rt::seconds(verificationInterval));
    }
    co_return !stale();
}

rt::Task<void> NativeVisibilityController::verifyControlUnderExpandedPlan(NativeVisibilityPlan plan) {
    co_await rt::sleepThroughCancellation(rt::seconds(verificationDelay));
    // Another list in force, a release, a collapse or the clock lift ends this check; a list that
    // replaced this one is checked by its own apply.
    auto stale = [this, plan] {
        return rt::isCancelled() || core_.isBarCollapsed() || state_.isLiftedForClock ||
               state_.restriction.activePlan() != plan;
    };
    if (stale()) co_return;
    const bool removed = co_await agentLostOwnControl(stale);
    if (!removed) co_return;
    // As after a collapse: this run restricts nothing more while expanded, and says why.
    state_.isAllowListUnsafe = true;
    syncExpandedRestriction();
    core_.reportError(controlRemoved);
}

void NativeVisibilityController::reapplyHidingAfterLayoutChange() {
    if (core_.runtimeMode() != MenuBarRuntimeMode::nativeVisibility || !core_.isBarCollapsed() ||
        !state_.restriction.activePlan() || state_.isLiftedForClock)
        return;
    state_.relaunchRestrictionTask.cancel();
    state_.pinControlTask.cancel();
    state_.relaunchRestrictionTask = tasks_.spawn(reapplyCollapsedPlan());
}

rt::Task<void> NativeVisibilityController::reapplyCollapsedPlan() {
    if (!core_.isBarCollapsed() || state_.isLiftedForClock) co_return;
    // A refusal keeps the plan already in force; nothing to report.
    co_await state_.restriction.apply(currentNativePlan());
    // An item the user asked into view is looked for once the agent has laid the bar out again: the
    // scan says one left out of reach (behind the notch, without a slot).
    if (OwedWork::items(OwedWork::What::show).empty()) co_return;
    const bool slept = co_await rt::sleepFor(rt::seconds(rescueScanDelay));
    if (!slept || !core_.isBarCollapsed()) co_return;
    co_await core_.refreshItemsNow();
}

void NativeVisibilityController::schedulePinControlToLeadingEdge(double delay) {
    state_.pinControlTask.start(tasks_, pinControlAfter(delay, state_.collapseGeneration));
}

rt::Task<void> NativeVisibilityController::pinControlAfter(double delay, std::int64_t generation) {
    const bool slept = co_await rt::sleepFor(rt::seconds(delay));
    if (!slept) co_return;
    co_await pinControlToLeadingEdge(generation);
}

bool NativeVisibilityController::isHoldingControl() const {
    // A synthetic drag must never mix with a tray press in progress. Nor does the control move
    // under the first-run hint: the drag's press would close the hint, and read as the user's press
    // that opens Configure. While the clock's click has the restriction lifted, the whole bar shows.
    return hooks_.isTrayBusy() || state_.isLiftedForClock || hooks_.isFirstRunHintShown();
}

bool NativeVisibilityController::mayMoveControl(std::int64_t generation, bool collapsed) const {
    // A held button belongs to the user: a synthetic drag must never mix with theirs.
    return core_.runtimeMode() == MenuBarRuntimeMode::nativeVisibility &&
           core_.isBarCollapsed() == collapsed && state_.collapseGeneration == generation &&
           core_.isAccessibilityTrusted() && !isHoldingControl() && !EventGate::isHandDown();
}

void NativeVisibilityController::firstRunHintDidClose() {
    // The pin after the collapse was held back while the hint hung from the control.
    if (core_.runtimeMode() == MenuBarRuntimeMode::nativeVisibility && core_.isBarCollapsed())
        schedulePinControlToLeadingEdge(pinDelayAfterCollapse);
}

rt::Task<void> NativeVisibilityController::keepControlInLane() {
    // A collapse on its way judges and pins the control itself once its allow list is in force;
    // a move planned on the bar before it would drop the control on a layout about to change.
    while (state_.collapsesUnderWay > 0) {
        const bool waited = co_await rt::sleepFor(rt::seconds(0.1));
        if (!waited) co_return;
    }
    if (core_.runtimeMode() != MenuBarRuntimeMode::nativeVisibility) co_return;
    if (!core_.isBarCollapsed()) {
        // The keeper asks again after a move macOS refused: the spot is tried once more, the keeper
        // bounding and pacing these tries as it does the pin's.
        if (controlRescueRefused()) {
            state_.controlRescuedFrom.reset();
            state_.controlRescueAttemptsLeft = std::max(state_.controlRescueAttemptsLeft, 1);
        }
        scheduleControlRescue(0);
        while (state_.controlRescueTask.isRunning()) {
            const bool waited = co_await rt::sleepFor(rt::seconds(0.1));
            if (!waited) co_return;
        }
        co_return;
    }
    // A pin already waiting (after a collapse) is not put off; a new one goes at once. The keeper
    // looks at the control once it is done: macOS may have ignored the move.
    if (!state_.pinControlTask.isRunning()) schedulePinControlToLeadingEdge(0);
    while (state_.pinControlTask.isRunning()) {
        const bool waited = co_await rt::sleepFor(rt::seconds(0.1));
        if (!waited) co_return;
    }
}

bool NativeVisibilityController::controlRescueRefused() const {
    return state_.controlRescuedFrom && controlFrameInNotch() == state_.controlRescuedFrom;
}

rt::Task<void> NativeVisibilityController::pinControlToLeadingEdge(std::int64_t generation) {
    co_await moveControlIntoLane(generation, true);
}

rt::Task<void> NativeVisibilityController::moveControlIntoLane(std::int64_t generation, bool collapsed) {
    // The drag's press would close Notification Center the user just opened on the clock: the
    // control moves once it has closed.
    const bool closed = co_await NotificationCenterPanel::closed();
    if (!closed || !mayMoveControl(generation, collapsed)) co_return;
    const auto button = core_.controlButtonScreenFrame();
    if (!button) co_return;
    const auto control = accessibilityFrame(*button);
    if (!control) co_return;
    // A screen that narrowed may have pushed the control off its left edge: its screen is then the
    // one right of it on its row.
    const auto screen = ControlLanePolicy::screenOfControl(*button, core_.menuBarScreenGeometries());
    if (!screen) co_return;
    const NativeControlPinning::HorizontalRange lane{MenuBarBands::laneMinX(*screen), screen->frame.maxX()};
    // Expanded, the control keeps its place unless the notch covers it.
    if (!collapsed && !(control->minX() < lane.lowerBound)) co_return;

    std::optional<std::vector<MenuBarItemSnapshot>> hosted = co_await core_.hostedBarItems();
    if (!hosted) co_return;
    // Everything may have changed during the scan, the tray and the trust included.
    if (!mayMoveControl(generation, collapsed)) co_return;
    if (isNotificationCenterPresented()) {
        // Opened during the read: the move is planned again once it has closed.
        co_await moveControlIntoLane(generation, collapsed);
        co_return;
    }
    std::vector<Rect> frames;
    std::vector<NativeControlPinning::LaidOutItem> laidOut;
    for (const auto& item : *hosted)
        if (!item.isParked) {
            frames.push_back(item.frame);
            laidOut.push_back({item.frame, item.bundleIdentifier});
        }

    const auto destination =
        collapsed ? NativeControlPinning::dragDestination(*control, frames, lane, pinGap) : std::nullopt;
    if (destination) {
        const MenuBarDragItem target{ns::currentProcessIdentifier(), *control, std::nullopt};
        const Point from{control->midX(), control->midY()};
        const Point to = *destination;
        // Bound first: g++ 12 destroys a temporary that holds captures in a co_await twice.
        rt::Task<MenuBarCommandDragResult> drag = core_.holdHostedDrag(
            [target, from, to] { return MenuBarItemMover::postCommandDrag(target, from, to, false); });
        co_await drag;
        co_return;
    }
    // Collapsed, a lane with no item the control could be dropped beside (the items shown fill it)
    // pushes the control out however it is moved: the applications nearest it are kept out with the
    // hidden ones (their items then read as overflow), and the bar laid out again brings the control
    // into the lane.
    if (collapsed && control->minX() < lane.lowerBound &&
        !NativeControlPinning::rescueAnchor(*control, frames, lane)) {
        auto inTheWay =
            NativeControlPinning::applicationsInTheWay(*control, laidOut, lane, pinGap, ownBundleIdentifier_);
        std::erase_if(inTheWay, [this](const std::string& bundle) {
            return state_.keptOutForControl.contains(bundle);
        });
        if (!inTheWay.empty() && state_.restriction.activePlan()) {
            state_.keptOutForControl.merge(inTheWay);
            co_await state_.restriction.apply(currentNativePlan());
            co_return;
        }
    }

    // A control behind the notch cannot be picked up where it stands: the window server can still
    // address its window, and drop it onto a lane item's left edge.
    if (const auto anchor = NativeControlPinning::rescueAnchor(*control, frames, lane)) {
        if (!collapsed) {
            if (state_.controlRescueAttemptsLeft <= 0) co_return;
            --state_.controlRescueAttemptsLeft;
        }
        const Rect source = *control;
        const Rect onto = *anchor;
        rt::Task<MenuBarCommandDragResult> move =
            core_.holdHostedDrag([source, onto] { return MenuBarItemMover::moveOwnControl(source, onto); });
        const MenuBarCommandDragResult result = co_await move;
        if (collapsed) co_return;
        // A posted move that leaves the control where it stood is not tried again on that spot: the
        // next scan tells.
        if (result == MenuBarCommandDragResult::posted) state_.controlRescuedFrom = source;
        // Expanded, the items the control now stands right of may be behind the notch in its
        // place: the next scan gives them to the tray.
        scheduleExpandedAllowlistRescan(rescueRescanDelay);
    }
}

void NativeVisibilityController::scheduleControlRescue(double delay) {
    // One at a time: a rescue already waiting or moving is not put off by a later scan.
    if (state_.controlRescueTask.isRunning() || state_.controlRescueAttemptsLeft <= 0) return;
    state_.controlRescueTask.start(tasks_, controlRescueAfter(delay, state_.collapseGeneration));
}

void NativeVisibilityController::allowControlRescue() {
    state_.controlRescueAttemptsLeft = controlRescueAttempts;
    state_.controlRescuedFrom.reset();
}

rt::Task<void> NativeVisibilityController::controlRescueAfter(double delay, std::int64_t generation) {
    const bool slept = co_await rt::sleepFor(rt::seconds(delay));
    if (!slept) co_return;
    co_await moveControlIntoLane(generation, false);
}

std::optional<Rect> NativeVisibilityController::controlFrameInNotch() const {
    const auto button = core_.controlButtonScreenFrame();
    if (!button) return std::nullopt;
    const auto control = accessibilityFrame(*button);
    if (!control) return std::nullopt;
    for (const auto& screen : core_.menuBarScreenGeometries())
        if (screen.isNotched() && screen.frame.intersects(*button))
            return control->minX() < screen.rightMenuBarArea->minX() ? control : std::nullopt;
    return std::nullopt;
}

// ---- The restriction while expanded -------------------------------------------------------------

bool NativeVisibilityController::isExpandedAllowlistSuppressed() const {
    if (core_.isAwaitingInitialState() || core_.isCollapsePending() || hooks_.isConfigurationPresented() ||
        core_.isApplyRunning() || state_.isLiftedForClock || !core_.isAccessibilityTrusted())
        return true;
    return state_.isAllowListUnsafe;
}

std::optional<NativeVisibilityPlan> NativeVisibilityController::expandedNativePlan() const {
    return NativeVisibilityPolicy::expandedPlan(
        core_.runtimeMode(), core_.menuBarScreenGeometries(), core_.isBarCollapsed(),
        isExpandedAllowlistSuppressed(), state_.expandedRescue.identifiers, runningBundleIdentifierList(),
        ownBundleIdentifier_, state_.revealedTrayItemIdentifier);
}

rt::TaskHandle<void> NativeVisibilityController::syncExpandedRestriction() {
    // Collapsed, collapsing or lifted for the clock: the collapsed restriction or the lift owns it.
    if (core_.runtimeMode() != MenuBarRuntimeMode::nativeVisibility || core_.isBarCollapsed() ||
        core_.isCollapsePending() || state_.isLiftedForClock)
        return {};
    // Cancelled, not aborted: an apply in flight must finish its own bookkeeping with the system,
    // and its generation keeps its answer from acting.
    rt::TaskHandle<void> previous = std::exchange(state_.expandedRestrictionTask, {});
    previous.cancel();
    const auto plan = expandedNativePlan();
    if (!plan) {
        if (state_.restriction.activePlan() || previous.isValid()) state_.restriction.release();
        return {};
    }
    const std::int64_t generation = ++state_.expandedRestrictionGeneration;
    state_.expandedRestrictionTask = tasks_.spawn(applyExpandedPlan(*plan, generation));
    return state_.expandedRestrictionTask;
}

rt::Task<void> NativeVisibilityController::applyExpandedPlan(NativeVisibilityPlan plan,
                                                             std::int64_t generation) {
    const bool changes = state_.restriction.activePlan() != plan;
    const auto result = co_await state_.restriction.apply(plan);
    if (result.kind == MenuBarVisibilityRestriction::Result::Kind::applied) {
        // The system may take Corvane's own control away under this list as under the collapsed
        // one: a list that came into force is checked the same way.
        if (changes && generation == state_.expandedRestrictionGeneration && !core_.isBarCollapsed() &&
            !state_.isLiftedForClock)
            state_.expandedControlCheckTask.start(tasks_, verifyControlUnderExpandedPlan(std::move(plan)));
        co_return;
    }
    if (result.kind != MenuBarVisibilityRestriction::Result::Kind::failed) co_return;
    // A failing expanded apply is not reported: while it is still the current one, the bar simply
    // shows everything.
    if (generation != state_.expandedRestrictionGeneration || core_.isBarCollapsed() ||
        state_.isLiftedForClock)
        co_return;
    state_.expandedRestrictionTask = {};
    state_.restriction.release();
}

void NativeVisibilityController::prepareExpandedRestriction() {
    const auto running = runningBundleIdentifiers();
    const auto isRunning = [&running](const std::string& id) {
        return NativeVisibilityPolicy::isSystemIdentifier(id) ||
               running.contains(LocalizedText::lowercased(NativeVisibilityPolicy::owner(id)));
    };
    NativeExpandedRescueLatch latch = state_.expandedRescue;
    std::erase_if(latch.identifiers, [&](const std::string& id) { return !isRunning(id); });
    latch.unconfirmedIdentifiers.clear();
    std::erase_if(latch.failedReleaseRooms, [&](const auto& entry) { return !isRunning(entry.first); });
    storeExpandedRescue(std::move(latch));

    // The items this expand brings back may push the control behind the notch.
    allowControlRescue();
    // The expanded bar shows every application again; the next collapse makes room anew if it must.
    state_.keptOutForControl.clear();
    if (hasNotchedDisplay()) scheduleControlRescue(controlRescueDelayAfterExpand);

    const bool restricts = expandedNativePlan().has_value();
    if (restricts)
        syncExpandedRestriction();
    else
        state_.restriction.release();

    // What the tray reads until the first scan of the expanded bar. A scan of the collapsed bar found
    // every item the collapse kept out without a slot, which reads as crowded out by the notch: the
    // expand brings those back, so they are held back until a scan finds where they stand, as the
    // scans of the first second after an expand hold them back.
    const auto returning = hiddenItemsReturningOnExpand();
    std::vector<MenuBarItemSnapshot> current;
    for (const auto& item : core_.scannedItems())
        if (!returnsUnplaced(item.snapshot, returning)) current.push_back(item.snapshot);

    // The tray shows the latched items at once, before the next scan finds them without a slot.
    const auto& rescue = state_.expandedRescue;
    const bool presentsLatch = restricts && !rescue.identifiers.empty();
    auto present = presentsLatch ? rescue.presenting(current, core_.menuBarScreenGeometries()) : current;
    // The catalog's items the latch holds follow in the catalog's order, where every scan of the
    // expanded bar lists them: the cells keep their places when the first scan comes in.
    if (presentsLatch)
        std::erase_if(present, [&](const MenuBarItemSnapshot& item) {
            return rescue.holds(item) && state_.itemCatalog.contains(item.id);
        });
    std::vector<MenuBarItemSnapshot> catalog;
    for (const auto& [id, item] : state_.itemCatalog)
        catalog.push_back(item.snapshot);
    std::stable_sort(catalog.begin(), catalog.end(), [](const auto& a, const auto& b) {
        return LocalizedText::caseInsensitiveSortKey(a.id) < LocalizedText::caseInsensitiveSortKey(b.id);
    });
    std::set<std::string> presentIdentifiers;
    for (const auto& item : present)
        presentIdentifiers.insert(item.id);
    auto pending = presentsLatch ? rescue.pendingItems(catalog, presentIdentifiers, running)
                                 : std::vector<MenuBarItemSnapshot>{};

    // The first icon seen for an identifier wins, even an absent one.
    std::map<std::string, std::optional<ItemIcon>> icons;
    for (const auto& item : core_.scannedItems())
        icons.try_emplace(item.id(), item.icon);
    for (const auto& [id, item] : state_.itemCatalog)
        icons.try_emplace(item.id(), item.icon);
    std::vector<MenuBarItem> rebuilt;
    for (const auto* list : {&present, &pending})
        for (const auto& snapshot : *list) {
            const auto icon = icons.find(snapshot.id);
            rebuilt.push_back({snapshot, icon != icons.end() ? icon->second : std::nullopt});
        }
    core_.publishScannedItems(std::move(rebuilt));
}

void NativeVisibilityController::scheduleExpandedAllowlistRescan(double seconds) {
    state_.expandedRescanTask.start(tasks_, expandedRescanAfter(seconds));
}

rt::Task<void> NativeVisibilityController::expandedRescanAfter(double seconds) {
    co_await rt::sleepThroughCancellation(rt::seconds(seconds));
    if (rt::isCancelled() || core_.isBarCollapsed()) co_return;
    co_await core_.refreshItemsNow();
}

// ---- The expanded rescue ------------------------------------------------------------------------

std::set<std::string> NativeVisibilityController::savedRescuedItemIdentifiers() {
    auto& defaults = ns::standardUserDefaults();
    defaults.remove(manager_defaults::legacyRescuedItemIdentifiers);
    std::set<std::string> identifiers;
    // A value that is no array reads as empty; elements that are no text are skipped.
    if (const auto stored = defaults.array(manager_defaults::rescuedItemIdentifiers))
        for (const auto& element : *stored)
            if (const auto* text = element.stringValue()) identifiers.insert(*text);
    return identifiers;
}

void NativeVisibilityController::storeExpandedRescue(NativeExpandedRescueLatch latch) {
    const bool changed = latch.identifiers != state_.expandedRescue.identifiers;
    state_.expandedRescue = std::move(latch);
    if (state_.expandedRescue.identifiers.empty()) state_.restoredLatchAwaitsFrontier = false;
    if (!changed) return;
    // A std::set walks in plain string order: the stored array is sorted.
    const auto& ids = state_.expandedRescue.identifiers;
    ns::standardUserDefaults().set(manager_defaults::rescuedItemIdentifiers,
                                   std::vector<std::string>(ids.begin(), ids.end()));
}

void NativeVisibilityController::updateExpandedRescue(bool releaseLanded, bool measuredUnrestrictedBar,
                                                      const std::vector<MenuBarItemSnapshot>& laidOutItems) {
    const auto screens = core_.menuBarScreenGeometries();
    const bool notched =
        std::any_of(screens.begin(), screens.end(), [](const auto& s) { return s.isNotched(); });
    const bool eligible = core_.runtimeMode() == MenuBarRuntimeMode::nativeVisibility && notched &&
                          !core_.isBarCollapsed() && !core_.isCollapsePending() && !state_.isLiftedForClock;
    const bool latching =
        eligible && releaseLanded && !state_.revealedTrayItemIdentifier && core_.isAccessibilityTrusted();

    const double now = ns::systemUptime();
    const auto entries = hooks_.trayEntries();
    std::vector<Rect> laneFrames;
    if (const auto button = core_.controlButtonScreenFrame())
        if (const auto frame = MenuBarItemMover::accessibilityFrame(*button, screens))
            laneFrames.push_back(*frame);
    const auto lane = NotchRescuePolicy::laneLayout(laidOutItems, laneFrames, screens);

    std::set<std::string> trapped;
    if (latching)
        for (const auto& entry : entries)
            trapped.insert(entry.id);

    NativeExpandedRescueLatch latch = state_.expandedRescue;
    // The items a latch holds were crowded out with the lane full up to the notch, so that is its
    // frontier on a screen where it never saw the lane crowded: when it was restored at launch, and
    // when the notched screen changed since (a frontier measured at another width says nothing of
    // this one). Without it the lane measured with them kept out becomes the frontier, and they
    // never come back beside free room, as after the screen grows again.
    const bool frontierUnmeasuredHere =
        lane && (latch.frontier ? latch.frontier->screenFrame != lane->screenFrame
                                : state_.restoredLatchAwaitsFrontier);
    if (frontierUnmeasuredHere && latching && !measuredUnrestrictedBar && !latch.identifiers.empty()) {
        for (const auto& screen : screens)
            if (screen.isNotched() && screen.frame == lane->screenFrame) {
                auto full = *lane;
                full.leadingEdge = std::min(lane->leadingEdge, screen.rightMenuBarArea->minX());
                latch.frontier = full;
                break;
            }
    }
    const bool changed =
        latch.update(trapped, runningBundleIdentifiers(), latching, measuredUnrestrictedBar, lane, now);
    if (latch.frontier) state_.restoredLatchAwaitsFrontier = false;
    storeExpandedRescue(std::move(latch));

    std::set<std::string> released;
    bool planPending = false;
    if (latching && !measuredUnrestrictedBar && !changed && lane) {
        if (const auto plan = expandedNativePlan()) {
            if (NativeVisibilityPolicy::keepsOutSameItems(state_.restriction.activePlan(), *plan,
                                                          runningBundleIdentifiers())) {
                // The restriction carries what this scan measured: room that opened is real.
                state_.planAwaitingRecheck.reset();
                std::vector<MenuBarItemSnapshot> catalog;
                for (const auto& [id, item] : state_.itemCatalog)
                    catalog.push_back(item.snapshot);
                std::vector<std::string> order;
                for (const auto& entry : entries)
                    order.push_back(entry.id);
                NativeExpandedRescueLatch releasing = state_.expandedRescue;
                released = releasing.releaseFitting(lane, catalog, state_.laneWidths, order, now);
                storeExpandedRescue(std::move(releasing));
            } else if (state_.planAwaitingRecheck != *plan) {
                state_.planAwaitingRecheck = *plan;
                planPending = true;
            }
        }
    }

    const auto& rescue = state_.expandedRescue;
    if (notched) {
        std::vector<std::string> tray;
        for (const auto& entry : entries)
            tray.push_back(entry.id);
        NotchScanLog::notchLog().info(NotchScanLog::trayLatchLine(
            rescue, released, tray, latching, releaseLanded, state_.revealedTrayItemIdentifier, eligible));
    }

    syncExpandedRestriction();
    if (eligible)
        if (const auto control = controlFrameInNotch(); control && control != state_.controlRescuedFrom)
            scheduleControlRescue(controlRescueDelayAfterScan);

    if (changed || !released.empty() || planPending) {
        scheduleExpandedAllowlistRescan(0.7);
    } else if (rescue.pendingRelease) {
        // About 1.1 s after the release began: it has had its second to land.
        const double wait = std::floor(std::max(0.0, rescue.pendingRelease->time - now + 1.0) * 1000) + 100;
        scheduleExpandedAllowlistRescan(wait / 1000);
    } else if (!rescue.unconfirmedIdentifiers.empty()) {
        scheduleExpandedAllowlistRescan(0.3);
    }
}

void NativeVisibilityController::refreshRestrictionAfterLaunch() {
    // The restore after a clock click brings the plan of the moment back itself.
    if (state_.isLiftedForClock) return;
    if (core_.isBarCollapsed()) {
        state_.relaunchRestrictionTask.cancel();
        state_.relaunchRestrictionTask =
            tasks_.spawn(reapplyCollapsedPlanAfterLaunch(state_.collapseGeneration));
        return;
    }
    // The new application's items may push the control behind the notch.
    allowControlRescue();
    if (!hasRestriction()) return;
    state_.relaunchRestrictionTask.cancel();
    state_.relaunchRestrictionTask = tasks_.spawn(syncExpandedRestrictionAfterLaunch());
}

rt::Task<void> NativeVisibilityController::reapplyCollapsedPlanAfterLaunch(std::int64_t generation) {
    // The new application's items reach the bar a moment after its launch.
    co_await rt::sleepThroughCancellation(rt::seconds(relaunchDelay));
    // A collapse or an expand meanwhile owns the restriction now.
    if (rt::isCancelled() || !core_.isBarCollapsed() || generation != state_.collapseGeneration ||
        state_.isLiftedForClock)
        co_return;
    const auto result = co_await state_.restriction.apply(currentNativePlan());
    if (result.kind != MenuBarVisibilityRestriction::Result::Kind::applied) co_return;
    if (!core_.isBarCollapsed() || generation != state_.collapseGeneration || state_.isLiftedForClock)
        co_return;
    schedulePinControlToLeadingEdge(pinDelayAfterLaunch);
}

rt::Task<void> NativeVisibilityController::syncExpandedRestrictionAfterLaunch() {
    co_await rt::sleepThroughCancellation(rt::seconds(relaunchDelay));
    if (rt::isCancelled() || core_.isBarCollapsed() || state_.isLiftedForClock) co_return;
    syncExpandedRestriction();
}

void NativeVisibilityController::logExpandedScan(
    const MenuBarAgentScanResult& scan, const std::vector<MenuBarScreenGeometry>& screens, bool isRestricted,
    bool releaseLanded, const std::vector<MenuBarItemSnapshot>& laidOut,
    const std::vector<MenuBarItemSnapshot>& crowdedOut, const std::vector<MenuBarItemSnapshot>& waiting,
    const std::vector<MenuBarItemSnapshot>& returning, double now) const {
    using NotchScanLog::Decision;
    const auto& log = NotchScanLog::notchLog();
    const auto& grace = state_.launchGrace;
    const auto& rescue = state_.expandedRescue;
    log.info(NotchScanLog::scanHeader(scan.items.size(), crowdedOut.size(), isRestricted, releaseLanded,
                                      rescue.identifiers, grace.watchedProcesses(now), screens));
    for (const auto& slot : scan.slots)
        log.info(NotchScanLog::slotLine(slot));

    std::vector<MenuBarItemSnapshot> combined = laidOut;
    combined.insert(combined.end(), crowdedOut.begin(), crowdedOut.end());
    const auto reasons = NotchRescuePolicy::trapReasons(combined, screens);
    std::vector<std::pair<const MenuBarItemSnapshot*, Decision>> rows;
    for (std::size_t k = 0; k < combined.size(); ++k)
        rows.emplace_back(&combined[k], reasons[k] ? Decision::trapped(*reasons[k]) : Decision::laidOut());
    for (const auto& item : waiting)
        rows.emplace_back(&item, Decision::waitsForSlot());
    for (const auto& item : returning)
        rows.emplace_back(&item, Decision::returning());

    std::set<std::string> crowdedIdentifiers;
    for (const auto& item : crowdedOut)
        crowdedIdentifiers.insert(item.id);
    for (const auto& [item, decision] : rows) {
        const auto started = grace.graceStarts.find(item->processIdentifier);
        const bool inGrace = started != grace.graceStarts.end() && now - started->second < 5;
        log.info(NotchScanLog::itemLine(*item, crowdedIdentifiers.contains(item->id) ? "crowded out" : "scan",
                                        decision, screens, inGrace, rescue.holds(*item)));
    }
}

bool NativeVisibilityController::presentsLatchedItems() const {
    // Expanded with a restriction in force, one being applied, or the clock lift holding it open:
    // the latched items are kept out of the bar, so a scan cannot see them there.
    return !core_.isBarCollapsed() && (state_.restriction.activePlan().has_value() ||
                                       state_.expandedRestrictionTask.isValid() || state_.isLiftedForClock);
}

std::set<std::string> NativeVisibilityController::hiddenItemsReturningOnExpand() const {
    const auto running = runningBundleIdentifiers();
    std::set<std::string> returning;
    for (const auto& bundle : NativeVisibilityPolicy::hiddenBundleIdentifiers(core_.hiddenRules()))
        if (running.contains(bundle)) returning.insert(bundle);
    for (const auto& id : core_.hiddenRules())
        if (NativeVisibilityPolicy::isSystemIdentifier(id)) returning.insert(LocalizedText::lowercased(id));
    // What the rescue latch keeps out while an expanded restriction holds stays out: whole
    // applications by bundle, system items by identifier.
    if (!core_.isBarCollapsed() &&
        (state_.restriction.activePlan().has_value() || state_.expandedRestrictionTask.isValid()))
        for (const auto& kept : state_.expandedRescue.keptOutIdentifiers())
            returning.erase(kept);
    return returning;
}

bool NativeVisibilityController::returnsUnplaced(const MenuBarItemSnapshot& item,
                                                 const std::set<std::string>& returning) {
    const bool placed = !item.isParked && item.frame.width() > 0 && item.frame.height() > 0;
    return !placed && (returning.contains(LocalizedText::lowercased(item.id)) ||
                       returning.contains(LocalizedText::lowercased(item.bundleIdentifier)));
}

void NativeVisibilityController::suspendExpandedRescue() {
    state_.revealedTrayItemIdentifier.reset();
    state_.planAwaitingRecheck.reset();
    // A release still proving itself stays latched: collapsing, expanding or quitting in its
    // middle must not lose those items.
    NativeExpandedRescueLatch latch = state_.expandedRescue;
    if (latch.pendingRelease)
        latch.identifiers.insert(latch.pendingRelease->identifiers.begin(),
                                 latch.pendingRelease->identifiers.end());
    latch.pendingRelease.reset();
    latch.unconfirmedIdentifiers.clear();
    storeExpandedRescue(std::move(latch));
    std::exchange(state_.expandedRestrictionTask, {}).cancel();
    state_.expandedRescanTask.cancel();
}

void NativeVisibilityController::scheduleRescueScan() {
    state_.rescueScanTask.start(tasks_, rescueScanAfter(rescueScanDelay));
}

rt::Task<void> NativeVisibilityController::rescueScanAfter(double delay) {
    co_await rt::sleepThroughCancellation(rt::seconds(delay));
    // A tray press in flight holds the scan back; skipped, nothing would scan again after a quit
    // until the next expand, and the quit application's items would stay listed.
    co_await untilTrayIdle(hooks_.isTrayBusy);
    if (rt::isCancelled() || !core_.isAccessibilityTrusted() || hooks_.isTrayBusy()) co_return;
    co_await core_.refreshItemsNow();
}

void NativeVisibilityController::watchLaunchedIcons() {
    state_.launchWatchTask.start(tasks_, launchWatch());
}

rt::Task<void> NativeVisibilityController::launchWatch() {
    while (true) {
        const double now = ns::systemUptime();
        const auto next = state_.launchGrace.nextCheck(state_.launchGrace.lastCheck.value_or(now));
        if (!next) co_return;
        co_await rt::sleepThroughCancellation(
            rt::milliseconds(std::floor(std::max(0.0, *next - now) * 1000) + 50));
        if (rt::isCancelled()) co_return;

        const auto watched = state_.launchGrace.watchedProcesses(ns::systemUptime());
        std::vector<RunningApplicationSnapshot> applications;
        for (const auto& app : ns::runningApplications())
            if (app.bundleIdentifier && watched.contains(app.processIdentifier))
                applications.push_back({*app.bundleIdentifier, app.processIdentifier,
                                        app.localizedName.value_or(*app.bundleIdentifier)});
        std::vector<ExtrasMenuBarPresence> presences;
        if (!applications.empty()) {
            auto querying = rt::detached([applications] {
                return AccessibilityMenuBarScanner::extrasPresence(applications, launchWatchMessagingTimeout);
            });
            presences = co_await querying;
        }
        if (rt::isCancelled()) co_return;

        std::map<std::int32_t, int> counts;
        for (const auto& presence : presences)
            counts[presence.processIdentifier] =
                std::max(counts[presence.processIdentifier], int(presence.itemCount));
        const bool due = state_.launchGrace.watch(counts, ns::systemUptime());
        // Only an expanded bar on a notched display has icons to rescue; elsewhere the watch keeps
        // its bookkeeping.
        if (!due || core_.isBarCollapsed() || !core_.isAccessibilityTrusted() || hooks_.isTrayBusy() ||
            !hasNotchedDisplay())
            continue;
        NotchScanLog::notchLog().info(NotchScanLog::launchWatchLine(watched, presences));
        co_await core_.refreshItemsNow();
    }
}

// ---- For the rest of the manager ----------------------------------------------------------------

void NativeVisibilityController::supersedeCollapse() {
    state_.collapseGeneration += 1;
    state_.relaunchRestrictionTask.cancel();
    state_.pinControlTask.cancel();
    state_.controlRescueTask.cancel();
    cancelClockLift();
    suspendExpandedRescue();
}

void NativeVisibilityController::prepareForTermination() {
    supersedeCollapse();
    state_.rescueScanTask.cancel();
    state_.launchWatchTask.cancel();
    state_.expandedControlCheckTask.cancel();
    state_.barReread.cancel();
    // For good: the rest of the quit (the tray's cleanup rescans, say) may not put a new
    // restriction in force, and none still awaiting its answer may take hold after the process.
    state_.restriction.shutDown();
}

bool NativeVisibilityController::hasRestriction() const {
    return state_.restriction.activePlan().has_value();
}

bool NativeVisibilityController::hasVisibilityInterface() {
    return state_.restriction.isAvailable();
}

void NativeVisibilityController::retainLaunchGrace(const std::set<std::int32_t>& running, double now) {
    state_.launchGrace.retain(running, now);
}

void NativeVisibilityController::recordLaunches(const std::set<std::int32_t>& launched, double now) {
    state_.launchGrace.recordLaunch(launched, now);
}
