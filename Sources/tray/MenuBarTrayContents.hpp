#pragma once

#include "Platform/ui/Image.hpp"
#include "Sources/app/AttentionSources.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/items/MenuBarScreenGeometry.hpp"
#include "Sources/tray/MenuBarTrayEntry.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which scanned items become tray cells, in which order, and what a cell shows.
namespace MenuBarTrayContents {

// The items the notch traps, as entries: placed ones left to right (ties keep the scan order), then
// the unplaced ones in scan order; an identifier repeated in other letter case is dropped after the
// first. Without a notched screen, none. Energy details are left empty.
std::vector<MenuBarTrayEntry> notchEntries(const std::vector<MenuBarItem>& items,
                                           const std::vector<MenuBarScreenGeometry>& screens);

// Each text cut at its first " · " and trimmed of Unicode white space; the name, else the
// application name, else "Menu bar item".
std::string displayTitle(std::string_view name, std::string_view applicationName);

// The entries with the energy detail of each item whose process the monitor flags (the bundle's
// letter case ignored).
std::vector<MenuBarTrayEntry> withEnergyDetails(std::vector<MenuBarTrayEntry> entries,
                                                const HungryAppsSource& monitor);

} // namespace MenuBarTrayContents

namespace MenuBarTrayIcon {

// The cell image: the icon (or the dashed application symbol) scaled into size × size, turned white
// when it is a template, and itself marked not template so that nothing tints it again.
ui::ImagePtr fullColor(const std::optional<ItemIcon>& icon, double size);

} // namespace MenuBarTrayIcon
