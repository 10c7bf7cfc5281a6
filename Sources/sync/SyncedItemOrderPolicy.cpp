/*
 * Turns an item order recorded elsewhere into single moves on this screen, and the screen back
 * into an order worth keeping. Both directions rest on one pairing of recorded identifiers with
 * present ones, so an item whose identifier differs only after its owner still finds its place.
 * The desired arrangement is built from that pairing, then compared slot by slot with the current
 * one to yield one move at a time. Nothing is stored between calls.
 */
#include "Sources/sync/SyncedItemOrderPolicy.hpp"

#include <algorithm>
#include <set>

namespace SyncedItemOrderPolicy {

std::string owner(const std::string& identifier) {
    const auto separator = identifier.find("::");
    return separator == std::string::npos ? identifier : identifier.substr(0, separator);
}

std::map<std::string, std::string> pairs(const std::vector<std::string>& syncedOrder,
                                         const std::vector<std::string>& present) {
    std::map<std::string, std::string> partners;
    if (syncedOrder.empty()) return partners;
    std::vector<std::string> remaining = present;
    // Erases every copy, so a present identifier listed twice still gets one partner.
    auto removeAll = [&remaining](const std::string& identifier) { std::erase(remaining, identifier); };
    for (const auto& synced : syncedOrder) {
        if (remaining.empty()) break;
        if (std::find(remaining.begin(), remaining.end(), synced) == remaining.end()) continue;
        partners[synced] = synced;
        removeAll(synced);
    }
    // Runs only after all exact matches are taken: with synced A::1, A::2 and only A::2 present,
    // A::2 pairs with itself and A::1 gets nothing.
    for (const auto& synced : syncedOrder) {
        if (remaining.empty()) break;
        if (partners.contains(synced)) continue;
        const std::string syncedOwner = owner(synced);
        const auto match =
            std::find_if(remaining.begin(), remaining.end(),
                         [&](const std::string& candidate) { return owner(candidate) == syncedOwner; });
        if (match == remaining.end()) continue;
        // Copied first, because `match` points into the vector that removeAll is about to change.
        const std::string partner = *match;
        partners[synced] = partner;
        removeAll(partner);
    }
    return partners;
}

std::vector<std::string> desiredOrder(const std::vector<std::string>& current,
                                      const std::vector<std::string>& syncedOrder) {
    if (current.empty()) return {};
    const auto partners = pairs(syncedOrder, current);
    // A repeated synced identifier would hand its partner out twice and leave another item
    // without a slot, so that the desired order never matches the screen.
    std::vector<std::string> matched;
    std::set<std::string> seen;
    for (const auto& synced : syncedOrder) {
        if (!seen.insert(synced).second) continue;
        const auto partner = partners.find(synced);
        if (partner != partners.end()) matched.push_back(partner->second);
    }
    const std::set<std::string> matchedSet(matched.begin(), matched.end());
    std::vector<std::string> desired;
    desired.reserve(current.size());
    // With current x, A::1, B and synced B, A::9, the matched items are B, A::1; x keeps its slot
    // and the result is x, B, A::1.
    std::size_t cursor = 0;
    for (const auto& identifier : current) {
        // The cursor check matters when `current` repeats an identifier: there are then more
        // matching slots than matched items, and the surplus slots keep what they hold.
        if (matchedSet.contains(identifier) && cursor < matched.size())
            desired.push_back(matched[cursor++]);
        else
            desired.push_back(identifier);
    }
    return desired;
}

std::optional<ItemOrderMove> nextMove(const std::vector<std::string>& current,
                                      const std::vector<std::string>& desired) {
    if (current.size() != desired.size() || current.empty()) return std::nullopt;
    // Slots to the left already agree. From a, b, c to c, a, b the answer is c before a, which
    // settles all three.
    for (std::size_t i = 0; i < current.size(); ++i)
        if (current[i] != desired[i]) return ItemOrderMove{desired[i], current[i]};
    return std::nullopt;
}

std::vector<std::string> recording(const std::vector<std::string>& screen,
                                   const std::optional<std::vector<std::string>>& previous) {
    if (!previous || previous->empty()) return screen;
    const auto partners = pairs(*previous, screen);
    std::vector<std::string> result = screen;
    // While this is empty, an absent identifier goes to the front.
    std::optional<std::string> anchor;
    auto contains = [&result](const std::string& identifier) {
        return std::find(result.begin(), result.end(), identifier) != result.end();
    };
    for (const auto& identifier : *previous) {
        if (const auto partner = partners.find(identifier); partner != partners.end()) {
            anchor = partner->second;
            continue;
        }
        if (contains(identifier)) continue;
        auto at = result.begin();
        if (anchor) {
            const auto anchorAt = std::find(result.begin(), result.end(), *anchor);
            if (anchorAt != result.end()) at = anchorAt + 1;
        }
        result.insert(at, identifier);
        // Absent neighbours thus stay in sequence: previous a, x, y, b with screen b, a gives b,
        // a, x, y.
        anchor = identifier;
    }
    return result;
}

// Orders with nothing in common compare as two empty lists, hence equal.
bool sameSequence(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    auto common = [](const std::vector<std::string>& order, const std::vector<std::string>& other) {
        const std::set<std::string> others(other.begin(), other.end());
        std::vector<std::string> kept;
        for (const auto& identifier : order)
            if (others.contains(identifier)) kept.push_back(identifier);
        return kept;
    };
    return common(a, b) == common(b, a);
}

} // namespace SyncedItemOrderPolicy
