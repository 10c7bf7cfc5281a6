#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// One re-ordering step: move `itemIdentifier` so that it stands immediately left of
// `beforeIdentifier`.
struct ItemOrderMove {
    std::string itemIdentifier;
    std::string beforeIdentifier;
    friend bool operator==(const ItemOrderMove&, const ItemOrderMove&) = default;
};

// Bridges an item order from another Mac, whose identifiers may differ from this Mac's, to the
// items present here. Pure functions of their arguments.
namespace SyncedItemOrderPolicy {

// The text before the first "::", or the whole identifier.
std::string owner(const std::string& identifier);

// Partners synced identifiers with present ones: exact matches first, over the whole synced
// order, then the first remaining present identifier of the same owner. Each present identifier
// is the partner of at most one synced identifier.
std::map<std::string, std::string> pairs(const std::vector<std::string>& syncedOrder,
                                         const std::vector<std::string>& present);

// The arrangement `current` should take: the items the synced order knows take the slots such
// items hold now, in synced order; every other item keeps its slot. An identifier repeated in the
// synced order counts at its first place only.
std::vector<std::string> desiredOrder(const std::vector<std::string>& current,
                                      const std::vector<std::string>& syncedOrder);

// The move that fixes the first slot where the two differ; nothing when they agree, are both
// empty or differ in length.
std::optional<ItemOrderMove> nextMove(const std::vector<std::string>& current,
                                      const std::vector<std::string>& desired);

// The order to keep after an apply: what is on screen, with identifiers of the previous order
// that are not on screen now kept in their place beside their previous neighbours.
std::vector<std::string> recording(const std::vector<std::string>& screen,
                                   const std::optional<std::vector<std::string>>& previous);

// Whether the identifiers both orders hold stand in the same sequence in each: an item that came or
// went leaves it so, an item moved past another does not.
bool sameSequence(const std::vector<std::string>& a, const std::vector<std::string>& b);

} // namespace SyncedItemOrderPolicy
