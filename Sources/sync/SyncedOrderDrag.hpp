#pragma once

#include "Platform/api/Geometry.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/items/MenuBarScreenGeometry.hpp"
#include "Sources/sync/SyncedItemOrderPolicy.hpp"

#include <optional>
#include <vector>

// One step of putting the items in a synced order: the move, the item to drag and the item it must
// end up standing before, as the last scan saw them.
struct SyncedOrderStep {
    ItemOrderMove move;
    MenuBarItem source;
    MenuBarItem anchor;
};

// Where one Command-drag of the synced item order presses and lets go. Frames are Accessibility
// frames (top-left origin); the screens are the move geometry's.
namespace SyncedOrderDrag {

// Just inside the anchor's left edge (a quarter of its width, at most 4 pt), at the source's height:
// the menu bar then drops the source immediately left of the anchor.
Point dropPoint(const Rect& sourceFrame, const Rect& anchorFrame);

struct Path {
    Point grab;
    Point drop;
};

// The press and release for moving the source before the anchor, or nothing when the source
// cannot be pressed safely: no screen under it, no point of it clear of the notch, or a path that
// would carry it through the notch gap (touching the gap's edges is allowed).
std::optional<Path> path(const Rect& sourceFrame, const Rect& anchorFrame,
                         const std::vector<MenuBarScreenGeometry>& screens);

} // namespace SyncedOrderDrag
