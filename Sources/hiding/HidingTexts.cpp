#include "Sources/hiding/HidingTexts.hpp"

namespace HidingTexts {

std::string pendingItems(std::size_t count) {
    return "Couldn’t hide yet: " + std::to_string(count) + " configured-hidden " +
           (count == 1 ? "item is" : "items are") +
           " still on the visible side. Apply the configuration first.";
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

} // namespace HidingTexts
