#include "Sources/sync/SyncMerge.hpp"

namespace SyncMerge {
namespace {

template <typename Entry, typename RemoteWins>
std::map<std::string, Entry> mergeEntries(const std::map<std::string, Entry>& local,
                                          const std::map<std::string, Entry>& remote, RemoteWins remoteWins) {
    std::map<std::string, Entry> merged = local;
    for (const auto& [key, remoteEntry] : remote) {
        auto [it, inserted] = merged.try_emplace(key, remoteEntry);
        if (!inserted && remoteWins(it->second, remoteEntry)) it->second = remoteEntry;
    }
    return merged;
}

template <typename Entry> bool laterStamp(const Entry& local, const Entry& remote) {
    return local.stamp < remote.stamp;
}

bool ruleWins(const SyncedItemRule& local, const SyncedItemRule& remote) {
    if (local.stamp != remote.stamp) return local.stamp < remote.stamp;
    return remote.ownerName < local.ownerName; // an absent name ranks below any name
}

std::optional<SyncedOrder> newer(const std::optional<SyncedOrder>& local,
                                 const std::optional<SyncedOrder>& remote) {
    if (!local) return remote;
    if (!remote) return local;
    return local->stamp < remote->stamp ? remote : local;
}

} // namespace

SyncedLayout merge(const SyncedLayout& local, const SyncedLayout& remote) {
    SyncedLayout merged;
    merged.items = mergeEntries(local.items, remote.items, ruleWins);
    merged.order = newer(local.order, remote.order);
    merged.pins = mergeEntries(local.pins, remote.pins, laterStamp<SyncedPinRecord>);
    merged.preferences = mergeEntries(local.preferences, remote.preferences, laterStamp<SyncedPreference>);
    merged.version = 1;
    return merged;
}

} // namespace SyncMerge
