#pragma once

#include "Platform/api/Observation.hpp"
#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/TaskScope.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Sources/hiding/HidingCore.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>

class NativeMode;

// Watches applications launch and quit. A launch rescans the bar a few times, so that a new
// application's items are found once they appear, and in the native mode hands the launch to the
// native mode; a quit drops what the scans remember of the process.
//
// Owned by the manager, which it reaches through HidingCore and the native mode through NativeMode;
// the tray and the scan's memory of extras come through its hooks. Every task it starts lives in
// its own scope, its last member.
class LaunchWatch {
  public:
    struct Hooks {
        // New arrivals are hidden as they come.
        std::function<bool()> hidesNewArrivals;
        // A tray press, a pending activation or the room reserved for one: no rescan meanwhile.
        std::function<bool()> isTrayBusy;
        // Applications quit (the tray drops their cells).
        std::function<void()> applicationsDidQuit;
        // The scan's memory of applications that reported no extras: kept for running processes
        // only, and forgotten for processes asked again.
        std::function<void(const std::set<std::int32_t>& running)> retainExtrasPresence;
        std::function<void(const std::set<std::int32_t>& processIdentifiers)> requeryExtrasPresence;
    };

    LaunchWatch(HidingCore& core, NativeMode& native, Hooks hooks);
    ~LaunchWatch();
    LaunchWatch(const LaunchWatch&) = delete;
    LaunchWatch& operator=(const LaunchWatch&) = delete;

    // Notes the running processes and installs the workspace's observers; once, at construction.
    void observeApplicationLaunches();
    // Compares the running processes with the last snapshot and reacts to launches and quits.
    void reconcileRunningApplications();
    // Starts, or starts again from the beginning, the rescans after a launch.
    void scheduleArrivalScan(const std::set<std::int32_t>& launchedProcessIdentifiers);
    // Stops the rescans that follow a launch (quitting).
    void cancelArrivalScans();
    // Quitting ends: every task ends, and tasks started later end at once.
    void shutdown() { tasks_.shutdown(); }

  private:
    rt::Task<void> reconcileTask();
    rt::Task<void> arrivalScanTask();
    // The rescan after a quit of an application whose items are listed (the divider mode).
    rt::Task<void> terminationScanTask();
    bool ownsDetectedItems(const std::set<std::int32_t>& processIdentifiers) const;
    // Trusted, no tray interaction and no apply in the way of a rescan.
    bool mayRescan() const;

    HidingCore& core_;
    NativeMode& native_;
    Hooks hooks_;

    std::set<std::int32_t> observedRunningProcessIdentifiers_;
    std::optional<ns::Observation> applicationLaunchObserver_;
    std::optional<ns::Observation> applicationTerminationObserver_;
    std::optional<ns::Observation> runningApplicationsObservation_;
    // The launches the rescans still look for; cleared once a sequence ran to its end.
    std::set<std::int32_t> arrivalLaunchProcessIdentifiers_;
    rt::ReplaceableTask<> arrivalScanTask_;

    // What the workspace's observers hold.
    rt::WeakAnchor<LaunchWatch> weak_{this};
    rt::TaskScope tasks_;
};
