#pragma once

#include "Sources/items/MenuBarItem.hpp"
#include "Sources/items/MenuBarItemActivator.hpp"
#include "Sources/items/MenuBarScreenGeometry.hpp"

#include <vector>

// The second try at opening a hidden item for a tray click, once Corvane's own items have made
// room: the item must read alike three times in a row, 0.05 s apart; fully in view it is pressed,
// otherwise it gets one plain Command-drag into view and the reading starts over. The whole try
// has one deadline. Blocks: run it only in detached work.
namespace TrayRelocationRetry {

inline constexpr double deadline = 2.5;

MenuBarItemActivationResult activate(const MenuBarItemSnapshot& item,
                                     const std::vector<MenuBarScreenGeometry>& screens);

} // namespace TrayRelocationRetry
