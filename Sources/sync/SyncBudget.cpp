#include "Sources/sync/SyncBudget.hpp"

#include "Sources/sync/SyncLedger.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace SyncBudget {
namespace {

const std::int64_t keyLength = static_cast<std::int64_t>(std::strlen(SyncedLayout::storeKey));

std::int64_t sizeOf(std::string_view data) {
    return static_cast<std::int64_t>(data.size()) + keyLength;
}

// The bytes one member ("key":value) takes in its object's encoding: a layout holding only that
// entry less the empty layout. Members are written without whitespace, so removing a member
// removes exactly these bytes and, unless it was the only one, one comma.
template <typename Entry>
std::int64_t memberBytes(std::map<std::string, Entry> SyncedLayout::*map, const std::string& key,
                         const Entry& entry, std::int64_t emptyBytes) {
    SyncedLayout alone;
    (alone.*map).emplace(key, entry);
    return static_cast<std::int64_t>(alone.encoded().size()) - emptyBytes;
}

struct Droppable {
    std::string key;
    const SyncStamp* stamp;
};

// Oldest first; the key only settles identical stamps, so every run drops the same entries.
void sortOldestFirst(std::vector<Droppable>& list) {
    std::sort(list.begin(), list.end(), [](const Droppable& a, const Droppable& b) {
        if (*a.stamp != *b.stamp) return *a.stamp < *b.stamp;
        return a.key < b.key;
    });
}

// The droppable entries of one map, split by whether `account` holds them as they are: those it
// does not hold (this Mac's own changes, or copies the account no longer has) go first. Where such
// an entry goes back to an account's copy that is droppable too, that copy joins the held ones: all
// of them come after every entry the account does not hold.
template <typename Entry, typename IsDroppable>
void collect(const std::map<std::string, Entry>& entries, const std::map<std::string, Entry>* account,
             IsDroppable isDroppable, std::vector<Droppable>& notHeld, std::vector<Droppable>& held) {
    for (const auto& [key, entry] : entries) {
        const auto theirs = account ? account->find(key) : entries.end();
        const bool isHeld = account && theirs != account->end() && theirs->second == entry;
        if (!isDroppable(entry)) continue;
        (isHeld ? held : notHeld).push_back({key, &entry.stamp});
        if (!isHeld && account && theirs != account->end() && isDroppable(theirs->second))
            held.push_back({key, &theirs->second.stamp});
    }
    sortOldestFirst(notHeld);
    sortOldestFirst(held);
}

// Takes one entry out of `copy`'s map: back to `account`'s copy when it holds one, removed
// otherwise. Answers the bytes the encoding loses (negative when it grows).
template <typename Entry>
std::int64_t cut(SyncedLayout& copy, std::map<std::string, Entry> SyncedLayout::*map, const std::string& key,
                 std::int64_t emptyBytes, const std::map<std::string, Entry>* account = nullptr) {
    auto& entries = copy.*map;
    const auto it = entries.find(key);
    const std::int64_t before = memberBytes(map, it->first, it->second, emptyBytes);
    const auto theirs = account ? account->find(key) : entries.end();
    if (account && theirs != account->end()) {
        it->second = theirs->second;
        return before - memberBytes(map, it->first, it->second, emptyBytes);
    }
    const std::int64_t saved = before + (entries.size() > 1);
    entries.erase(it);
    return saved;
}

} // namespace

std::optional<Fitted> fitted(const SyncedLayout& layout, std::int64_t limit, const SyncedLayout* account) {
    try {
        std::string data = layout.encoded();
        if (sizeOf(data) <= limit) return Fitted{layout, std::move(data)};
        if (limit < keyLength) return std::nullopt;

        const auto* accountPins = account ? &account->pins : nullptr;
        const auto* accountItems = account ? &account->items : nullptr;
        std::vector<Droppable> ownTombstones, heldTombstones, ownVisibleRules, heldVisibleRules;
        collect(
            layout.pins, accountPins, [](const SyncedPinRecord& record) { return !record.pin; },
            ownTombstones, heldTombstones);
        collect(
            layout.items, accountItems,
            [](const SyncedItemRule& rule) { return rule.placement == SyncedPlacement::visible; },
            ownVisibleRules, heldVisibleRules);

        // Each cut's byte change is exact, so the copy is encoded again only once the count says
        // it fits; the bytes returned are always those of a real encoding.
        const auto emptyBytes = static_cast<std::int64_t>(SyncedLayout{}.encoded().size());
        SyncedLayout copy = layout;
        std::int64_t size = sizeOf(data);
        std::size_t nextOwnTombstone = 0, nextOwnVisible = 0, nextHeldTombstone = 0, nextHeldVisible = 0;
        bool namesStripped = false;
        bool measured = true;
        for (;;) {
            if (size <= limit) {
                if (!measured) {
                    data = copy.encoded();
                    size = sizeOf(data);
                    measured = true;
                }
                if (size <= limit) return Fitted{std::move(copy), std::move(data)};
            }
            if (nextOwnTombstone < ownTombstones.size()) {
                size -= cut(copy, &SyncedLayout::pins, ownTombstones[nextOwnTombstone++].key, emptyBytes,
                            accountPins);
            } else if (nextOwnVisible < ownVisibleRules.size()) {
                size -= cut(copy, &SyncedLayout::items, ownVisibleRules[nextOwnVisible++].key, emptyBytes,
                            accountItems);
            } else if (nextHeldTombstone < heldTombstones.size()) {
                size -= cut(copy, &SyncedLayout::pins, heldTombstones[nextHeldTombstone++].key, emptyBytes);
            } else if (nextHeldVisible < heldVisibleRules.size()) {
                size -= cut(copy, &SyncedLayout::items, heldVisibleRules[nextHeldVisible++].key, emptyBytes);
            } else if (!namesStripped) {
                for (auto& [key, rule] : copy.items)
                    rule.ownerName.reset();
                namesStripped = true;
                data = copy.encoded();
                size = sizeOf(data);
                measured = true;
                continue;
            } else {
                return std::nullopt;
            }
            measured = false;
        }
    } catch (...) {
        return std::nullopt;
    }
}

bool fits(std::string_view data, std::int64_t limit) {
    return sizeOf(data) <= limit;
}

std::optional<std::string> fitInPlace(SyncedLayout& layout, std::int64_t limit, const SyncedLayout* account,
                                      SyncedLayout* keptBack) {
    if (keptBack) *keptBack = SyncedLayout{};
    std::string data;
    try {
        data = layout.encoded();
    } catch (...) {
        return std::nullopt;
    }
    if (sizeOf(data) <= limit) return data;
    auto result = fitted(layout, limit, account);
    if (!result) return std::nullopt;
    if (keptBack) *keptBack = SyncLedger::keptBack(layout, result->layout);
    layout = std::move(result->layout);
    return std::move(result->data);
}

} // namespace SyncBudget
