// Watching applications launch and quit, and rescanning a few times after a launch so that a new
// application's items are found once they appear.
#include "Platform/runtime/WeakOwner.hpp"
#include "Sources/hiding/HidingFeatures.hpp"
#include "Sources/hiding/MenuBarManager+LaunchState.hpp"
#include "Sources/hiding/NativeMode.hpp"

#include "Sources/hiding/SubsystemStateDefinition.hpp"

#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Sources/hiding/NotchRescue.hpp"

#include <array>

template class SubsystemState<MenuBarManager::LaunchState>;

namespace {

// Offsets from the start of a sequence, in milliseconds.
constexpr std::array<int, 4> arrivalScanDelays = {400, 1000, 2000, 4000};

std::set<std::int32_t> runningProcessIdentifiers() {
    std::set<std::int32_t> result;
    for (const auto& app : ns::runningApplications())
        result.insert(app.processIdentifier);
    return result;
}

} // namespace

void MenuBarManager::observeApplicationLaunches() {
    launches_->observedRunningProcessIdentifiers = runningProcessIdentifiers();
    auto reconcile = rt::weakOwner(*this).bind([this] { tasks_.spawn(reconcileTask()); });
    launches_->runningApplicationsObservation = ns::observeRunningApplications(reconcile);
    launches_->applicationLaunchObserver =
        ns::addDidLaunchApplicationObserver([reconcile](const auto&) { reconcile(); });
    launches_->applicationTerminationObserver =
        ns::addDidTerminateApplicationObserver([reconcile](const auto&) { reconcile(); });
}

rt::Task<void> MenuBarManager::reconcileTask() {
    // At the next turn, never inside the workspace's callout.
    reconcileRunningApplications();
    co_return;
}

void MenuBarManager::reconcileRunningApplications() {
    const auto current = runningProcessIdentifiers();
    const RunningProcessChanges changes(launches_->observedRunningProcessIdentifiers, current);
    launches_->observedRunningProcessIdentifiers = current;
    const double now = ns::systemUptime();
    nativeMode().retainLaunchGrace(current, now);

    if (!changes.launched.empty()) {
        if (runtimeMode_ == MenuBarRuntimeMode::nativeVisibility) {
            nativeMode().recordLaunches(changes.launched, now);
            refreshNativeRestrictionAfterLaunch();
            scheduleNativeRescueScan();
            watchLaunchedIcons();
        }
        scheduleArrivalScan(changes.launched);
    }
    if (!changes.terminated.empty()) {
        retainExtrasPresence(current);
        if (runtimeMode_ == MenuBarRuntimeMode::nativeVisibility && !isCollapsed.get()) {
            if (nativeMode().hasRestriction()) syncExpandedRestriction();
            scheduleNativeRescueScan();
        }
    }
}

void MenuBarManager::scheduleArrivalScan(const std::set<std::int32_t>& launched) {
    const bool hidesArrivals = hidingFeatures().hidesNewArrivals();
    // A collapsed divider bar rescans after a launch whatever the switch says: an application that
    // comes back puts its items where it remembered them, and a configured-hidden one found on the
    // visible side is moved back (rehideAfterCollapsedScan).
    const bool collapsedDivider = runtimeMode_ == MenuBarRuntimeMode::divider && isCollapsed.get();
    if (!hidesArrivals && !collapsedDivider) return;
    launches_->arrivalLaunchProcessIdentifiers.insert(launched.begin(), launched.end());
    launches_->arrivalScanTask.start(tasks_, arrivalScanTask());
}

rt::Task<void> MenuBarManager::arrivalScanTask() {
    int previous = 0;
    for (int delay : arrivalScanDelays) {
        co_await rt::sleepFor(rt::milliseconds(delay - previous));
        previous = delay;
        if (rt::isCancelled()) co_return;
        if (!isAccessibilityTrusted() || tray_->isActivationBusy() || isApplyingConfiguration.get()) continue;
        // Applications that reported no items before are asked again.
        requeryExtrasPresence(launches_->arrivalLaunchProcessIdentifiers);
        co_await refreshItemsNow();
    }
    if (rt::isCancelled()) co_return;
    launches_->arrivalLaunchProcessIdentifiers.clear();
}

void MenuBarManager::cancelArrivalScans() {
    launches_->arrivalScanTask.cancel();
}
