/*
 * Adds placeholder snapshots for applications the extras census knows but the scan has no entry
 * for, matching the two by bundle identifier without regard to case; each is marked hidden and
 * carries a zero frame, not a measured position.
 */
#include "Sources/hiding/UnscannedItems.hpp"

#include "Sources/items/LocalizedText.hpp"

#include <set>
#include <string>

namespace NewArrivalPolicy {

using LocalizedText::lowercased;

std::vector<MenuBarItemSnapshot> unscannedItems(const std::vector<MenuBarItemSnapshot>& scanned,
                                                const std::vector<ExtrasMenuBarPresence>& extras) {
    std::set<std::string> seen;
    for (const auto& s : scanned)
        seen.insert(lowercased(s.bundleIdentifier));
    std::vector<MenuBarItemSnapshot> result;
    for (const auto& presence : extras) {
        if (presence.itemCount <= 0) continue;
        // The set also takes in each presence as it passes, so a second process with the same
        // bundle identifier adds nothing and the ids below cannot repeat.
        if (!seen.insert(lowercased(presence.bundleIdentifier)).second) continue;
        for (std::int64_t i = 0; i < presence.itemCount; ++i) {
            MenuBarItemSnapshot s;
            // A lone item takes the bare bundle identifier; three items end in 0, 1 and 2.
            s.id = presence.itemCount == 1 ? presence.bundleIdentifier
                                           : presence.bundleIdentifier + "::status-item:" + std::to_string(i);
            s.name = presence.applicationName;
            s.applicationName = presence.applicationName;
            s.bundleIdentifier = presence.bundleIdentifier;
            s.processIdentifier = presence.processIdentifier;
            s.statusItemIndex = i;
            s.frame = Rect::zero();
            s.zone = MenuBarZone::hidden;
            s.isMovable = true;
            s.isParked = false;
            result.push_back(std::move(s));
        }
    }
    return result;
}

} // namespace NewArrivalPolicy
