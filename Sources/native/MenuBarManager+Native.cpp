// The manager's side of the native-visibility mode: a collapse hands the system the collapsed allow
// list, then checks that the system did not take Corvane's own control away with the hidden items.
#include "Sources/native/MenuBarManager+NativeState.hpp"

#include "Sources/hiding/SubsystemStateDefinition.hpp"
#include "Sources/items/ManagerDefaultsKeys.hpp"

#include "Platform/api/Events.hpp"
#include "Platform/api/Preferences.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Completion.hpp"
#include "Platform/runtime/Detached.hpp"
#include "Platform/runtime/Logger.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/LocalizedText.hpp"
#include "Sources/items/WindowServerStatusItemBridge.hpp"
#include "Sources/native/NativeVisibilityPolicy.hpp"
#include "Sources/native/NotchScanLog.hpp"
#include "Sources/tray/MenuBarTrayEntry.hpp"

#include <cmath>
#include <map>

#include <algorithm>
#include <cctype>

template class SubsystemState<MenuBarManager::NativeState>;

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
// The bar settles after the restriction before the control is measured against its neighbours.
constexpr double pinDelayAfterCollapse = 0.3;
// After a launch: the plan is applied again once the new items are in, the control pinned after it.
constexpr double relaunchDelay = 0.4;
constexpr double pinDelayAfterLaunch = 0.9;
// A launch or a termination rescans once the agent has laid the bar out again.
constexpr double rescueScanDelay = 2.5;
// Each extras element of a freshly launched application gets this long to answer.
constexpr float launchWatchMessagingTimeout = 0.15f;
// Room left between the control and the item it is dropped beside.
constexpr double pinGap = 6;

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
} // namespace

NativeVisibilityPlan MenuBarManager::currentNativePlan() const {
    std::vector<std::string> running;
    for (const auto& app : ns::runningApplications())
        if (app.bundleIdentifier) running.push_back(*app.bundleIdentifier);
    return NativeVisibilityPolicy::plan(hiddenItemIdentifiers.get(), running, ownBundleIdentifier());
}

std::set<std::string> MenuBarManager::runningBundleIdentifiers() const {
    std::set<std::string> running;
    for (const auto& app : ns::runningApplications())
        if (app.bundleIdentifier) running.insert(lowercased(*app.bundleIdentifier));
    return running;
}

rt::Task<NativeCollapseOutcome> MenuBarManager::performNativeCollapse(bool persist) {
    if (!native_->restriction.isAvailable()) {
        errorMessage = std::string(nativeUnavailable);
        if (persist) ns::standardUserDefaults().set(manager_defaults::shouldStartCollapsed, false);
        co_return NativeCollapseOutcome::failed;
    }
    closeTray();
    cancelTrayPress();
    cancelNotchTraySettle();
    cancelNativeClockLift();
    suspendExpandedRescue();
    const std::int64_t generation = ++native_->collapseGeneration;
    isCollapsed = true;
    updateControlIcon();
    errorMessage = std::nullopt;

    const auto result = co_await native_->restriction.apply(currentNativePlan());
    const bool current = generation == native_->collapseGeneration && isCollapsed.get();
    if (result.kind == MenuBarVisibilityRestriction::Result::Kind::failed) {
        if (!current) co_return NativeCollapseOutcome::superseded;
        isCollapsed = false;
        updateControlIcon();
        errorMessage = result.failure->description();
        if (persist) ns::standardUserDefaults().set(manager_defaults::shouldStartCollapsed, false);
        // The bar stays expanded: the rescue suspended and the tray closed on the way in come back
        // now, not at the next scan.
        syncExpandedRestriction();
        syncNotchTray();
        co_return NativeCollapseOutcome::failed;
    }
    // Overtaken inside the restriction (a newer apply or a release): whoever overtook it owns the
    // outcome, and this collapse must not claim a restriction it did not leave in force.
    if (!current || result.kind == MenuBarVisibilityRestriction::Result::Kind::superseded)
        co_return NativeCollapseOutcome::superseded;
    if (persist) ns::standardUserDefaults().set(manager_defaults::shouldStartCollapsed, true);

    const bool stands = co_await verifyOwnControlRemainsVisible(generation);
    if (!stands) {
        // Collapsing again at the next launch would lose the control again.
        if (persist) ns::standardUserDefaults().set(manager_defaults::shouldStartCollapsed, false);
        co_return NativeCollapseOutcome::failed;
    }
    if (generation != native_->collapseGeneration || !isCollapsed.get())
        co_return NativeCollapseOutcome::superseded;
    schedulePinControlToLeadingEdge(pinDelayAfterCollapse);
    co_return NativeCollapseOutcome::done;
}

