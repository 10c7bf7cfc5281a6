#pragma once

#include <vector>

#include "Sources/items/MenuBarItem.hpp"
#include "Sources/items/MenuBarItemAssignment.hpp"
#include "Sources/items/MenuBarRuntimeMode.hpp"

// The hiding engine's other placement decisions, which the users of the policy take along with it.
#include "Sources/items/FirstRunState.hpp"
#include "Sources/items/HiddenChangeRelayout.hpp"

// Compares configured and physical zones item by item (assignments in the manager's order of
// detected items).
struct VarnholtPolicy {
    std::vector<MenuBarItemAssignment> assignments;

    // Configured hidden but still on the visible side: must be dragged across before collapsing.
    std::vector<MenuBarItemAssignment> pendingMoves() const;
    // Configured visible but sitting on the hidden side: reachable only through the tray.
    std::vector<MenuBarItemAssignment> trayOverflow() const;
};
