#pragma once

#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/MenuBarItem.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Items that exist and belong to a running application but that the menu bar agent did not lay
// out (the notch, a lack of room or the expanded restriction left them without a slot): the tray
// must still offer them. Known from the catalog of earlier agent scans and from a fresh query of
// the applications' extras menu bars.
namespace NativeCrowdedOutPolicy {

// `catalog` in the order to report; `runningProcessIdentifiers` by lower-cased bundle identifier;
// `launchingProcessIdentifiers` the processes still in their launch watch. An application that is
// not latched yields at most one item; every catalogued item of a latched application that was not
// laid out yields its own, with an empty frame; Control Center items come only from the catalog.
std::vector<MenuBarItemSnapshot>
missingItems(const std::vector<MenuBarItemSnapshot>& scanned,
             const std::vector<ExtrasMenuBarPresence>& extras,
             const std::vector<MenuBarItemSnapshot>& catalog, const std::set<std::string>& hiddenIdentifiers,
             bool includesConfiguredHidden, const std::set<std::string>& latchedIdentifiers,
             const std::map<std::string, std::int32_t>& runningProcessIdentifiers,
             const std::set<std::int32_t>& launchingProcessIdentifiers,
             const std::optional<std::string>& ownBundleIdentifier);

} // namespace NativeCrowdedOutPolicy
