/*
 * Picks out the assignments whose configured and physical zones disagree, with one method for each
 * direction between hidden and visible. Both filter the same vector without changing it and return
 * copies in its order, so an assignment whose zones agree is in neither list and none can be in
 * both.
 */
#include "Sources/items/VarnholtPolicy.hpp"

#include <algorithm>
#include <iterator>

std::vector<MenuBarItemAssignment> VarnholtPolicy::pendingMoves() const {
    std::vector<MenuBarItemAssignment> result;
    std::copy_if(assignments.begin(), assignments.end(), std::back_inserter(result),
                 [](const auto& assignment) {
                     return assignment.desiredZone == MenuBarZone::hidden &&
                            assignment.physicalZone == MenuBarZone::visible;
                 });
    return result;
}

std::vector<MenuBarItemAssignment> VarnholtPolicy::trayOverflow() const {
    std::vector<MenuBarItemAssignment> result;
    std::copy_if(assignments.begin(), assignments.end(), std::back_inserter(result),
                 [](const auto& assignment) {
                     return assignment.desiredZone == MenuBarZone::visible &&
                            assignment.physicalZone == MenuBarZone::hidden;
                 });
    return result;
}
