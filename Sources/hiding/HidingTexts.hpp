#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The hiding engine's user-facing texts. They end up in the manager's errorMessage, which the
// configuration view shows; the typographic apostrophes are part of the text.
namespace HidingTexts {

// Collapse refusals.
inline constexpr const char* controlOutsideStatusArea =
    "Corvane couldn’t hide items because macOS placed its control outside the menu bar’s right-hand "
    "status area. The app will repair the layout before the next attempt.";
inline constexpr const char* scanRequired = "Corvane needs a current item scan before it can hide anything. "
                                            "Grant Accessibility access, then refresh.";
std::string pendingItems(std::size_t count);
// The card that says a launch could not hide the items; its sentence is the refusal's text.
inline constexpr const char* launchHideRefusedTitle = "Corvane couldn’t hide items at launch";
inline constexpr const char* configureItemsAction = "Configure Items…";
// The launch found an item opened from the tray before Corvane last quit still in view, and macOS
// would not let it go back yet: no edit of the user's is missing, the way back is tried again, and
// a click on the control tries at once.
inline constexpr const char* launchWayBackPending =
    "An item opened from the tray before Corvane last quit is still on the visible side, and macOS "
    "kept it there. Corvane tries again on its own; click Corvane’s icon to try now.";

// Items that were to move while Accessibility access is off: they move at the first scan once it
// is back (the bar stays as the user keeps it meanwhile).
inline constexpr const char* movesNeedAccessTitle = "Corvane couldn’t move menu bar items";
inline constexpr const char* movesNeedAccess =
    "Grant Accessibility access. The items you chose are put in place once it is back.";

// The bar could not go back to collapsed after Configure or a recording: it collapses once access
// is back, unless the user chooses the bar themselves first.
inline constexpr const char* collapseNeedsAccessTitle = "Corvane couldn’t hide menu bar items again";
inline constexpr const char* collapseNeedsAccess =
    "Grant Accessibility access. Your hidden items are hidden again once it is back.";

// Items the user asked to show that stay hidden, for want of room beside the control: the title
// names them, the sentence says how to make room.
std::string noRoomToShowTitle(const std::vector<std::string>& itemNames);
std::string noRoomToShow(std::size_t count);
// A change of the hidden set waits for an item opened from the tray that could not go back.
std::string heldForTrayTitle(const std::vector<std::string>& itemNames);
std::string heldForTray(std::size_t count);

// Scans.
inline constexpr const char* controlLoading = "The menu bar control is still loading. Refresh in a moment.";
inline constexpr const char* agentNotRunning =
    "The macOS menu bar agent is not running. Refresh in a moment.";
inline constexpr const char* layoutUnreadable =
    "Corvane couldn’t read the menu bar layout. Check Accessibility access, then refresh.";

// Layout repair.
inline constexpr const char* repairControlFailed =
    "Corvane couldn’t restore its menu bar control to the right side of the notch. Quit and reopen the app "
    "to retry the layout repair.";
// The same on a screen without a notch.
inline constexpr const char* repairControlFailedPlain =
    "Corvane couldn’t bring its menu bar control back where you can click it. Quit and reopen the app "
    "to retry the layout repair.";
inline constexpr const char* repairSpacerFailed =
    "Corvane couldn’t place its hidden boundary next to its menu bar icon. Quit and reopen the app to retry "
    "the layout repair.";

// Apply.
inline constexpr const char* grantBeforeApply =
    "Grant Accessibility access before applying this configuration.";
inline constexpr const char* controlUnavailable = "the menu bar control was unavailable.";
inline constexpr const char* keptInOriginalPosition = "macOS kept it in its original position.";
// The item could not be read after its drop (its application quit or relaunched meanwhile).
inline constexpr const char* notSeenAfterDrop =
    "the item could not be found after its move (its app may have quit or relaunched); apply again.";
// The item's last drag met the user's hand on the pointer (a move or a press of theirs) before its
// press went out: nothing was dragged.
inline constexpr const char* refusedUnderHand =
    "your pointer was in use as the move was about to begin; apply again.";
// An item the run left on the wrong side without a move of its own having failed: placed, then
// carried back, or brought there while the run went on. Nothing says macOS refused it.
inline constexpr const char* cameBackToVisibleSide =
    "it came back to the visible side while the apply ran; apply again.";
inline constexpr const char* cameBackToHiddenSide =
    "it went back to the hidden side while the apply ran; apply again.";
// An item that keeps one place with its twin of another copy of its application, which is shown.
inline constexpr const char* movesWithShownCopy =
    "it moves together with the same item of another copy of the app, which is shown; quit one copy to "
    "place them apart.";

// "Placing <name> (attempt <n>)…", the apply's progress line.
std::string placingProgress(const std::string& itemName, int attempt);
// "Placing <name>…", the hosted arrangement's progress line.
std::string placingProgress(const std::string& itemName);

// The toggle shortcut's clash with a pin's shortcut.
std::string shortcutUsedByPin(const std::string& pinName);
// Why a stored toggle shortcut that macOS or most apps use is off.
std::string toggleShortcutReserved(const std::string& shortcut);

} // namespace HidingTexts
