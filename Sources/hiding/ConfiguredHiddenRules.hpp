#pragma once

#include "Platform/runtime/PropertyList.hpp"
#include "Sources/items/MenuBarItem.hpp"

#include <optional>

#include <set>
#include <string>
#include <vector>

// Divider-mode rules of the configured-hidden set that need no manager state.
namespace ConfiguredHiddenRules {

// Bundle-level rules (no "::"), as layout sync names applications, become the ids of that
// application's movable detected items; a rule with no such item (not running, or whose only item is
// named by the bundle identifier itself) stays as it is.
std::set<std::string> expandingBundleRules(const std::set<std::string>& rules,
                                           const std::vector<MenuBarItem>& detectedItems);

// The movable detected items, in detected order, whose id is in `identifiers`.
std::vector<MenuBarItem> matchedItems(const std::vector<std::string>& identifiers,
                                      const std::vector<MenuBarItem>& detectedItems);

// The rules read back from the stored value: the strings of the stored array. One element of
// another kind costs only itself; everything that could not be read is in `unreadable`, for the
// log. An absent value gives no rules and nothing unreadable.
struct StoredRules {
    std::set<std::string> rules;
    std::vector<rt::PlistValue> unreadable; // the foreign elements, or the whole value if no array
};
StoredRules decodeStoredRules(const std::optional<rt::PlistValue>& stored);

// The stored form of the set: sorted by plain code-point order.
std::vector<std::string> sortedForStorage(const std::set<std::string>& identifiers);

} // namespace ConfiguredHiddenRules
