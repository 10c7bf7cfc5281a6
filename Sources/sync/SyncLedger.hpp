#pragma once

#include "Sources/sync/SyncedLayout.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// This Mac's present state, as the manager hands it to the sync service.
struct CloudSyncLocalSnapshot {
    std::set<std::string> hiddenItemIdentifiers;
    // Application names, keyed by item identifier and also by bundle identifier.
    std::map<std::string, std::string> ownerNames;
    std::optional<std::vector<std::string>> order;
    std::vector<SyncedPin> pins; // in the pin list's order
    // False while this Mac's pin list says nothing about the user's pins (its stored document was
    // unreadable and set aside): then `pins` is not taken as the list, and nothing is deleted.
    bool pinsKnown = true;
    std::map<std::string, SyncedValue> preferenceValues;
    friend bool operator==(const CloudSyncLocalSnapshot&, const CloudSyncLocalSnapshot&) = default;
};

namespace SyncLedger {

// The owning bundle identifier of an item identifier: the text before the first "::".
std::string bundleIdentifier(const std::string& itemIdentifier);

// Stamps the snapshot against the layout of the last sync: what did not change keeps the ledger's
// entry and stamp, what changed or is new gets `stamp`. Nothing of the ledger is ever dropped: a
// rule no longer hidden turns visible, a pin no longer present turns into a tombstone, and a
// preference no longer reported stays as it was. A change is stamped later than the entry it
// replaces even when `stamp` is not, so it wins over that entry on every Mac.
SyncedLayout layout(const CloudSyncLocalSnapshot& snapshot, const SyncedLayout& ledger,
                    const SyncStamp& stamp);

} // namespace SyncLedger
