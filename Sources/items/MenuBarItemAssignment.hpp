#pragma once

#include <string>

#include "Sources/items/MenuBarItem.hpp"

// One movable item's placement: the zone the user configured and the zone the last scan found.
struct MenuBarItemAssignment {
    std::string itemIdentifier;
    MenuBarZone desiredZone = MenuBarZone::visible;
    MenuBarZone physicalZone = MenuBarZone::visible;
    friend bool operator==(const MenuBarItemAssignment&, const MenuBarItemAssignment&) = default;
};
