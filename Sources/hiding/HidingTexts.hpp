#pragma once

#include <cstddef>
#include <string>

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
inline constexpr const char* repairSpacerFailed =
    "Corvane couldn’t place its hidden boundary next to its menu bar icon. Quit and reopen the app to retry "
    "the layout repair.";

// Apply.
inline constexpr const char* grantBeforeApply =
    "Grant Accessibility access before applying this configuration.";
inline constexpr const char* controlUnavailable = "the menu bar control was unavailable.";
inline constexpr const char* keptInOriginalPosition = "macOS kept it in its original position.";
inline constexpr const char* keptOnVisibleSide = "macOS kept it on the visible side.";

// "Placing <name> (attempt <n>)…", the apply's progress line.
std::string placingProgress(const std::string& itemName, int attempt);
// "Placing <name>…", the hosted arrangement's progress line.
std::string placingProgress(const std::string& itemName);

// The toggle shortcut's clash with a pin's shortcut.
std::string shortcutUsedByPin(const std::string& pinName);

} // namespace HidingTexts