rt::Task<bool> MenuBarManager::verifyOwnControlRemainsVisible(std::int64_t generation) {
    co_await rt::sleepThroughCancellation(rt::seconds(verificationDelay));
    auto stale = [this, generation] {
        return generation != native_->collapseGeneration || !isCollapsed.get();
    };
    if (stale() || !native_->restriction.activePlan()) co_return true;
    const auto agent = MenuBarAgentScanner::menuBarAgentProcessIdentifier();
    if (!agent) co_return true;
    const std::int32_t agentProcess = *agent;
    const std::int32_t ownProcess = ns::currentProcessIdentifier();
    for (int attempt = 0; attempt < verificationAttempts; ++attempt) {
        auto scanning = rt::detached([agentProcess, ownProcess] {
            std::optional<int> count;
            if (auto scan = MenuBarAgentScanner::scan(agentProcess, ownProcess, {}, false))
                count = scan->ownItemCount;
            return count;
        });
        std::optional<int> ownItems = co_await scanning;
        // An unreadable agent never counts as a removal.
        if (stale() || !ownItems || *ownItems != 0) co_return true;
        co_await rt::sleepThroughCancellation(rt::seconds(verificationInterval));
    }
    if (stale()) co_return true;
    native_->isAllowListUnsafe = true;
    expand(false);
    errorMessage = std::string(controlRemoved);
    co_return false;
}

void MenuBarManager::reapplyHidingAfterLayoutChange() {
    if (runtimeMode_ != MenuBarRuntimeMode::nativeVisibility || !isCollapsed.get() ||
        !native_->restriction.activePlan() || native_->isLiftedForClock)
        return;
    native_->relaunchRestrictionTask.cancel();
    native_->pinControlTask.cancel();
    native_->relaunchRestrictionTask = tasks_.spawn(reapplyCollapsedPlan());
}

rt::Task<void> MenuBarManager::reapplyCollapsedPlan() {
    if (!isCollapsed.get() || native_->isLiftedForClock) co_return;
    // A refusal keeps the plan already in force; nothing to report.
    co_await native_->restriction.apply(currentNativePlan());
}

void MenuBarManager::schedulePinControlToLeadingEdge(double delay) {
    native_->pinControlTask.start(tasks_, pinControlAfter(delay, native_->collapseGeneration));
}

rt::Task<void> MenuBarManager::pinControlAfter(double delay, std::int64_t generation) {
    const bool slept = co_await rt::sleepFor(rt::seconds(delay));
    if (!slept) co_return;
    co_await pinControlToLeadingEdge(generation);
}

bool MenuBarManager::mayPinControl(std::int64_t generation) const {
    // A held button belongs to the user: a synthetic drag must never mix with theirs, nor with a
    // tray press in progress.
    return runtimeMode_ == MenuBarRuntimeMode::nativeVisibility && isCollapsed.get() && !isTrayBusy() &&
           native_->collapseGeneration == generation && accessibilityPermission_.isTrusted.get() &&
           !native_->isLiftedForClock && cg::pressedMouseButtons() == 0;
}

