#pragma once

#include "Platform/api/Geometry.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/items/MenuBarScreenGeometry.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace StatusItemGeometryPolicy {

// The first item frame right of the control glyph on the glyph's row: width above 0, minX at or
// right of the glyph's maxX less the tolerance, midY within one glyph height. Smallest minX wins;
// ties go to the earlier frame. All frames in one coordinate space.
std::optional<Rect> nearestVisibleNeighbor(const Rect& glyphFrame, const std::vector<Rect>& itemFrames,
                                           double tolerance);

// The glyph sits at the right end of the control's button and is as wide as the status bar is
// thick, never wider than the button. A negative thickness counts as 0.
Rect glyphRect(const Rect& buttonFrame, double statusBarThickness);

// What must stay in the lane as items come into view: the control's whole button (the glyph and
// the energy indicator beside it), widened on its left by a few points of slack, so that an item
// in view that grows a little (a title, a meter) does not push the control out.
Rect roomMeasure(const Rect& buttonFrame);
// The same, from the leftmost item in view: an item on the visible side left of the control (between
// the spacer and it) is pushed left with it, and the lane it stands in is not free. `items` as the
// last scan saw them.
Rect roomMeasure(const Rect& buttonFrame, const std::vector<MenuBarItem>& items);

// The glyph when it stands in a screen's status lane with 1 pt to spare on both sides (the lane of
// a notched screen is its right area, else the whole screen), on a screen it overlaps vertically.
std::optional<Rect> validGlyphFrame(const Rect& glyph, const std::vector<MenuBarScreenGeometry>& screens);

// Which items (by their widths, in order) can come to the visible side of a glyph that stands in
// its status lane: each one taken stands right of the control and pushes the glyph left by its
// width, and one that would push the glyph out of the lane is left where it is. The indexes of
// those taken; none when the glyph stands in no lane.
std::vector<std::size_t> fittingBesideGlyph(const Rect& glyph, const std::vector<double>& widths,
                                            const std::vector<MenuBarScreenGeometry>& screens);

// The spacer stands left of the control (1 pt of slack) on the same row (half the control's height).
bool isSpacerLeftOf(const Rect& spacerWindowFrame, const Rect& controlWindowFrame);

// The divide between the hidden and the visible side: the glyph's left edge, or the spacer's
// right edge when that lies further left.
double boundaryX(const Rect& glyph, const std::optional<Rect>& spacerFrame);

} // namespace StatusItemGeometryPolicy
