#pragma once

#include "Sources/items/MenuBarItem.hpp"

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

// The stored form of the set: sorted by plain code-point order.
std::vector<std::string> sortedForStorage(const std::set<std::string>& identifiers);

} // namespace ConfiguredHiddenRules
