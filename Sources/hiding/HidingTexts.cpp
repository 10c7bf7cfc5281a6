/*
 * Builds the messages whose wording depends on a count, item names, an attempt number or a
 * shortcut. Each function just returns a new string made from its arguments, so showing it is left
 * to the caller. A title takes the names while its companion sentence takes a count, so both must
 * describe the same list for the grammar to agree.
 */
#include "Sources/hiding/HidingTexts.hpp"

namespace HidingTexts {

std::string pendingItems(std::size_t count) {
    return "Couldn’t hide yet: " + std::to_string(count) + " configured-hidden " +
           (count == 1 ? "item is" : "items are") +
           " still on the visible side. Apply the configuration first.";
}

std::string noRoomToShowTitle(const std::vector<std::string>& itemNames) {
    if (itemNames.size() == 1) return "Corvane couldn’t show " + itemNames.front();
    std::string names;
    // The last name is joined with "and", the ones between with a comma: A, B, C becomes "A, B and
    // C".
    for (std::size_t i = 0; i < itemNames.size(); ++i)
        names += (i == 0 ? "" : i + 1 == itemNames.size() ? " and " : ", ") + itemNames[i];
    return "Corvane couldn’t show " + names;
}

std::string noRoomToShow(std::size_t count) {
    // Only a count of 1 selects the singular; 0 reads as plural, here and at the sentence's end.
    return std::string(count == 1 ? "There’s no room for it" : "There’s no room for them") +
           " beside Corvane’s icon in the menu bar. Hide another menu bar item or quit an app whose icon is "
           "shown, and " +
           (count == 1 ? "it comes" : "they come") + " into view.";
}

std::string heldForTrayTitle(const std::vector<std::string>& itemNames) {
    std::string names;
    // Index 0 is tested before the last index, so a single name comes out alone without a case of
    // its own.
    for (std::size_t i = 0; i < itemNames.size(); ++i)
        names += (i == 0 ? "" : i + 1 == itemNames.size() ? " and " : ", ") + itemNames[i];
    return "Corvane couldn’t move " + names + " yet";
}

std::string heldForTray(std::size_t count) {
    return std::string("An item opened from the menu bar couldn’t go back to the hidden side. ") +
           (count == 1 ? "This change is" : "These changes are") +
           " carried out once it’s back; Corvane tries again on its own, or when you click its icon.";
}

std::string placingProgress(const std::string& itemName, int attempt) {
    return "Placing " + itemName + " (attempt " + std::to_string(attempt) + ")…";
}

std::string placingProgress(const std::string& itemName) {
    return "Placing " + itemName + "…";
}

std::string shortcutUsedByPin(const std::string& pinName) {
    return "Already used by the pin \"" + pinName + "\".";
}

std::string toggleShortcutReserved(const std::string& shortcut) {
    return "The toggle shortcut " + shortcut +
           " is off: macOS or most apps already use it. Record another to turn it on.";
}

} // namespace HidingTexts
