#include "Sources/sync/SyncMerge.hpp"

#include <tuple>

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

// Which of two differing copies with equal stamps every Mac keeps: the one that orders first by
// what it holds. Of two copies of a rule, the one without an owner name (else with the smaller
// name) goes first at equal placements.
bool ranksFirst(const SyncedItemRule& a, const SyncedItemRule& b) {
    return std::tie(a.placement, a.bundleIdentifier, a.ownerName) <
           std::tie(b.placement, b.bundleIdentifier, b.ownerName);
}
bool ranksFirst(const SyncedOrder& a, const SyncedOrder& b) {
    return a.identifiers < b.identifiers;
}
// Pins and values by the text a layout holding only them writes.
bool ranksFirst(const SyncedPinRecord& a, const SyncedPinRecord& b) {
    SyncedLayout first, second;
    first.pins.emplace(std::string(), a);
    second.pins.emplace(std::string(), b);
    return first.encoded() < second.encoded();
}
bool ranksFirst(const SyncedPreference& a, const SyncedPreference& b) {
    SyncedLayout first, second;
    first.preferences.emplace(std::string(), a);
    second.preferences.emplace(std::string(), b);
    return first.encoded() < second.encoded();
}

// Whether the remote copy replaces the local one: a later stamp, or at equal stamps the copy that
// ranks first. Equal stamps on differing copies come from one Mac renewing its own stamp at the
// last date a stamp holds, or from two Macs sharing a device identifier (a Mac set up from
// another's backup); if each Mac kept its own copy, the Macs would replace each other's upload for
// ever.
template <typename Entry> bool remoteWins(const Entry& local, const Entry& remote) {
    if (local.stamp != remote.stamp) return local.stamp < remote.stamp;
    return local != remote && ranksFirst(remote, local);
}

std::optional<SyncedOrder> newer(const std::optional<SyncedOrder>& local,
                                 const std::optional<SyncedOrder>& remote) {
    if (!local) return remote;
    if (!remote) return local;
    return remoteWins(*local, *remote) ? remote : local;
}

} // namespace

bool mergesToRemote(const SyncedLayout& local, const SyncedLayout& remote) {
    // The merged order is the remote one when there is no local one or the remote one is newer;
    // otherwise it is the local one, which must then be the same.
    const bool remoteOrder =
        !local.order ||
        (remote.order && (remoteWins(*local.order, *remote.order) || *local.order == *remote.order));
    return remote.version == 1 && remoteOrder &&
           entriesMergeToRemote(local.items, remote.items, remoteWins<SyncedItemRule>) &&
           entriesMergeToRemote(local.pins, remote.pins, remoteWins<SyncedPinRecord>) &&
           entriesMergeToRemote(local.preferences, remote.preferences, remoteWins<SyncedPreference>);
}

SyncedLayout merge(const SyncedLayout& local, const SyncedLayout& remote) {
    SyncedLayout merged;
    merged.items = mergeEntries(local.items, remote.items, remoteWins<SyncedItemRule>);
    merged.order = newer(local.order, remote.order);
    merged.pins = mergeEntries(local.pins, remote.pins, remoteWins<SyncedPinRecord>);
    merged.preferences = mergeEntries(local.preferences, remote.preferences, remoteWins<SyncedPreference>);
    merged.version = 1;
    return merged;
}

} // namespace SyncMerge