rt::Task<void> MenuBarManager::pinControlToLeadingEdge(std::int64_t generation) {
    if (!mayPinControl(generation)) co_return;
    const auto button = statusItemButtonScreenFrame(controlItem_);
    if (!button) co_return;
    const auto control = accessibilityRect(*button);
    if (!control) co_return;
    std::optional<MenuBarScreenGeometry> screen;
    for (const auto& s : menuBarScreenGeometries()) {
        if (s.frame.intersects(*button)) {
            screen = s;
            break;
        }
    }
    if (!screen) co_return;

    std::optional<HostedScan> hosted = co_await hostedScan(false);
    if (!hosted) co_return;
    // Everything may have changed during the scan, the tray and the trust included.
    if (!mayPinControl(generation)) co_return;
    const NativeControlPinning::HorizontalRange lane{
        screen->rightMenuBarArea ? screen->rightMenuBarArea->minX() : screen->frame.minX(),
        screen->frame.maxX()};
    std::vector<Rect> frames;
    for (const auto& item : hosted->scan.items)
        if (!item.isParked) frames.push_back(item.frame);

    if (const auto destination = NativeControlPinning::dragDestination(*control, frames, lane, pinGap)) {
        const MenuBarDragItem target{ns::currentProcessIdentifier(), *control, std::nullopt};
        const Point from{control->midX(), control->midY()};
        const Point to = *destination;
        // Bound first: g++ 12 destroys a temporary that holds captures in a co_await twice.
        rt::Task<MenuBarCommandDragResult> drag = holdHostedDrag(
            [target, from, to] { return MenuBarItemMover::postCommandDrag(target, from, to, false); });
        co_await drag;
        co_return;
    }
    // A control behind the notch cannot be picked up where it stands: the window server can still
    // address its window, and drop it onto a lane item's left edge.
    if (const auto anchor = NativeControlPinning::rescueAnchor(*control, frames, lane)) {
        const std::int32_t ownProcess = ns::currentProcessIdentifier();
        const Rect source = *control;
        const Rect onto = *anchor;
        rt::Task<MenuBarCommandDragResult> move = holdHostedDrag([ownProcess, source, onto] {
            const auto result = WindowServerStatusItemBridge::postCommandMove(ownProcess, source, onto,
                                                                              {onto.minX(), onto.midY()});
            return result == WindowServerStatusItemEventResult::cancelled
                       ? MenuBarCommandDragResult::cancelled
                   : result == WindowServerStatusItemEventResult::posted
                       ? MenuBarCommandDragResult::posted
                       : MenuBarCommandDragResult::eventCreationFailed;
        });
        co_await move;
    }
}

// ---- The restriction while expanded -------------------------------------------------------------

bool MenuBarManager::isExpandedAllowlistSuppressed() const {
    if (isAwaitingInitialState_ || collapseRequests_.isPending() || isConfigurationOpening() ||
        isConfigurationShown() || isApplyingConfiguration.get() || native_->isLiftedForClock ||
        !accessibilityPermission_.isTrusted.get())
        return true;
    return native_->isAllowListUnsafe;
}

std::optional<NativeVisibilityPlan> MenuBarManager::expandedNativePlan() const {
    std::vector<std::string> running;
    for (const auto& app : ns::runningApplications())
        if (app.bundleIdentifier) running.push_back(*app.bundleIdentifier);
    return NativeVisibilityPolicy::expandedPlan(runtimeMode_, menuBarScreenGeometries(), isCollapsed.get(),
                                                isExpandedAllowlistSuppressed(),
                                                native_->expandedRescue.identifiers, running,
                                                ownBundleIdentifier(), native_->revealedTrayItemIdentifier);
}

rt::TaskHandle<void> MenuBarManager::syncExpandedRestriction() {
    // Collapsed, collapsing or lifted for the clock: the collapsed restriction or the lift owns it.
    if (runtimeMode_ != MenuBarRuntimeMode::nativeVisibility || isCollapsed.get() ||
        collapseRequests_.isPending() || native_->isLiftedForClock)
        return {};
    // Cancelled, not aborted: an apply in flight must finish its own bookkeeping with the system,
    // and its generation keeps its answer from acting.
    rt::TaskHandle<void> previous = std::exchange(native_->expandedRestrictionTask, {});
    previous.cancel();
    const auto plan = expandedNativePlan();
    if (!plan) {
        if (native_->restriction.activePlan() || previous.isValid()) native_->restriction.release();
        return {};
    }
    const std::int64_t generation = ++native_->expandedRestrictionGeneration;
    native_->expandedRestrictionTask = tasks_.spawn(applyExpandedPlan(*plan, generation));
    return native_->expandedRestrictionTask;
}

rt::Task<void> MenuBarManager::applyExpandedPlan(NativeVisibilityPlan plan, std::int64_t generation) {
    const auto result = co_await native_->restriction.apply(std::move(plan));
    if (result.kind != MenuBarVisibilityRestriction::Result::Kind::failed) co_return;
    // A failing expanded apply is not reported: while it is still the current one, the bar simply
    // shows everything.
    if (generation != native_->expandedRestrictionGeneration || isCollapsed.get() ||
        native_->isLiftedForClock)
        co_return;
    native_->expandedRestrictionTask = {};
    native_->restriction.release();
}

