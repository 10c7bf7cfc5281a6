// The pure half of the mover: where an item is, whether it can be seen, where to grab it. The
// blocking half (the drags themselves) lives beside it in its own file.
#include "Sources/items/MenuBarItemMover.hpp"
#include "Sources/items/MenuBarScreenGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Both comparisons are strict, so ranges that only touch do not count: 0 to 10 against 10 to 20
// compares 10 > 10 and gives false.
bool overlapsStrictly(double aMin, double aMax, double bMin, double bMax) {
    return std::min(aMax, bMax) > std::max(aMin, bMin);
}

// The first screen's frame is the reference for converting every rect, whichever screen it lies
// on. The list must not be empty; callers either check that first or call this from inside a loop
// over it.
Rect toAccessibility(const Rect& r, const std::vector<MenuBarScreenGeometry>& screens) {
    return ScreenCoordinates::accessibilityRect(r, screens.front().frame);
}

} // namespace

Rect MenuBarMoveGeometry::glyphRect() const {
    // Clamped between zero and the control's width, so the glyph rect, which is aligned to the
    // right edge, never reaches past the control's left edge.
    const double gw = std::min(std::max(glyphWidth, 0.0), controlFrame.width());
    return {controlFrame.maxX() - gw, controlFrame.minY(), gw, controlFrame.height()};
}

double MenuBarMoveGeometry::boundaryX() const {
    const double glyphMinX = glyphRect().minX();
    // The leftmost candidate wins: a spacer ending at 100 with a glyph starting at 104 gives 100.
    return spacerFrame ? std::min(spacerFrame->maxX(), glyphMinX) : glyphMinX;
}

namespace MenuBarItemMover {

std::optional<Point> safeMenuBarGrabPoint(const Rect& f, const MenuBarScreenGeometry& screen, double inset) {
    const double y = f.midY();
    if (!screen.isNotched()) return Point{f.midX(), y};
    const Rect& a = *screen.rightMenuBarArea;
    const double m = std::min(f.width() * 0.25, inset);
    const double lo = std::max(f.minX() + m, a.minX() + inset);
    // With an item from 100 to 140, an inset of 12 and an area starting at 110 and ending far to
    // the right, m is 10, lo is 122 and hi is 130, so the middle, 120, moves to 122. When lo
    // passes hi, too little of the item is reachable and there is no point.
    const double hi = std::min(f.maxX() - m, a.maxX() - inset);
    if (lo > hi) return std::nullopt;
    return Point{std::min(std::max(f.midX(), lo), hi), y};
}

std::optional<MenuBarScreenGeometry> menuBarScreen(const Rect& f,
                                                   const std::vector<MenuBarScreenGeometry>& screens) {
    for (const auto& s : screens) {
        const Rect band = toAccessibility(MenuBarBands::menuBarBand(s), screens);
        if (overlapsStrictly(f.minX(), f.maxX(), band.minX(), band.maxX()) &&
            overlapsStrictly(f.minY(), f.maxY(), band.minY(), band.maxY()))
            return s;
    }
    return std::nullopt;
}

std::optional<MenuBarScreenGeometry> notchedMenuBarScreen(const Rect& f,
                                                          const std::vector<MenuBarScreenGeometry>& screens) {
    // Written as negated comparisons so that a NaN size is rejected too.
    if (screens.empty() || !(f.width() > 0) || !(f.height() > 0)) return std::nullopt;
    std::optional<MenuBarScreenGeometry> best;
    double bestGap = std::numeric_limits<double>::infinity();
    for (const auto& s : screens) {
        if (!s.isNotched()) continue;
        const Rect band = toAccessibility(MenuBarBands::menuBarBand(s), screens);
        if (!overlapsStrictly(f.minY(), f.maxY(), band.minY(), band.maxY())) continue;
        // Only items wholly left of the screen qualify, which also keeps the gap below from being
        // negative.
        if (!(f.maxX() <= s.frame.minX())) continue;
        if (!(f.minX() < MenuBarBands::statusLane(s).minX())) continue;
        const double gap = s.frame.minX() - f.maxX();
        // On equal gaps the earlier screen stays.
        if (gap < bestGap) {
            bestGap = gap;
            best = s;
        }
    }
    return best;
}

bool isFullyVisibleInStatusLane(const Rect& f, const std::vector<MenuBarScreenGeometry>& screens, double d) {
    for (const auto& s : screens) {
        const Rect q = toAccessibility(MenuBarBands::statusLane(s), screens);
        // Vertically any overlap is enough, but horizontally the whole item must fit with d to
        // spare on each side.
        if (overlapsStrictly(f.minY(), f.maxY(), q.minY(), q.maxY()) && q.minX() + d <= f.minX() &&
            f.maxX() <= q.maxX() - d)
            return true;
    }
    return false;
}

std::optional<Rect> accessibilityFrame(const Rect& r, const std::vector<MenuBarScreenGeometry>& screens) {
    if (!(r.width() > 0) || !(r.height() > 0) || screens.empty()) return std::nullopt;
    return toAccessibility(r, screens);
}

} // namespace MenuBarItemMover
