/*
 * Picks the follow-up to a changed hidden set; native mode is settled first, without looking at
 * the assignments.
 */
#include "Sources/items/HiddenChangeRelayout.hpp"

#include <algorithm>

HiddenChangeRelayout HiddenChangeRelayout::action(MenuBarRuntimeMode runtimeMode, bool isCollapsed,
                                                  const std::vector<MenuBarItemAssignment>& assignments) {
    if (runtimeMode == MenuBarRuntimeMode::nativeVisibility) return reapplyNative;
    // True for an empty list too, so having no assignments gives noChange.
    const bool allPlaced = std::all_of(assignments.begin(), assignments.end(), [](const auto& assignment) {
        return assignment.desiredZone == assignment.physicalZone;
    });
    if (allPlaced) return noChange;
    return isCollapsed ? applyCollapsed : applyThenExpand;
}
