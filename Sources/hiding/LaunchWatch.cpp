// Watching applications launch and quit, and rescanning a few times after a launch so that a new
// application's items are found once they appear.
#include "Sources/hiding/LaunchWatch.hpp"

#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Sources/hiding/NativeMode.hpp"
#include "Sources/hiding/NotchRescue.hpp"
#include "Sources/hiding/NotchTray.hpp"

#include <algorithm>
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

LaunchWatch::LaunchWatch(HidingCore& core, NativeMode& native, Hooks hooks)
    : core_(core), native_(native), hooks_(std::move(hooks)) {}

LaunchWatch::~LaunchWatch() = default;

void LaunchWatch::observeApplicationLaunches() {
    observedRunningProcessIdentifiers_ = runningProcessIdentifiers();
    auto reconcile = weak_.bind([this] { tasks_.spawn(reconcileTask()); });
    runningApplicationsObservation_ = ns::observeRunningApplications(reconcile);
    applicationLaunchObserver_ =
        ns::addDidLaunchApplicationObserver([reconcile](const auto&) { reconcile(); });
    applicationTerminationObserver_ =
        ns::addDidTerminateApplicationObserver([reconcile](const auto&) { reconcile(); });
}

rt::Task<void> LaunchWatch::reconcileTask() {
    // At the next turn, never inside the workspace's callout.
    reconcileRunningApplications();
    co_return;
}

void LaunchWatch::reconcileRunningApplications() {
    const auto current = runningProcessIdentifiers();
    const RunningProcessChanges changes(observedRunningProcessIdentifiers_, current);
    observedRunningProcessIdentifiers_ = current;
    const double now = ns::systemUptime();
    native_.retainLaunchGrace(current, now);
    const bool native = core_.runtimeMode() == MenuBarRuntimeMode::nativeVisibility;

    if (!changes.launched.empty()) {
        if (native) {
            native_.recordLaunches(changes.launched, now);
            native_.refreshRestrictionAfterLaunch();
            native_.scheduleRescueScan();
            native_.watchLaunchedIcons();
        }
        scheduleArrivalScan(changes.launched);
    }
    if (!changes.terminated.empty()) {
        hooks_.retainExtrasPresence(current);
        if (hooks_.applicationsDidQuit) hooks_.applicationsDidQuit();
        if (native && !core_.isBarCollapsed()) {
            if (native_.hasRestriction()) native_.syncExpandedRestriction();
            native_.scheduleRescueScan();
        }
        // The divider mode has no rescan of its own after a quit: without one the quit
        // application's items would stay listed, and a shown tray would keep cells that open
        // nothing. Collapsed, the settle scans of the next expand catch up.
        if (!native && !core_.isBarCollapsed() && ownsDetectedItems(changes.terminated))
            tasks_.spawn(terminationScanTask());
    }
}

bool LaunchWatch::ownsDetectedItems(const std::set<std::int32_t>& processIdentifiers) const {
    return std::ranges::any_of(core_.scannedItems(), [&](const MenuBarItem& item) {
        return processIdentifiers.contains(item.snapshot.processIdentifier);
    });
}

bool LaunchWatch::mayRescan() const {
    return core_.isAccessibilityTrusted() && !hooks_.isTrayBusy() && !core_.isApplyRunning();
}

rt::Task<void> LaunchWatch::terminationScanTask() {
    // A tray press in flight holds the rescan back until it ends.
    co_await untilTrayIdle(hooks_.isTrayBusy);
    if (rt::isCancelled()) co_return;
    if (mayRescan()) co_await core_.refreshItemsNow();
}

void LaunchWatch::scheduleArrivalScan(const std::set<std::int32_t>& launched) {
    const bool hidesArrivals = hooks_.hidesNewArrivals();
    // A collapsed divider bar rescans after a launch whatever the switch says: an application that
    // comes back puts its items where it remembered them, and a configured-hidden one found on the
    // visible side is moved back (rehideAfterCollapsedScan).
    const bool collapsedDivider =
        core_.runtimeMode() == MenuBarRuntimeMode::divider && core_.isBarCollapsed();
    if (!hidesArrivals && !collapsedDivider) return;
    arrivalLaunchProcessIdentifiers_.insert(launched.begin(), launched.end());
    arrivalScanTask_.start(tasks_, arrivalScanTask());
}

rt::Task<void> LaunchWatch::arrivalScanTask() {
    int previous = 0;
    for (int delay : arrivalScanDelays) {
        co_await rt::sleepFor(rt::milliseconds(delay - previous));
        previous = delay;
        if (rt::isCancelled()) co_return;
        if (!mayRescan()) continue;
        // Applications that reported no items before are asked again.
        hooks_.requeryExtrasPresence(arrivalLaunchProcessIdentifiers_);
        co_await core_.refreshItemsNow();
    }
    if (rt::isCancelled()) co_return;
    arrivalLaunchProcessIdentifiers_.clear();
}

void LaunchWatch::cancelArrivalScans() {
    arrivalScanTask_.cancel();
}
