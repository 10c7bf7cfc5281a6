#pragma once

#include "Sources/items/MenuBarItem.hpp"
#include "Sources/items/MenuBarItemMover.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

// One item the apply could not place: its display name (its id when it is no longer detected),
// where it should have gone, and why it is not there (a lower-case sentence ending in a full stop).
struct ConfigurationFailure {
    std::string itemName;
    MenuBarZone targetZone = MenuBarZone::hidden;
    std::string detail;
    friend bool operator==(const ConfigurationFailure&, const ConfigurationFailure&) = default;
};

struct PlannedMove {
    std::string id;
    MenuBarZone zone = MenuBarZone::hidden;
    friend bool operator==(const PlannedMove&, const PlannedMove&) = default;
};

namespace ConfigurationApplyRules {

// One pass's moves: every movable item on the wrong side of its configured zone, moves to the
// hidden side first, each group in scan order.
std::vector<PlannedMove> moveList(const std::vector<MenuBarItem>& detectedItems,
                                  const std::set<std::string>& hiddenItemIdentifiers);

// How many times one run of placements moves one item at most: enough to place it again after a
// drop the user's press cut or a relaunch undid, or after a few drags in a row that macOS ignored
// (a busy application, a lagging window server), never a drag back and forth for as long as the
// passes last.
inline constexpr int maximumMovesPerItem = 4;

// Whether a move that did not place its item leaves open where the item is now, so that it is
// planned again on the bar as it then stands: the user's press cut the drag, held the button, or
// the item slid or went away under the move (its application relaunched).
bool leavesDropUnknown(MenuBarMoveResult result);

// Whether a move that did not place its item tells that macOS cannot bring it into view at all (no
// room beside the control, the notch, outside the rendered bar): it is overflow, shown with all
// items or in the tray. Any other refusal leaves the user's choice undone and must be said.
bool leavesOverflow(MenuBarMoveResult result, MenuBarZone targetZone);

// Why a move did not happen, or nothing when the move was posted or not needed.
std::optional<std::string> moveFailureDetail(MenuBarMoveResult result, MenuBarZone targetZone);

// "Couldn’t apply N change(s):" followed by one "Hide"/"Show" line per failure.
std::string failureSummary(const std::vector<ConfigurationFailure>& failures);

// The same summary once one of its changes has come about after all: its line taken out and the
// count told again, an empty text when it was the only one, or nothing when the summary (or other
// text) names no such change.
std::optional<std::string> summaryWithout(const std::string& summary, MenuBarZone targetZone,
                                          const std::string& itemName);

} // namespace ConfigurationApplyRules
