/*
 * Turns the frames of a source and an anchor into the press and release points of one drag,
 * stopping at the first check that fails: screen, grab point, then notch.
 */
#include "Sources/sync/SyncedOrderDrag.hpp"

#include "Sources/items/MenuBarItemMover.hpp"

#include <algorithm>

namespace SyncedOrderDrag {

Point dropPoint(const Rect& sourceFrame, const Rect& anchorFrame) {
    // An anchor 24 wide at x 100 gives 104; one 8 wide gives 102.
    return {anchorFrame.minX() + std::min(anchorFrame.width() / 4, 4.0), sourceFrame.midY()};
}

std::optional<Path> path(const Rect& sourceFrame, const Rect& anchorFrame,
                         const std::vector<MenuBarScreenGeometry>& screens) {
    const auto screen = MenuBarItemMover::menuBarScreen(sourceFrame, screens);
    if (!screen) return std::nullopt;
    const auto grab = MenuBarItemMover::safeMenuBarGrabPoint(sourceFrame, *screen, 2);
    if (!grab) return std::nullopt;
    const Point drop = dropPoint(sourceFrame, anchorFrame);
    if (MenuBarItemMover::dragCrossesNotch(grab->x, drop.x, *screen)) return std::nullopt;
    return Path{*grab, drop};
}

} // namespace SyncedOrderDrag
