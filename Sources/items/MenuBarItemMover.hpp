#pragma once

#include "Platform/api/Accessibility.hpp"
#include "Platform/api/Geometry.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/items/MenuBarScreenGeometry.hpp"

#include <cstdint>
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
    eventsPosted,        // a move went out; whether the item really moved is for the caller to check
    alreadyPlaced,       // nothing to do, nothing posted
    accessibilityDenied, // the process is not trusted for Accessibility
    itemUnavailable,     // the item's element or a trustworthy frame of it cannot be read
    itemOffscreen,       // the item overlaps no screen's menu bar
    blockedByNotch,      // it can be pressed nowhere outside the notch, or the drag would cross it
    invalidGeometry,     // the control has no width, or the drop point lies off the item's screen
    eventCreationFailed, // an event could not be made
    cancelled,           // the task was cancelled before the move finished
    buttonHeld,          // the user held a mouse button where the move would press: nothing was posted
    cutByUser, // the user's hand came down while the move was out: where the item dropped is unknown
    noRoom,    // carried to the visible side, the item would push the control out of its lane
};

// What a Command-drag is meant to pick up: the process that owns the item and where the item stood
// when the drag was worked out (Accessibility coordinates), with its element when the caller holds it.
struct MenuBarDragItem {
    std::int32_t processIdentifier = 0;
    Rect frame;
    std::optional<ax::Element> element;
};

// `itemMoved`: nothing was pressed, because just before the press the planned item no longer stood
// under the grab point (it moved, its application quit, a screen changed), or the user held a mouse
// button down; read it again. `cutByUser`: the press went out and the user's hand came down before
// the drag was done; nothing more was posted (no release: it would end theirs) and the pointer
// stayed under their hand. Whether the item dropped is unknown: read the bar again.
enum class MenuBarCommandDragResult { posted, cancelled, eventCreationFailed, itemMoved, cutByUser };

// Moving another application's status item across Corvane's control by a synthetic Command-drag
// or a window-addressed move. `move` and `postCommandDrag` block and run only off the main actor;
// the geometry operations are pure.
namespace MenuBarItemMover {

MenuBarMoveResult move(const MenuBarItemSnapshot& item, MenuBarZone zone,
                       const MenuBarMoveGeometry& geometry);
// One Command-drag of `item` in global display coordinates (top-left origin), the one way every road
// drags. Once the pointer rests at `from`, and before the press, the item's frame is read again and
// the element at `from` must be that item, where the drag was worked out, and no mouse button may be
// held down: otherwise nothing is pressed (`itemMoved`). The press is always released: when the drag is
// cancelled or an event cannot be made half-way, the release goes back at `from`, so the item drops where it
// was picked up.
MenuBarCommandDragResult postCommandDrag(const MenuBarDragItem& item, Point from, Point to,
                                         bool usesHostedMenuBar);

// Moves Corvane's own control, which the pointer may not reach where it stands (behind the notch,
// off the lane), by a window-addressed Command move dropped on `anchor`'s left edge. Blocks; only
// off the main actor. Anything but `posted` (a held button included) left it where it was.
MenuBarCommandDragResult moveOwnControl(const Rect& control, const Rect& anchor);

// How long one Command-drag between the two points takes, in seconds, when nothing cancels it.
double commandDragDuration(Point from, Point to);

// How many drag events carry the item from one point to the other: one per 18 pt, 8 to 28.
int commandDragStepCount(Point from, Point to);

// Whether a drag between two x positions on the screen passes through (or ends in) its notch gap;
// never on a screen without a notch.
bool dragCrossesNotch(double fromX, double toX, const MenuBarScreenGeometry& screen);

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
