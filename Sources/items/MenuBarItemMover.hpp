#pragma once

#include "Platform/api/Geometry.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/items/MenuBarScreenGeometry.hpp"

#include <optional>
#include <vector>

// What a move needs of Corvane's own items and the screens. Built on the main thread by the
// manager (currentMoveGeometry) and handed, as a plain value, to the blocking move.
struct MenuBarMoveGeometry {
    Rect controlFrame;                                     // control button, AppKit screen coordinates
    double glyphWidth = 0;                                 // the glyph sits at the button's right end
    std::optional<Rect> visibleNeighborAccessibilityFrame; // nearest item right of the control
    std::vector<MenuBarScreenGeometry> screens;            // primary first
    std::optional<Rect> spacerFrame;                       // AppKit screen coordinates

    // The glyph: min(max(glyphWidth, 0), control width) wide, at the control's right end.
    Rect glyphRect() const;
    // Items whose midX is below this are on the hidden side.
    double boundaryX() const;
};

enum class MenuBarMoveResult {
    eventsPosted,
    alreadyPlaced,
    accessibilityDenied,
    itemUnavailable,
    itemOffscreen,
    blockedByNotch,
    invalidGeometry,
    eventCreationFailed,
};

enum class MenuBarCommandDragResult { posted, cancelled, eventCreationFailed };

// Moving another application's status item across Corvane's control by a synthetic Command-drag
// or a window-addressed move. `move` and `postCommandDrag` block and run only off the main actor;
// the geometry operations are pure.
namespace MenuBarItemMover {

MenuBarMoveResult move(const MenuBarItemSnapshot& item, MenuBarZone zone,
                       const MenuBarMoveGeometry& geometry);
MenuBarCommandDragResult postCommandDrag(Point from, Point to, bool usesHostedMenuBar);

std::optional<Point> safeMenuBarGrabPoint(const Rect& itemFrame, const MenuBarScreenGeometry& screen,
                                          double inset);
std::optional<MenuBarScreenGeometry> menuBarScreen(const Rect& accessibilityFrame,
                                                   const std::vector<MenuBarScreenGeometry>& screens);
std::optional<MenuBarScreenGeometry> notchedMenuBarScreen(const Rect& leftOfAccessibilityFrame,
                                                          const std::vector<MenuBarScreenGeometry>& screens);
bool isFullyVisibleInStatusLane(const Rect& itemFrame, const std::vector<MenuBarScreenGeometry>& screens,
                                double inset);
std::optional<Rect> accessibilityFrame(const Rect& appKitScreenFrame,
                                       const std::vector<MenuBarScreenGeometry>& screens);

} // namespace MenuBarItemMover
