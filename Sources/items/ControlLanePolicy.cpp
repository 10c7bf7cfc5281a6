/*
 * Decides from geometry alone whether the control's glyph stands in a usable stretch of the bar,
 * how much room is left of it, and which item to drop the control beside when it does not. A lane
 * spans the whole screen, or only the right menu bar area on a notched one. The room test builds
 * on the lane lookup, so a glyph outside every lane has no room at all.
 */
#include "Sources/items/ControlLanePolicy.hpp"

#include "Sources/items/MenuBarItemMover.hpp"

#include <algorithm>
#include <cmath>

namespace ControlLanePolicy {

namespace {

// The glyph keeps this much of the lane free on either side.
constexpr double margin = 1;

} // namespace

std::optional<Rect> laneHolding(const Rect& glyph, const std::vector<MenuBarScreenGeometry>& screens) {
    for (const auto& screen : screens) {
        const bool overlapsVertically =
            std::max(glyph.minY(), screen.frame.minY()) < std::min(glyph.maxY(), screen.frame.maxY());
        if (!overlapsVertically) continue;
        const Rect range = screen.isNotched() ? *screen.rightMenuBarArea : screen.frame;
        const Rect lane{range.minX(), screen.frame.minY(), range.width(), screen.frame.height()};
        // With a lane from 800 to 1440, the glyph must lie within 801 to 1439.
        if (lane.minX() + margin <= glyph.minX() && glyph.maxX() <= lane.maxX() - margin) return lane;
    }
    return std::nullopt;
}

std::optional<double> roomLeftOfControl(const Rect& glyph,
                                        const std::vector<MenuBarScreenGeometry>& screens) {
    const auto lane = laneHolding(glyph, screens);
    if (!lane) return std::nullopt;
    return glyph.minX() - (lane->minX() + margin);
}

bool hasRoomFor(double itemWidth, const MenuBarMoveGeometry& geometry) {
    // The whole button moves with the glyph, the energy indicator beside it too.
    const auto room = roomLeftOfControl(geometry.controlFrame, geometry.screens);
    // A width that cannot be read as a number gets no room.
    return room && itemWidth <= *room && !std::isnan(itemWidth);
}

std::optional<MenuBarScreenGeometry> screenOfControl(const Rect& control,
                                                     const std::vector<MenuBarScreenGeometry>& screens) {
    if (auto meeting = MenuBarBands::screenOf(screens, control)) return meeting;
    // Touching no screen, the control is matched to the nearest screen on its row that begins at
    // or beyond its right edge.
    std::optional<MenuBarScreenGeometry> nearest;
    for (const auto& screen : screens) {
        const bool onItsRow =
            std::max(control.minY(), screen.frame.minY()) < std::min(control.maxY(), screen.frame.maxY());
        if (!onItsRow || screen.frame.minX() < control.maxX()) continue;
        if (!nearest || screen.frame.minX() < nearest->frame.minX()) nearest = screen;
    }
    return nearest;
}

std::optional<Rect> rescueAnchor(const Rect& control, double glyphWidth, const std::vector<Rect>& itemFrames,
                                 double laneMinX, double laneMaxX) {
    // The glyph is measured back from the control's right edge; a width that is not finite counts
    // as 0.
    const double glyph = std::clamp(std::isfinite(glyphWidth) ? glyphWidth : 0.0, 0.0, control.width());
    // The glyph is already inside the lane, so no anchor is needed.
    if (control.maxX() - glyph >= laneMinX + margin && control.maxX() <= laneMaxX - margin)
        return std::nullopt;
    std::optional<Rect> best;
    for (const Rect& f : itemFrames) {
        if (!(f.width() > 0) || std::fabs(f.midY() - control.midY()) > control.height()) continue;
        if (f.minX() < laneMinX || f.maxX() > laneMaxX) continue;
        // Dropped on this item's left edge, the control's right edge takes the item's left edge.
        if (f.minX() - glyph < laneMinX + margin) continue;
        // The leftmost fitting item wins: with the lane starting at 800 and a glyph 20 wide, its
        // left edge is at least 821.
        if (!best || f.minX() < best->minX()) best = f;
    }
    return best;
}

} // namespace ControlLanePolicy
