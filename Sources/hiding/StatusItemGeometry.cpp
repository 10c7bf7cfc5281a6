/*
 * Computes where the control glyph, its neighbours and the spacer stand, purely from the frames
 * passed in, so no state is kept and calls need no order. Lane membership is decided in one place,
 * validGlyphFrame, which fittingBesideGlyph asks again for each trial position. The roomMeasure
 * overload taking items stretches the button leftwards, then leaves the slack to the plain one.
 */
#include "Sources/hiding/StatusItemGeometry.hpp"

#include "Sources/items/ControlLanePolicy.hpp"

#include <algorithm>
#include <cmath>

namespace StatusItemGeometryPolicy {

std::optional<Rect> nearestVisibleNeighbor(const Rect& g, const std::vector<Rect>& itemFrames,
                                           double tolerance) {
    std::optional<Rect> best;
    for (const Rect& f : itemFrames) {
        // The negated comparisons also drop a frame whose coordinates are NaN.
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

Rect roomMeasure(const Rect& b) {
    constexpr double slack = 6;
    return {b.minX() - slack, b.minY(), b.width() + slack, b.height()};
}

Rect roomMeasure(const Rect& b, const std::vector<MenuBarItem>& items) {
    double minX = b.minX();
    for (const MenuBarItem& item : items) {
        const Rect& f = item.snapshot.frame;
        // With the button at 1000 to 1030 and a visible item at 960 to 1000, the result spans 954
        // to 1030, slack included.
        if (item.snapshot.zone == MenuBarZone::visible && f.width() > 0 && f.maxX() <= b.minX() + 1)
            minX = std::min(minX, f.minX());
    }
    return roomMeasure(Rect{minX, b.minY(), b.maxX() - minX, b.height()});
}

std::optional<Rect> validGlyphFrame(const Rect& glyph, const std::vector<MenuBarScreenGeometry>& screens) {
    if (!ControlLanePolicy::laneHolding(glyph, screens)) return std::nullopt;
    return glyph;
}

std::vector<std::size_t> fittingBesideGlyph(const Rect& glyph, const std::vector<double>& widths,
                                            const std::vector<MenuBarScreenGeometry>& screens) {
    std::vector<std::size_t> taken;
    if (!validGlyphFrame(glyph, screens)) return taken;
    double pushed = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const double width = std::max(widths[i], 0.0);
        const Rect moved{glyph.minX() - pushed - width, glyph.minY(), glyph.width(), glyph.height()};
        // A skipped width adds nothing to pushed, so a later, narrower item can still fit: glyph
        // at 1000, lane from 900, widths 30, 500, 40 give indexes 0 and 2.
        if (!validGlyphFrame(moved, screens)) continue;
        pushed += width;
        taken.push_back(i);
    }
    return taken;
}

bool isSpacerLeftOf(const Rect& s, const Rect& c) {
    return s.maxX() <= c.minX() + 1 && std::fabs(c.midY() - s.midY()) <= c.height() * 0.5;
}

double boundaryX(const Rect& glyph, const std::optional<Rect>& spacerFrame) {
    // The min keeps a spacer standing right of the glyph from moving the divide past the glyph's
    // left edge.
    return spacerFrame ? std::min(spacerFrame->maxX(), glyph.minX()) : glyph.minX();
}

} // namespace StatusItemGeometryPolicy
