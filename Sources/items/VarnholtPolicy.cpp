#include "Sources/items/VarnholtPolicy.hpp"

#include <algorithm>

#include "Platform/runtime/UserDefaults.hpp"

std::vector<MenuBarItemAssignment> VarnholtPolicy::pendingMoves() const {
    std::vector<MenuBarItemAssignment> result;
    std::copy_if(assignments.begin(), assignments.end(), std::back_inserter(result),
                 [](const auto& assignment) {
                     return assignment.desiredZone == MenuBarZone::hidden &&
                            assignment.physicalZone == MenuBarZone::visible;
                 });
    return result;
}

std::vector<MenuBarItemAssignment> VarnholtPolicy::trayOverflow() const {
    std::vector<MenuBarItemAssignment> result;
    std::copy_if(assignments.begin(), assignments.end(), std::back_inserter(result),
                 [](const auto& assignment) {
                     return assignment.desiredZone == MenuBarZone::visible &&
                            assignment.physicalZone == MenuBarZone::hidden;
                 });
    return result;
}

HiddenChangeRelayout HiddenChangeRelayout::action(MenuBarRuntimeMode runtimeMode, bool isCollapsed,
                                                  const std::vector<MenuBarItemAssignment>& assignments) {
    if (runtimeMode == MenuBarRuntimeMode::nativeVisibility) return reapplyNative;
    const bool allPlaced = std::all_of(assignments.begin(), assignments.end(), [](const auto& assignment) {
        return assignment.desiredZone == assignment.physicalZone;
    });
    if (allPlaced) return noChange;
    return isCollapsed ? applyCollapsed : applyThenExpand;
}

std::vector<MenuBarItem> FirstRunState::itemsToHide(const std::vector<MenuBarItem>& items,
                                                    std::string_view ownBundleIdentifier) {
    std::vector<MenuBarItem> result;
    std::copy_if(items.begin(), items.end(), std::back_inserter(result),
                 [ownBundleIdentifier](const auto& item) {
                     return item.snapshot.isMovable && item.snapshot.bundleIdentifier != ownBundleIdentifier;
                 });
    return result;
}

bool FirstRunState::isFreshInstall() const {
    const std::string presentedKey(didPresentInitialConfigurationKey);
    // An empty stored list is a choice the user made, not a fresh installation.
    return !defaults_.boolValue(presentedKey).value_or(false) &&
           !defaults_.contains(std::string(hiddenItemIdentifiersKey));
}

void FirstRunState::recordDefaultLayout(const std::set<std::string>& hiddenItemIdentifiers) {
    // A std::set is already in plain string order.
    defaults_.set(
        std::string(hiddenItemIdentifiersKey),
        rt::PlistValue(std::vector<std::string>(hiddenItemIdentifiers.begin(), hiddenItemIdentifiers.end())));
    defaults_.set(std::string(didPresentInitialConfigurationKey), rt::PlistValue(true));
}
