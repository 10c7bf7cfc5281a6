#pragma once

#include <string>

// What the user reads when an item opened from the tray could not go back to the hidden side.
namespace TrayActivationTexts {

inline std::string controlUnavailable(const std::string& name) {
    return "Corvane couldn\u2019t restore " + name +
           " to the tray because its menu bar control was unavailable.";
}
inline std::string accessibilityNeeded(const std::string& name) {
    return "Corvane needs Accessibility access to return " + name + " to the tray.";
}
inline std::string returnFailed(const std::string& name) {
    return "Corvane couldn\u2019t return " + name + " to the tray.";
}
inline std::string returnUnverified(const std::string& name) {
    return "Corvane couldn\u2019t verify that " + name + " returned to the tray.";
}

} // namespace TrayActivationTexts
