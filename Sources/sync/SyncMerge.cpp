#include "Sources/sync/SyncMerge.hpp"

namespace SyncMerge {
namespace {

// Both sides are sorted by key: one walk over both, each entry appended at the end of the result,
// rather than a copy of one side and a lookup for every entry of the other.
template <typename Entry, typename RemoteWins>
std::map<std::string, Entry> mergeEntries(const std::map<std::string, Entry>& local,
                                          const std::map<std::string, Entry>& remote, RemoteWins remoteWins) {
    std::map<std::string, Entry> merged;
    auto l = local.begin();
    auto r = remote.begin();
    while (l != local.end() || r != remote.end()) {
        const int order = l == local.end() ? 1 : r == remote.end() ? -1 : l->first.compare(r->first);
        if (order < 0) {
            merged.emplace_hint(merged.end(), *l++);
        } else if (order > 0) {
            merged.emplace_hint(merged.end(), *r++);
        } else {
            merged.emplace_hint(merged.end(), remoteWins(l->second, r->second) ? *r : *l);
            ++l;
            ++r;
        }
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
