// Watching applications launch and quit, and rescanning a few times after a launch so that a new
// application's items are found once they appear.
#include "Sources/hiding/MenuBarManager.hpp"

#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Sources/features/NewArrivals.hpp"

#include <array>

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
    observedRunningProcessIdentifiers_ = runningProcessIdentifiers();
    std::weak_ptr<MenuBarManager> weak = weak_from_this();
    auto reconcile = [weak] {
        if (auto self = weak.lock()) self->tasks_.spawn(self->reconcileTask());
    };
    runningApplicationsObservation_ = ns::observeRunningApplications(reconcile);
    applicationLaunchObserver_ =
        ns::addDidLaunchApplicationObserver([reconcile](const auto&) { reconcile(); });
    applicationTerminationObserver_ =
        ns::addDidTerminateApplicationObserver([reconcile](const auto&) { reconcile(); });
}

rt::Task<void> MenuBarManager::reconcileTask() {
    // At the next turn, never inside the workspace's callout.
    reconcileRunningApplications();
    co_return;
}

void MenuBarManager::reconcileRunningApplications() {
    const auto current = runningProcessIdentifiers();
    const RunningProcessChanges changes(observedRunningProcessIdentifiers_, current);
    observedRunningProcessIdentifiers_ = current;
    const double now = ns::systemUptime();
    launchGrace_.retain(current, now);

    if (!changes.launched.empty()) {
        if (runtimeMode_ == MenuBarRuntimeMode::nativeVisibility) {
            launchGrace_.recordLaunch(changes.launched, now);
            refreshNativeRestrictionAfterLaunch();
            scheduleNativeRescueScan();
            watchLaunchedIcons();
        }
        scheduleArrivalScan(changes.launched);
    }
    if (!changes.terminated.empty()) {
        extrasPresenceCache_.retain(current);
        if (runtimeMode_ == MenuBarRuntimeMode::nativeVisibility && !isCollapsed.get()) {
            if (nativeRestriction_.activeAssertion()) syncExpandedRestriction();
            scheduleNativeRescueScan();
        }
    }
}

void MenuBarManager::scheduleArrivalScan(const std::set<std::int32_t>& launched) {
    if (!newArrivals_ || !newArrivals_->autoHideNewArrivals.get()) return;
    arrivalLaunchProcessIdentifiers_.insert(launched.begin(), launched.end());
    arrivalScanTask_.start(tasks_, arrivalScanTask());
}

rt::Task<void> MenuBarManager::arrivalScanTask() {
    int previous = 0;
    for (int delay : arrivalScanDelays) {
        co_await rt::sleepFor(rt::milliseconds(delay - previous));
        previous = delay;
        if (rt::isCancelled()) co_return;
        if (!accessibilityPermission_.isTrusted.get() || isTrayBusy() || isApplyingConfiguration.get())
            continue;
        // Applications that reported no items before are asked again.
        for (auto pid : arrivalLaunchProcessIdentifiers_)
            extrasPresenceCache_.emptySince.erase(pid);
        co_await refreshItemsNow();
    }
    if (rt::isCancelled()) co_return;
    arrivalLaunchProcessIdentifiers_.clear();
}
