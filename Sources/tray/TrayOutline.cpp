/*
 * Traces the tray's outline as one closed path, clockwise on screen from the body's top-left, with
 * the inset already worked into each edge and radius. The highlight reuses that path twice, one
 * copy shifted down.
 */
#include "Sources/tray/TrayOutline.hpp"

#include "Sources/tray/MenuBarTrayLayout.hpp"

#include <algorithm>

namespace {

using MenuBarTrayLayout::tabHeight;
constexpr double bodyCornerRadius = 11;
constexpr double shoulderRadius = 4;
constexpr double tabHalfWidth = MenuBarTrayLayout::tabWidth / 2;
constexpr double tabCornerRadius = 5;

} // namespace

ui::view::Path TrayOutline::path(const Rect& rect) const {
    const double i = insetAmount;
    const Rect frame = rect.standardized();
    const double bodyLeft = frame.minX() + i;
    const double bodyRight = frame.maxX() - i;
    const double bodyTop = frame.minY() + tabHeight + i;
    const double bodyBottom = frame.minY() + tabHeight + std::max(frame.height() - tabHeight, 0.0) - i;
    const double bodyWidth = bodyRight - bodyLeft;
    const double bodyHeight = bodyBottom - bodyTop;

    // A rectangle too small for the inset makes the body's width or height negative; the outer
    // bound then turns the radius into 0.
    const double r = std::max(std::min({bodyCornerRadius - i, bodyWidth / 2, bodyHeight / 2}), 0.0);
    // The shoulders are concave, so their radius grows with the inset while the convex corners
    // shrink: an inset of 1 gives 5 here and 10 for the body.
    const double s = shoulderRadius + i;
    const double a = std::max(tabHalfWidth - i, 0.0);
    const double t = frame.minY() + i;
    // Both tops carry the inset, so their difference stays tabHeight; the tab's corner gets what
    // the shoulder leaves of it.
    const double q = std::max(std::min(bodyTop - t - s, tabCornerRadius - i), 0.0);
    // Raised, then lowered: when the body is too narrow for both, the right-hand bound wins.
    const double c = std::min(std::max(frame.minX() + tabMidX, bodyLeft + r + s + a), bodyRight - r - s - a);
    const double L = c - a, R = c + a;

    ui::view::Path p;
    p.move({bodyLeft + r, bodyTop});
    p.line({L - s, bodyTop});
    // The first point is the corner where two edges would meet, the second lies on the outgoing
    // edge.
    p.arc({L, bodyTop}, {L, t}, s);
    p.line({L, t + q});
    p.arc({L, t}, {L + q, t}, q);
    p.line({R - q, t});
    p.arc({R, t}, {R, t + q}, q);
    p.line({R, bodyTop - s});
    p.arc({R, bodyTop}, {R + s, bodyTop}, s);
    p.line({bodyRight - r, bodyTop});
    p.arc({bodyRight, bodyTop}, {bodyRight, bodyTop + r}, r);
    p.line({bodyRight, bodyBottom - r});
    p.arc({bodyRight, bodyBottom}, {bodyRight - r, bodyBottom}, r);
    p.line({bodyLeft + r, bodyBottom});
    p.arc({bodyLeft, bodyBottom}, {bodyLeft, bodyBottom - r}, r);
    p.line({bodyLeft, bodyTop + r});
    p.arc({bodyLeft, bodyTop}, {bodyLeft + r, bodyTop}, r);
    p.close();
    return p;
}

ui::view::Path TopInnerHighlight::path(const Rect& rect) const {
    ui::view::Path p = outline.path(rect);
    // Both outlines run the same way, so a nonzero winding fill would paint the whole shape
    // instead of the band.
    p.add(outline.path(rect.offsetBy(0, 1)));
    return p;
}
