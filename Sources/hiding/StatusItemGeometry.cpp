#include "Sources/hiding/StatusItemGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace MenuBarBands {

Rect topStrip(const MenuBarScreenGeometry& s) {
    const double h = std::min(s.frame.height(), 44.0);
    return {s.frame.minX(), s.frame.maxY() - h, s.frame.width(), h};
}

Rect menuBarBand(const MenuBarScreenGeometry& s) {
    if (s.leftMenuBarArea && s.rightMenuBarArea) {
        const double lo = std::min(s.leftMenuBarArea->minY(), s.rightMenuBarArea->minY());
        const double hi = std::max(s.leftMenuBarArea->maxY(), s.rightMenuBarArea->maxY());
        return {s.frame.minX(), lo, s.frame.width(), hi - lo};
    }
    return topStrip(s);
}

Rect statusLane(const MenuBarScreenGeometry& s) {
    return s.isNotched() ? *s.rightMenuBarArea : topStrip(s);
}

} // namespace MenuBarBands

namespace ScreenCoordinates {

Rect accessibilityRect(const Rect& r, const Rect& primary) {
    return {r.minX(), primary.maxY() - r.maxY(), r.width(), r.height()};
}

Rect appKitRect(const Rect& r, const Rect& primary) {
    return accessibilityRect(r, primary);
}

} // namespace ScreenCoordinates

namespace StatusItemGeometryPolicy {

std::optional<Rect> nearestVisibleNeighbor(const Rect& g, const std::vector<Rect>& itemFrames,
                                           double tolerance) {
    std::optional<Rect> best;
    for (const Rect& f : itemFrames) {
        if (!(f.width() > 0)) continue;
        if (!(f.minX() >= g.maxX() - tolerance)) continue;
        if (!(std::fabs(f.midY() - g.midY()) <= g.height())) continue;
        // Strictly smaller keeps the earlier frame on a tie.
        if (!best || f.minX() < best->minX()) best = f;
    }
    return best;
}

Rect glyphRect(const Rect& button, double thickness) {
    const double w = std::min(std::max(thickness, 0.0), button.width());
    return {button.maxX() - w, button.minY(), w, button.height()};
}

std::optional<Rect> validGlyphFrame(const Rect& glyph, const std::vector<MenuBarScreenGeometry>& screens) {
    for (const auto& screen : screens) {
        const bool overlapsVertically =
            std::max(glyph.minY(), screen.frame.minY()) < std::min(glyph.maxY(), screen.frame.maxY());
        if (!overlapsVertically) continue;
        const Rect lane = screen.isNotched() ? *screen.rightMenuBarArea : screen.frame;
        if (lane.minX() + 1 <= glyph.minX() && glyph.maxX() <= lane.maxX() - 1) return glyph;
    }
    return std::nullopt;
}

bool isSpacerLeftOf(const Rect& s, const Rect& c) {
    return s.maxX() <= c.minX() + 1 && std::fabs(c.midY() - s.midY()) <= c.height() * 0.5;
}

double boundaryX(const Rect& glyph, const std::optional<Rect>& spacerFrame) {
    return spacerFrame ? std::min(spacerFrame->maxX(), glyph.minX()) : glyph.minX();
}

} // namespace StatusItemGeometryPolicy
