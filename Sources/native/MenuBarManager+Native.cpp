// The manager's side of the native-visibility mode. This build does not reach the private
// visibility interface: a native collapse fails with a message, and nothing is restricted.
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/items/ManagerDefaultsKeys.hpp"

#include "Platform/api/Preferences.hpp"

namespace {
constexpr const char* nativeUnavailable =
    "This macOS build does not expose the menu bar visibility interface Corvane relies on.";
}

rt::Task<NativeCollapseOutcome> MenuBarManager::performNativeCollapse(bool persist) {
    const auto generation = ++nativeCollapseGeneration_;
    closeTrayPanel();
    if (!MenuBarVisibilityRestriction::isAvailable()) {
        errorMessage = std::string(nativeUnavailable);
        if (persist) ns::standardUserDefaults().set(manager_defaults::shouldStartCollapsed, false);
        co_return NativeCollapseOutcome::failed;
    }
    if (generation != nativeCollapseGeneration_) co_return NativeCollapseOutcome::superseded;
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
