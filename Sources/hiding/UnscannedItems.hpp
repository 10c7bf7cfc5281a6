#pragma once

#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/MenuBarItem.hpp"

#include <vector>

namespace NewArrivalPolicy {

// Synthetic snapshots for applications that report status items the scan did not find: while the
// divider-mode bar is collapsed, the items it pushed off screen are found this way.
std::vector<MenuBarItemSnapshot> unscannedItems(const std::vector<MenuBarItemSnapshot>& scanned,
                                                const std::vector<ExtrasMenuBarPresence>& extras);

} // namespace NewArrivalPolicy
