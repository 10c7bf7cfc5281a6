#pragma once

#include "Platform/api/Geometry.hpp"
#include "Sources/items/MenuBarScreenGeometry.hpp"

#include <optional>
#include <vector>

struct MenuBarMoveGeometry;

// Corvane's control must stay where the user can click it: its glyph fully inside the status lane
// of its screen (right of the notch on a notched screen, else the whole width), with a point to
// spare on either side. Every item carried from the hidden side to the visible one pushes the
// control left by the item's width, so a move to the visible side is made only while the lane has
// that much room left of the control; an item that finds none stays on the hidden side and shows
// with all items. Every move that carries an item across to the visible side asks here.
namespace ControlLanePolicy {

// The lane the glyph stands in (AppKit coordinates: the screen's x range that holds status items,
// its height the screen's), on the first screen it overlaps vertically; none when it stands in no
// lane.
std::optional<Rect> laneHolding(const Rect& glyph, const std::vector<MenuBarScreenGeometry>& screens);

// How far the glyph can still move left and stay in its lane; none when it is in no lane now.
std::optional<double> roomLeftOfControl(const Rect& glyph, const std::vector<MenuBarScreenGeometry>& screens);

// Whether an item this wide may be carried from the hidden side to the visible side of the control
// the geometry measures: the room left of the glyph holds it (an exact fit does).
bool hasRoomFor(double itemWidth, const MenuBarMoveGeometry& geometry);

// The screen whose menu bar the control stands in (AppKit coordinates): the first one it meets,
// else, for a control pushed off a screen's left edge, the nearest screen right of it on its row.
std::optional<MenuBarScreenGeometry> screenOfControl(const Rect& controlFrame,
                                                     const std::vector<MenuBarScreenGeometry>& screens);

// For a control found outside the lane, the item whose left edge to drop the control on: of the
// items standing in the lane on the control's row (Accessibility frames, `laneMinX` the lane's
// left edge), the leftmost one that leaves the glyph room in the lane when the control stands just
// left of it. The control then passes the items between, which go to the hidden side. None when
// the control stands in the lane already or no item qualifies.
std::optional<Rect> rescueAnchor(const Rect& controlFrame, double glyphWidth,
                                 const std::vector<Rect>& itemFrames, double laneMinX, double laneMaxX);

} // namespace ControlLanePolicy
