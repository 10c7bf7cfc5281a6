#include "Sources/sync/SyncBudget.hpp"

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

} // namespace

std::optional<Fitted> fitted(const SyncedLayout& layout, std::int64_t limit, const SyncedLayout* account) {
    try {
        std::string data = layout.encoded();
        if (sizeOf(data) <= limit) return Fitted{layout, std::move(data)};
        if (limit < keyLength) return std::nullopt;

        std::vector<Droppable> tombstones, visibleRules, overturningRules;
        for (const auto& [key, record] : layout.pins)
            if (!record.pin) tombstones.push_back({key, &record.stamp});
        for (const auto& [key, rule] : layout.items) {
            if (rule.placement != SyncedPlacement::visible) continue;
            const auto held = account ? account->items.find(key) : layout.items.end();
            const bool overturns =
                account && held != account->items.end() && held->second.placement == SyncedPlacement::hidden;
            (overturns ? overturningRules : visibleRules).push_back({key, &rule.stamp});
        }
        sortOldestFirst(tombstones);
        sortOldestFirst(visibleRules);
        sortOldestFirst(overturningRules);

        // Each removal's byte change is exact, so the copy is encoded again only once the count
        // says it fits; the bytes returned are always those of a real encoding.
        const auto emptyBytes = static_cast<std::int64_t>(SyncedLayout{}.encoded().size());
        SyncedLayout copy = layout;
        std::int64_t size = sizeOf(data);
        std::size_t nextTombstone = 0, nextVisible = 0, nextOverturning = 0;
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
            if (nextTombstone < tombstones.size()) {
                const auto it = copy.pins.find(tombstones[nextTombstone++].key);
                size -= memberBytes(&SyncedLayout::pins, it->first, it->second, emptyBytes) +
                        (copy.pins.size() > 1);
                copy.pins.erase(it);
                measured = false;
            } else if (nextVisible < visibleRules.size()) {
                const auto it = copy.items.find(visibleRules[nextVisible++].key);
                size -= memberBytes(&SyncedLayout::items, it->first, it->second, emptyBytes) +
                        (copy.items.size() > 1);
                copy.items.erase(it);
                measured = false;
            } else if (!namesStripped) {
                for (auto& [key, rule] : copy.items)
                    rule.ownerName.reset();
                namesStripped = true;
                data = copy.encoded();
                size = sizeOf(data);
                measured = true;
            } else if (nextOverturning < overturningRules.size()) {
                const auto it = copy.items.find(overturningRules[nextOverturning++].key);
                size -= memberBytes(&SyncedLayout::items, it->first, it->second, emptyBytes) +
                        (copy.items.size() > 1);
                copy.items.erase(it);
                measured = false;
            } else {
                return std::nullopt;
            }
        }
    } catch (...) {
        return std::nullopt;
    }
}

bool fits(std::string_view data, std::int64_t limit) {
    return sizeOf(data) <= limit;
}

std::optional<std::string> fitInPlace(SyncedLayout& layout, std::int64_t limit, const SyncedLayout* account) {
    std::string data;
    try {
        data = layout.encoded();
    } catch (...) {
        return std::nullopt;
    }
    if (sizeOf(data) <= limit) return data;
    auto result = fitted(layout, limit, account);
    if (!result) return std::nullopt;
    layout = std::move(result->layout);
    return std::move(result->data);
}

} // namespace SyncBudget