void MenuBarManager::prepareExpandedRestriction() {
    const auto running = runningBundleIdentifiers();
    const auto isRunning = [&running](const std::string& id) {
        return NativeVisibilityPolicy::isSystemIdentifier(id) ||
               running.contains(lowercased(NativeVisibilityPolicy::owner(id)));
    };
    NativeExpandedRescueLatch latch = native_->expandedRescue;
    std::erase_if(latch.identifiers, [&](const std::string& id) { return !isRunning(id); });
    latch.unconfirmedIdentifiers.clear();
    std::erase_if(latch.failedReleaseRooms, [&](const auto& entry) { return !isRunning(entry.first); });
    storeExpandedRescue(std::move(latch));

    if (!expandedNativePlan()) {
        native_->restriction.release();
        return;
    }
    syncExpandedRestriction();

    // The tray shows the latched items at once, before the next scan finds them without a slot.
    const auto& rescue = native_->expandedRescue;
    std::vector<MenuBarItemSnapshot> current;
    for (const auto& item : detectedItems.get())
        current.push_back(item.snapshot);
    const auto present =
        rescue.identifiers.empty() ? current : rescue.presenting(current, menuBarScreenGeometries());
    std::vector<MenuBarItemSnapshot> catalog;
    for (const auto& [id, item] : native_->itemCatalog)
        catalog.push_back(item.snapshot);
    std::stable_sort(catalog.begin(), catalog.end(), [](const auto& a, const auto& b) {
        return LocalizedText::caseInsensitiveSortKey(a.id) < LocalizedText::caseInsensitiveSortKey(b.id);
    });
    std::set<std::string> presentIdentifiers;
    for (const auto& item : present)
        presentIdentifiers.insert(item.id);
    const auto pending = rescue.pendingItems(catalog, presentIdentifiers, running);

    // The first icon seen for an identifier wins, even an absent one.
    std::map<std::string, std::optional<ItemIcon>> icons;
    for (const auto& item : detectedItems.get())
        icons.try_emplace(item.id(), item.icon);
    for (const auto& [id, item] : native_->itemCatalog)
        icons.try_emplace(item.id(), item.icon);
    std::vector<MenuBarItem> rebuilt;
    for (const auto* list : {&present, &pending})
        for (const auto& snapshot : *list) {
            const auto icon = icons.find(snapshot.id);
            rebuilt.push_back({snapshot, icon != icons.end() ? icon->second : std::nullopt});
        }
    detectedItems = std::move(rebuilt);
}

void MenuBarManager::scheduleExpandedAllowlistRescan(double seconds) {
    native_->expandedRescanTask.start(tasks_, expandedRescanAfter(seconds));
}

rt::Task<void> MenuBarManager::expandedRescanAfter(double seconds) {
    co_await rt::sleepThroughCancellation(rt::seconds(seconds));
    if (rt::isCancelled() || isCollapsed.get()) co_return;
    co_await refreshItemsNow();
}

// ---- The expanded rescue ------------------------------------------------------------------------

const NativeExpandedRescueLatch& MenuBarManager::expandedRescue() const {
    return native_->expandedRescue;
}

std::set<std::string> MenuBarManager::savedRescuedItemIdentifiers() {
    auto& defaults = ns::standardUserDefaults();
    defaults.remove(manager_defaults::legacyRescuedItemIdentifiers);
    std::set<std::string> identifiers;
    // A value that is no array reads as empty; elements that are no text are skipped.
    if (const auto stored = defaults.array(manager_defaults::rescuedItemIdentifiers))
        for (const auto& element : *stored)
            if (const auto* text = element.stringValue()) identifiers.insert(*text);
    return identifiers;
}

void MenuBarManager::initializeExpandedRescue() {
    native_->expandedRescue.identifiers = savedRescuedItemIdentifiers();
    native_->restoredLatchAwaitsFrontier = !native_->expandedRescue.identifiers.empty();
}

void MenuBarManager::storeExpandedRescue(NativeExpandedRescueLatch latch) {
    const bool changed = latch.identifiers != native_->expandedRescue.identifiers;
    native_->expandedRescue = std::move(latch);
    if (native_->expandedRescue.identifiers.empty()) native_->restoredLatchAwaitsFrontier = false;
    if (!changed) return;
    // A std::set walks in plain string order: the stored array is sorted.
    const auto& ids = native_->expandedRescue.identifiers;
    ns::standardUserDefaults().set(manager_defaults::rescuedItemIdentifiers,
                                   std::vector<std::string>(ids.begin(), ids.end()));
}

