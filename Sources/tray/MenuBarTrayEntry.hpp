#pragma once

#include "Sources/items/MenuBarItem.hpp"

#include <optional>
#include <string>

// One cell of the tray. Identified by `id`; deliberately without an equality of its own.
struct MenuBarTrayEntry {
    std::string id;
    std::string name;
    std::string applicationName;
    MenuBarItemSnapshot itemSnapshot;
    std::optional<ItemIcon> icon;
    std::optional<std::string> energyDetail;

    // The cleaned name, else the cleaned application name, else "Menu bar item".
    std::string displayTitle() const;
    // The display title, then " · " and the energy detail when there is one.
    std::string hoverTitle() const;
};
