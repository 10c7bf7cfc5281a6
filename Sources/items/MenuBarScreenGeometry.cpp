/*
 * Stateless arithmetic on measured screen values: strips come from the menu bar areas, or from the
 * frame itself where those are missing, and one flip serves both coordinate directions.
 */
#include "Sources/items/MenuBarScreenGeometry.hpp"

#include <algorithm>

namespace MenuBarBands {

Rect topStrip(const MenuBarScreenGeometry& s) {
    const double h = std::min(s.frame.height(), 44.0);
    return {s.frame.minX(), s.frame.maxY() - h, s.frame.width(), h};
}

// Takes the lower bottom and the higher top, so areas of unequal height are both covered.
Rect menuBarBand(const MenuBarScreenGeometry& s) {
    if (s.leftMenuBarArea && s.rightMenuBarArea) {
        const double lo = std::min(s.leftMenuBarArea->minY(), s.rightMenuBarArea->minY());
        const double hi = std::max(s.leftMenuBarArea->maxY(), s.rightMenuBarArea->maxY());
        return {s.frame.minX(), lo, s.frame.width(), hi - lo};
    }
    return topStrip(s);
}

std::optional<MenuBarScreenGeometry> screenOf(const std::vector<MenuBarScreenGeometry>& screens,
                                              const Rect& rect) {
    for (const auto& s : screens)
        if (s.frame.intersects(rect)) return s;
    return std::nullopt;
}

double laneMinX(const MenuBarScreenGeometry& s) {
    return s.rightMenuBarArea ? s.rightMenuBarArea->minX() : s.frame.minX();
}

Rect statusLane(const MenuBarScreenGeometry& s) {
    // isNotched() is true only when the right area is set, which makes the dereference valid.
    return s.isNotched() ? *s.rightMenuBarArea : topStrip(s);
}

} // namespace MenuBarBands

namespace ScreenCoordinates {

// With a primary top edge of 900, y 870 to 890 becomes 10 to 30, and flipping again gives 870.
Rect accessibilityRect(const Rect& r, const Rect& primary) {
    return {r.minX(), primary.maxY() - r.maxY(), r.width(), r.height()};
}

Rect appKitRect(const Rect& r, const Rect& primary) {
    return accessibilityRect(r, primary);
}

} // namespace ScreenCoordinates
