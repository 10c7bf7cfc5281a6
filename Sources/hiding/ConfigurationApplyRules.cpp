/*
 * Turns the configured hidden rules into drags for one pass, and the outcome of those drags into
 * text for the user. The rules and the scanned items give a list of moves; the result of a move is
 * then sorted by two predicates and worded as a detail, which a failure carries into the summary.
 * That summary is later edited as plain text, so the code that builds it and the code that takes a
 * line out must agree on its heading, line breaks and "Hide"/"Show" prefixes. The functions keep
 * no state between calls.
 */
#include "Sources/hiding/ConfigurationApplyRules.hpp"

#include "Sources/hiding/ConfiguredHiddenRules.hpp"

#include <algorithm>

namespace ConfigurationApplyRules {

std::vector<PlannedMove> moveList(const std::vector<MenuBarItem>& items,
                                  const std::set<std::string>& hidden) {
    std::vector<PlannedMove> moves;
    for (const auto& item : items) {
        if (!item.snapshot.isMovable) continue;
        // The whole scan is passed along because a rule may name an item by its place among its
        // application's other items, or depend on its twin in another copy.
        const MenuBarZone wanted = ConfiguredHiddenRules::placesHidden(hidden, item.snapshot, items)
                                       ? MenuBarZone::hidden
                                       : MenuBarZone::visible;
        if (item.snapshot.zone != wanted) moves.push_back({item.id(), wanted});
    }
    // Stable, so that items bound for the same zone keep scan order: A visible, B hidden, C
    // visible, D hidden becomes B, D, A, C.
    std::stable_sort(moves.begin(), moves.end(), [](const PlannedMove& a, const PlannedMove& b) {
        return a.zone == MenuBarZone::hidden && b.zone == MenuBarZone::visible;
    });
    return moves;
}

bool leavesDropUnknown(MenuBarMoveResult result) {
    return result == MenuBarMoveResult::cutByUser || result == MenuBarMoveResult::buttonHeld ||
           result == MenuBarMoveResult::itemUnavailable;
}

// The target matters: the same three results on a move to the hidden side return false, since the
// item was meant to leave view.
bool leavesOverflow(MenuBarMoveResult result, MenuBarZone target) {
    return target == MenuBarZone::visible &&
           (result == MenuBarMoveResult::noRoom || result == MenuBarMoveResult::blockedByNotch ||
            result == MenuBarMoveResult::itemOffscreen);
}

std::optional<std::string> moveFailureDetail(MenuBarMoveResult result, MenuBarZone target) {
    const bool toHidden = target == MenuBarZone::hidden;
    // Without a default case the compiler can warn when a new result has no text; a value outside
    // the cases ends at the final nullopt.
    switch (result) {
    case MenuBarMoveResult::eventsPosted:
    case MenuBarMoveResult::alreadyPlaced:
        return std::nullopt;
    case MenuBarMoveResult::accessibilityDenied:
        return "Accessibility access is required.";
    case MenuBarMoveResult::itemUnavailable:
        return "the item is no longer available; refresh and try again.";
    case MenuBarMoveResult::itemOffscreen:
        return toHidden
                   ? "the item is outside the rendered menu bar; temporarily quit a few menu bar apps, then "
                     "refresh."
                   : "macOS no longer renders the item in the native row; it will remain available in the "
                     "tray.";
    case MenuBarMoveResult::blockedByNotch:
        return toHidden
                   ? "the item cannot be reached without dragging through the notch; temporarily free menu "
                     "bar space, then refresh."
                   : "no selectable part is visible beside the notch; it will remain available in the tray.";
    case MenuBarMoveResult::invalidGeometry:
        return "the visible lane is not ready; wait a moment, refresh, and try again.";
    case MenuBarMoveResult::eventCreationFailed:
        return "macOS did not accept the drag; close any open menu and try again.";
    case MenuBarMoveResult::cancelled:
        return "the move was stopped before it finished; try again.";
    case MenuBarMoveResult::buttonHeld:
        return "a mouse button was held down; try again once it is released.";
    case MenuBarMoveResult::cutByUser:
        return "a click of yours interrupted the move; try again.";
    case MenuBarMoveResult::noRoom:
        return "there is no room for it beside Corvane’s control; it shows with all items.";
    }
    return std::nullopt;
}

std::string failureSummary(const std::vector<ConfigurationFailure>& failures) {
    std::string text = "Couldn’t apply " + std::to_string(failures.size()) + " " +
                       (failures.size() == 1 ? "change" : "changes") + ":";
    for (const auto& f : failures) {
        text += "\n";
        text += f.targetZone == MenuBarZone::visible ? "Show" : "Hide";
        text += " " + f.itemName + ": " + f.detail;
    }
    return text;
}

std::optional<std::string> summaryWithout(const std::string& summary, MenuBarZone targetZone,
                                          const std::string& itemName) {
    static const std::string head = "Couldn’t apply ";
    if (!summary.starts_with(head)) return std::nullopt;
    // Ends in ": " so that a name which merely begins with this one does not match.
    const std::string named =
        std::string(targetZone == MenuBarZone::visible ? "Show" : "Hide") + " " + itemName + ": ";
    std::vector<std::string> kept;
    bool found = false;
    std::size_t start = summary.find('\n');
    while (start != std::string::npos) {
        const std::size_t end = summary.find('\n', start + 1);
        // When no further line break follows, end is npos, and as a length that takes the rest of
        // the text.
        std::string line = summary.substr(start + 1, end == std::string::npos ? end : end - start - 1);
        // Only the first match is dropped, so a second failure with the same name and direction
        // keeps its line.
        if (!found && line.starts_with(named))
            found = true;
        else
            kept.push_back(std::move(line));
        start = end;
    }
    if (!found) return std::nullopt;
    if (kept.empty()) return std::string();
    // Counted from the lines kept, not read from the old heading: three lines less one gives "2
    // changes:".
    std::string text =
        head + std::to_string(kept.size()) + " " + (kept.size() == 1 ? "change" : "changes") + ":";
    for (const auto& line : kept)
        text += "\n" + line;
    return text;
}

} // namespace ConfigurationApplyRules
