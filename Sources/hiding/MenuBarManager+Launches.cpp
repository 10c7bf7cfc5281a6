// The manager's launch members: it makes the launch watch and forwards to it.
#include "Sources/hiding/HidingFeatures.hpp"
#include "Sources/hiding/LaunchWatch.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/hiding/MenuBarScanLoop.hpp"

#include "Sources/hiding/SubsystemPtrDefinition.hpp"

// Instantiated here because deleting a LaunchWatch needs its complete type, which this file
// includes.
template struct SubsystemDeleter<LaunchWatch>;

// The hooks look up the tray and the scan loop when called, not when made, so the watch can be
// built before the tray is configured. They hold a plain pointer to the manager, and termination
// shuts the watch down before the scan loop and the tray they call into.
SubsystemPtr<LaunchWatch> MenuBarManager::makeLaunchWatch() {
    LaunchWatch::Hooks hooks{
        .hidesNewArrivals = [this] { return hidingFeatures().hidesNewArrivals(); },
        .isTrayBusy = [this] { return tray_->isActivationBusy(); },
        .applicationsDidQuit = [this] { tray_->applicationsDidQuit(); },
        .retainExtrasPresence =
            [this](const std::set<std::int32_t>& running) { scanLoop_->retainExtrasPresence(running); },
        .requeryExtrasPresence =
            [this](const std::set<std::int32_t>& processIdentifiers) {
                scanLoop_->requeryExtrasPresence(processIdentifiers);
            },
    };
    return SubsystemPtr<LaunchWatch>(new LaunchWatch(*this, nativeMode(), std::move(hooks)));
}

// Needs the watch to exist already: the constructor makes it, and construct() calls this
// afterwards.
void MenuBarManager::observeApplicationLaunches() {
    launchWatch_->observeApplicationLaunches();
}
void MenuBarManager::reconcileRunningApplications() {
    launchWatch_->reconcileRunningApplications();
}
void MenuBarManager::scheduleArrivalScan(const std::set<std::int32_t>& launchedProcessIdentifiers) {
    launchWatch_->scheduleArrivalScan(launchedProcessIdentifiers);
}
