// The manager's side of the native-visibility mode. This build does not reach the private
// visibility interface: a native collapse fails with a message, and nothing is restricted.
#include "Sources/native/MenuBarManager+NativeState.hpp"

#include "Sources/hiding/SubsystemStateDefinition.hpp"
#include "Sources/items/ManagerDefaultsKeys.hpp"

#include "Platform/api/Preferences.hpp"

template class SubsystemState<MenuBarManager::NativeState>;

namespace {
constexpr const char* nativeUnavailable =
    "This macOS build does not expose the menu bar visibility interface Corvane relies on.";
}

rt::Task<NativeCollapseOutcome> MenuBarManager::performNativeCollapse(bool persist) {
    const auto generation = ++native_->collapseGeneration;
    closeTrayPanel();
    if (!native_->restriction.isAvailable()) {
        errorMessage = std::string(nativeUnavailable);
        if (persist) ns::standardUserDefaults().set(manager_defaults::shouldStartCollapsed, false);
        co_return NativeCollapseOutcome::failed;
    }
    if (generation != native_->collapseGeneration) co_return NativeCollapseOutcome::superseded;
    co_return NativeCollapseOutcome::failed;
}

void MenuBarManager::syncExpandedRestriction() {}

void MenuBarManager::prepareExpandedRestriction() {}

void MenuBarManager::reapplyHidingAfterLayoutChange() {}

void MenuBarManager::refreshNativeRestrictionAfterLaunch() {}

void MenuBarManager::cancelNativeClockLift() {}

void MenuBarManager::suspendExpandedRescue() {}

void MenuBarManager::scheduleNativeRescueScan() {}

void MenuBarManager::watchLaunchedIcons() {}

// ---- For the rest of the manager ----------------------------------------------------------------

void MenuBarManager::supersedeNativeCollapse() {
    native_->collapseGeneration += 1;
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
