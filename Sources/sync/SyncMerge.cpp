#include "Sources/sync/SyncMerge.hpp"

namespace SyncMerge {
namespace {

// Calls `each` with the entries of every key of either side, in key order, null for the side that
// lacks the key, until it answers false. Both sides are sorted by key: one walk over both.
template <typename Entry, typename Each>
bool walkTogether(const std::map<std::string, Entry>& local, const std::map<std::string, Entry>& remote,
                  Each&& each) {
    using Pair = const typename std::map<std::string, Entry>::value_type;
    constexpr Pair* none = nullptr;
    auto l = local.begin();
    auto r = remote.begin();
    while (l != local.end() || r != remote.end()) {
        const int order = l == local.end() ? 1 : r == remote.end() ? -1 : l->first.compare(r->first);
        const bool goesOn = order < 0   ? each(&*l++, none)
                            : order > 0 ? each(none, &*r++)
                                        : each(&*l++, &*r++);
        if (!goesOn) return false;
    }
    return true;
}

// Each entry appended at the end of the result, rather than a copy of one side and a lookup for
// every entry of the other.
template <typename Entry, typename RemoteWins>
std::map<std::string, Entry> mergeEntries(const std::map<std::string, Entry>& local,
                                          const std::map<std::string, Entry>& remote, RemoteWins remoteWins) {
    std::map<std::string, Entry> merged;
    walkTogether(local, remote, [&](const auto* l, const auto* r) {
        merged.emplace_hint(merged.end(), !r ? *l : !l ? *r : remoteWins(l->second, r->second) ? *r : *l);
        return true;
    });
    return merged;
}

// Whether merging the entries gives the remote side's: no key only local, and for every shared key
// the remote entry wins or both are the same.
template <typename Entry, typename RemoteWins>
bool entriesMergeToRemote(const std::map<std::string, Entry>& local,
                          const std::map<std::string, Entry>& remote, RemoteWins remoteWins) {
    return walkTogether(local, remote, [&](const auto* l, const auto* r) {
        return r && (!l || remoteWins(l->second, r->second) || l->second == r->second);
    });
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

bool mergesToRemote(const SyncedLayout& local, const SyncedLayout& remote) {
    // The merged order is the remote one when there is no local one or the remote one is newer;
    // otherwise it is the local one, which must then be the same.
    const bool remoteOrder =
        !local.order ||
        (remote.order && (local.order->stamp < remote.order->stamp || *local.order == *remote.order));
    return remote.version == 1 && remoteOrder && entriesMergeToRemote(local.items, remote.items, ruleWins) &&
           entriesMergeToRemote(local.pins, remote.pins, laterStamp<SyncedPinRecord>) &&
           entriesMergeToRemote(local.preferences, remote.preferences, laterStamp<SyncedPreference>);
}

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
