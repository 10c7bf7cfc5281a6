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
#include "Sources/items/WindowServerStatusItemBridge.hpp"
#include "Sources/native/NativeVisibilityPolicy.hpp"
#include "Sources/native/NotchScanLog.hpp"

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
        const Point from{control->midX(), control->midY()};
        const Point to = *destination;
        auto dragging =
            rt::detached([from, to] { return MenuBarItemMover::postCommandDrag(from, to, false); });
        hostedDragInFlight_.adopt(dragging);
        co_await dragging;
        co_return;
    }
    // A control behind the notch cannot be picked up where it stands: the window server can still
    // address its window, and drop it onto a lane item's left edge.
    if (const auto anchor = NativeControlPinning::rescueAnchor(*control, frames, lane)) {
        const std::int32_t ownProcess = ns::currentProcessIdentifier();
        const Rect source = *control;
        const Rect onto = *anchor;
        auto moving = rt::detached([ownProcess, source, onto] {
            const auto result = WindowServerStatusItemBridge::postCommandMove(ownProcess, source, onto,
                                                                              {onto.minX(), onto.midY()});
            return result == WindowServerStatusItemEventResult::cancelled
                       ? MenuBarCommandDragResult::cancelled
                   : result == WindowServerStatusItemEventResult::posted
                       ? MenuBarCommandDragResult::posted
                       : MenuBarCommandDragResult::eventCreationFailed;
        });
        hostedDragInFlight_.adopt(moving);
        co_await moving;
    }
}

void MenuBarManager::syncExpandedRestriction() {}

void MenuBarManager::prepareExpandedRestriction() {
    // No expanded plan yet: an expanded bar shows everything.
    native_->restriction.release();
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

void MenuBarManager::suspendExpandedRescue() {}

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
