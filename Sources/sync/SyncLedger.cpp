#include "Sources/sync/SyncLedger.hpp"

namespace SyncLedger {

std::string bundleIdentifier(const std::string& itemIdentifier) {
    const auto separator = itemIdentifier.find("::");
    return separator == std::string::npos ? itemIdentifier : itemIdentifier.substr(0, separator);
}

namespace {
std::optional<std::string> lookup(const std::map<std::string, std::string>& names, const std::string& key) {
    const auto it = names.find(key);
    if (it == names.end()) return std::nullopt;
    return it->second;
}
} // namespace

SyncedLayout layout(const CloudSyncLocalSnapshot& snapshot, const SyncedLayout& ledger, const SyncStamp& stamp) {
    SyncedLayout result;

    for (const auto& identifier : snapshot.hiddenItemIdentifiers) {
        const auto ledgerRule = ledger.items.find(identifier);
        const bool hasLedgerRule = ledgerRule != ledger.items.end();
        if (hasLedgerRule && ledgerRule->second.placement == SyncedPlacement::hidden) {
            // Filling a missing name keeps the stamp: the rule itself did not change. Merging
            // settles which copy of an equally stamped rule wins, so Macs that know the name
            // and Macs that do not still agree.
            SyncedItemRule rule = ledgerRule->second;
            if (!rule.ownerName) rule.ownerName = lookup(snapshot.ownerNames, identifier);
            result.items.emplace(identifier, std::move(rule));
            continue;
        }
        std::optional<std::string> ownerName = lookup(snapshot.ownerNames, identifier);
        if (!ownerName && hasLedgerRule) ownerName = ledgerRule->second.ownerName;
        result.items.emplace(identifier, SyncedItemRule{SyncedPlacement::hidden, bundleIdentifier(identifier),
                                                        std::move(ownerName), stamp});
    }
    for (const auto& [identifier, rule] : ledger.items) {
        if (snapshot.hiddenItemIdentifiers.contains(identifier)) continue;
        SyncedItemRule kept = rule;
        if (kept.placement == SyncedPlacement::hidden) {
            kept.placement = SyncedPlacement::visible;
            kept.stamp = stamp;
        }
        result.items.emplace(identifier, std::move(kept));
    }

    if (!snapshot.order) result.order = ledger.order;
    else if (!ledger.order || ledger.order->identifiers != *snapshot.order)
        result.order = SyncedOrder{*snapshot.order, stamp};
    else result.order = ledger.order;

    std::set<std::string> presentKeys;
    for (const auto& pin : snapshot.pins) presentKeys.insert(pin.id.text());
    for (std::size_t index = 0; index < snapshot.pins.size(); ++index) {
        const SyncedPin& pin = snapshot.pins[index];
        const std::string key = pin.id.text();
        const auto position = static_cast<std::int64_t>(index);
        const auto ledgerRecord = ledger.pins.find(key);
        if (ledgerRecord != ledger.pins.end() && ledgerRecord->second.pin == pin &&
            ledgerRecord->second.position == position)
            result.pins[key] = ledgerRecord->second;
        else result.pins[key] = SyncedPinRecord{pin, position, stamp};
    }
    for (const auto& [key, record] : ledger.pins) {
        if (presentKeys.contains(key)) continue;
        result.pins[key] = record.pin ? SyncedPinRecord{std::nullopt, record.position, stamp} : record;
    }

    for (const auto& [key, value] : snapshot.preferenceValues) {
        const auto ledgerPreference = ledger.preferences.find(key);
        if (ledgerPreference != ledger.preferences.end() && ledgerPreference->second.value == value)
            result.preferences[key] = ledgerPreference->second;
        else result.preferences[key] = SyncedPreference{value, stamp};
    }
    for (const auto& [key, preference] : ledger.preferences) result.preferences.emplace(key, preference);

    result.version = 1;
    return result;
}

} // namespace SyncLedger