void MenuBarManager::updateExpandedRescue(bool releaseLanded, bool measuredUnrestrictedBar,
                                          const std::vector<MenuBarItemSnapshot>& laidOutItems) {
    const auto screens = menuBarScreenGeometries();
    const bool notched =
        std::any_of(screens.begin(), screens.end(), [](const auto& s) { return s.isNotched(); });
    const bool eligible = runtimeMode_ == MenuBarRuntimeMode::nativeVisibility && notched &&
                          !isCollapsed.get() && !collapseRequests_.isPending() && !native_->isLiftedForClock;
    const bool latching = eligible && releaseLanded && !native_->revealedTrayItemIdentifier &&
                          accessibilityPermission_.isTrusted.get();

    const double now = ns::systemUptime();
    const auto entries = trayEntries();
    std::vector<Rect> laneFrames;
    if (const auto button = statusItemButtonScreenFrame(controlItem_))
        if (const auto frame = MenuBarItemMover::accessibilityFrame(*button, screens))
            laneFrames.push_back(*frame);
    const auto lane = NotchRescuePolicy::laneLayout(laidOutItems, laneFrames, screens);

    std::set<std::string> trapped;
    if (latching)
        for (const auto& entry : entries)
            trapped.insert(entry.id);

    NativeExpandedRescueLatch latch = native_->expandedRescue;
    // A latch restored at launch never saw the lane crowded; the items it holds were crowded out
    // with the lane full up to the notch, so that is its frontier. Without it the lane measured
    // with them kept out becomes the frontier, and they never come back beside free room.
    if (native_->restoredLatchAwaitsFrontier && latching && !measuredUnrestrictedBar && lane &&
        !latch.frontier && !latch.pendingRelease && !latch.identifiers.empty()) {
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
    if (latch.frontier) native_->restoredLatchAwaitsFrontier = false;
    storeExpandedRescue(std::move(latch));

    std::set<std::string> released;
    bool planPending = false;
    if (latching && !measuredUnrestrictedBar && !changed && lane) {
        if (const auto plan = expandedNativePlan()) {
            if (NativeVisibilityPolicy::keepsOutSameItems(native_->restriction.activePlan(), *plan,
                                                          runningBundleIdentifiers())) {
                // The restriction carries what this scan measured: room that opened is real.
                native_->planAwaitingRecheck.reset();
                std::vector<MenuBarItemSnapshot> catalog;
                for (const auto& [id, item] : native_->itemCatalog)
                    catalog.push_back(item.snapshot);
                std::vector<std::string> order;
                for (const auto& entry : entries)
                    order.push_back(entry.id);
                NativeExpandedRescueLatch releasing = native_->expandedRescue;
                released = releasing.releaseFitting(lane, catalog, native_->laneWidths, order, now);
                storeExpandedRescue(std::move(releasing));
            } else if (native_->planAwaitingRecheck != *plan) {
                native_->planAwaitingRecheck = *plan;
                planPending = true;
            }
        }
    }

    const auto& rescue = native_->expandedRescue;
    if (notched) {
        std::vector<std::string> tray;
        for (const auto& entry : entries)
            tray.push_back(entry.id);
        NotchScanLog::notchLog().info(NotchScanLog::trayLatchLine(
            rescue, released, tray, latching, releaseLanded, native_->revealedTrayItemIdentifier, eligible));
    }

    syncExpandedRestriction();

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

void MenuBarManager::refreshNativeRestrictionAfterLaunch() {
    // The restore after a clock click brings the plan of the moment back itself.
    if (native_->isLiftedForClock) return;
    if (isCollapsed.get()) {
        native_->relaunchRestrictionTask.cancel();
        native_->relaunchRestrictionTask =
            tasks_.spawn(reapplyCollapsedPlanAfterLaunch(native_->collapseGeneration));
        return;
    }
    if (!hasNativeRestriction()) return;
    native_->relaunchRestrictionTask.cancel();
    native_->relaunchRestrictionTask = tasks_.spawn(syncExpandedRestrictionAfterLaunch());
}

rt::Task<void> MenuBarManager::reapplyCollapsedPlanAfterLaunch(std::int64_t generation) {
    // The new application's items reach the bar a moment after its launch.
    co_await rt::sleepThroughCancellation(rt::seconds(relaunchDelay));
    // A collapse or an expand meanwhile owns the restriction now.
    if (rt::isCancelled() || !isCollapsed.get() || generation != native_->collapseGeneration ||
        native_->isLiftedForClock)
        co_return;
    const auto result = co_await native_->restriction.apply(currentNativePlan());
    if (result.kind != MenuBarVisibilityRestriction::Result::Kind::applied) co_return;
    if (!isCollapsed.get() || generation != native_->collapseGeneration || native_->isLiftedForClock)
        co_return;
    schedulePinControlToLeadingEdge(pinDelayAfterLaunch);
}

rt::Task<void> MenuBarManager::syncExpandedRestrictionAfterLaunch() {
    co_await rt::sleepThroughCancellation(rt::seconds(relaunchDelay));
    if (rt::isCancelled() || isCollapsed.get() || native_->isLiftedForClock) co_return;
    syncExpandedRestriction();
}

void MenuBarManager::logExpandedScan(const MenuBarAgentScanResult& scan,
                                     const std::vector<MenuBarScreenGeometry>& screens, bool isRestricted,
                                     bool releaseLanded, const std::vector<MenuBarItemSnapshot>& laidOut,
                                     const std::vector<MenuBarItemSnapshot>& crowdedOut,
                                     const std::vector<MenuBarItemSnapshot>& waiting,
                                     const std::vector<MenuBarItemSnapshot>& returning, double now) const {
    using NotchScanLog::Decision;
    const auto& log = NotchScanLog::notchLog();
    const auto& grace = native_->launchGrace;
    const auto& rescue = native_->expandedRescue;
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

void MenuBarManager::suspendExpandedRescue() {
    native_->revealedTrayItemIdentifier.reset();
    native_->planAwaitingRecheck.reset();
    // A release still proving itself stays latched: collapsing, expanding or quitting in its
    // middle must not lose those items.
    NativeExpandedRescueLatch latch = native_->expandedRescue;
    if (latch.pendingRelease)
        latch.identifiers.insert(latch.pendingRelease->identifiers.begin(),
                                 latch.pendingRelease->identifiers.end());
    latch.pendingRelease.reset();
    latch.unconfirmedIdentifiers.clear();
    storeExpandedRescue(std::move(latch));
    std::exchange(native_->expandedRestrictionTask, {}).cancel();
    native_->expandedRescanTask.cancel();
}

void MenuBarManager::scheduleNativeRescueScan() {
    native_->rescueScanTask.start(tasks_, rescueScanAfter(rescueScanDelay));
}

rt::Task<void> MenuBarManager::rescueScanAfter(double delay) {
    co_await rt::sleepThroughCancellation(rt::seconds(delay));
    if (rt::isCancelled() || !accessibilityPermission_.isTrusted.get() || isTrayBusy()) co_return;
    co_await refreshItemsNow();
}

void MenuBarManager::watchLaunchedIcons() {
    native_->launchWatchTask.start(tasks_, launchWatch());
}

rt::Task<void> MenuBarManager::launchWatch() {
    while (true) {
        const double now = ns::systemUptime();
        const auto next = native_->launchGrace.nextCheck(native_->launchGrace.lastCheck.value_or(now));
        if (!next) co_return;
        co_await rt::sleepThroughCancellation(
            rt::milliseconds(std::floor(std::max(0.0, *next - now) * 1000) + 50));
        if (rt::isCancelled()) co_return;

        const auto watched = native_->launchGrace.watchedProcesses(ns::systemUptime());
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
        const bool due = native_->launchGrace.watch(counts, ns::systemUptime());
        // Only an expanded bar on a notched display has icons to rescue; elsewhere the watch keeps
        // its bookkeeping.
        if (!due || isCollapsed.get() || !accessibilityPermission_.isTrusted.get() || isTrayBusy() ||
            !hasNotchedDisplay())
            continue;
        NotchScanLog::notchLog().info(NotchScanLog::launchWatchLine(watched, presences));
        co_await refreshItemsNow();
    }
}

// ---- For the rest of the manager ----------------------------------------------------------------

void MenuBarManager::supersedeNativeCollapse() {
    native_->collapseGeneration += 1;
    native_->relaunchRestrictionTask.cancel();
    native_->pinControlTask.cancel();
    cancelNativeClockLift();
    suspendExpandedRescue();
}

void MenuBarManager::releaseNativeRestriction() {
    native_->restriction.release();
}

bool MenuBarManager::hasNativeRestriction() const {
    return native_->restriction.activePlan().has_value();
}

bool MenuBarManager::hasNativeVisibilityInterface() {
    return native_->restriction.isAvailable();
}

void MenuBarManager::retainLaunchGrace(const std::set<std::int32_t>& running, double now) {
    native_->launchGrace.retain(running, now);
}

void MenuBarManager::recordNativeLaunches(const std::set<std::int32_t>& launched, double now) {
    native_->launchGrace.recordLaunch(launched, now);
}
