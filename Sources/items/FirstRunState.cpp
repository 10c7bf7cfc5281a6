/*
 * Decides from two stored keys whether a first-run layout is still due, picks the items it hides,
 * and records it. Either key alone, the flag set to true or a stored hidden list, ends the fresh
 * state.
 */
#include "Sources/items/FirstRunState.hpp"
#include "Sources/items/ManagerDefaultsKeys.hpp"

#include <algorithm>
#include <iterator>

#include "Platform/runtime/UserDefaults.hpp"

std::vector<MenuBarItem> FirstRunState::itemsToHide(const std::vector<MenuBarItem>& items,
                                                    std::string_view ownBundleIdentifier) {
    std::vector<MenuBarItem> result;
    // The items keep their input order.
    std::copy_if(items.begin(), items.end(), std::back_inserter(result),
                 [ownBundleIdentifier](const auto& item) {
                     return item.snapshot.isMovable && item.snapshot.bundleIdentifier != ownBundleIdentifier;
                 });
    return result;
}

bool FirstRunState::isFreshInstall() const {
    const std::string presentedKey(manager_defaults::didPresentInitialConfiguration);
    // An empty stored list is a choice the user made, not a fresh installation.
    return !defaults_.boolValue(presentedKey).value_or(false) &&
           !defaults_.contains(std::string(manager_defaults::hiddenItemIdentifiers));
}

// An empty set still writes an empty list, which isFreshInstall takes as a choice. The flag is set
// last, so it never stands before the list it vouches for.
void FirstRunState::recordDefaultLayout(const std::set<std::string>& hiddenItemIdentifiers) {
    // A std::set is already in plain string order.
    defaults_.set(
        std::string(manager_defaults::hiddenItemIdentifiers),
        rt::PlistValue(std::vector<std::string>(hiddenItemIdentifiers.begin(), hiddenItemIdentifiers.end())));
    defaults_.set(std::string(manager_defaults::didPresentInitialConfiguration), rt::PlistValue(true));
}
