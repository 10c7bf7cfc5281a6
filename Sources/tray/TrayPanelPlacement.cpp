/*
 * Picks the screen for the tray, fits the panel under that screen's menu bar and answers questions
 * about its scrolling and chevron. Screen and panel rectangles have y running up, while the
 * chevron's rectangle is measured from the top of the content. The tab's centre is returned
 * relative to the panel's left edge, so it stays valid only for that panel.
 */
#include "Sources/tray/TrayPanelPlacement.hpp"

#include "Sources/tray/MenuBarTrayLayout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace TrayPanelPlacement {
namespace {

bool isUsable(const Rect& r) {
    return !r.isEmpty() && !std::isinf(r.width()) && !std::isinf(r.height());
}

double overlapArea(const Rect& a, const Rect& b) {
    const Rect i = a.intersection(b);
    if (i.isNull() || std::isinf(i.width()) || std::isinf(i.height())) return 0;
    return std::max(i.width(), 0.0) * std::max(i.height(), 0.0);
}

double axisDistance(double v, double lo, double hi) {
    if (v < lo) return lo - v;
    if (v > hi) return v - hi;
    return 0;
}

} // namespace

bool hasNotch(const ns::Screen& s) {
    return s.auxiliaryTopLeftArea && s.auxiliaryTopRightArea &&
           s.auxiliaryTopLeftArea->maxX() < s.auxiliaryTopRightArea->minX();
}

std::optional<ns::Screen> screen(const Rect& rect, const std::vector<ns::Screen>& screens,
                                 const std::optional<ns::Screen>& mainScreen) {
    if (screens.empty()) return std::nullopt;
    // Without a usable rectangle there is nothing to compare, so a notched screen is preferred,
    // then the main one, then the first listed.
    if (!isUsable(rect)) {
        for (const auto& s : screens)
            if (hasNotch(s)) return s;
        return mainScreen ? *mainScreen : screens.front();
    }
    const ns::Screen* best = nullptr;
    double bestArea = 0;
    for (const auto& s : screens) {
        const double area = overlapArea(s.frame, rect);
        // The strict comparison keeps the earlier screen when areas tie.
        if (!best || area > bestArea) {
            best = &s;
            bestArea = area;
        }
    }
    if (bestArea > 0) return *best;
    best = nullptr;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& s : screens) {
        const double dx = axisDistance(rect.midX(), s.frame.minX(), s.frame.maxX());
        const double dy = axisDistance(rect.midY(), s.frame.minY(), s.frame.maxY());
        // Squared distance ranks the screens just as well, so no root is taken.
        const double d = dx * dx + dy * dy;
        if (d < bestDistance) {
            best = &s;
            bestDistance = d;
        }
    }
    return *best;
}

Placement place(const ns::Screen& s, const Rect& anchor, int entryCount, int hungryAppCount) {
    const double wantedMidX =
        hasNotch(s) ? (s.auxiliaryTopLeftArea->maxX() + s.auxiliaryTopRightArea->minX()) / 2 : s.frame.midX();
    const double bottom = MenuBarTrayLayout::menuBarBottom(anchor, s.frame, s.visibleFrame);
    const double top = bottom - 5 - MenuBarTrayLayout::tabHeight;
    const Size natural = MenuBarTrayLayout::naturalPanelSize(entryCount, hungryAppCount);
    // Two hungry apps give 171, and three or more give 201. This minimum beats the room left on
    // the screen, but the natural height still caps it.
    const double minimumHeight = hungryAppCount > 0 ? std::min(hungryAppCount, 3) * 30 + 111 : 42;
    const double height = std::min(std::max(top - s.visibleFrame.minY() - 8, minimumHeight), natural.height);
    const double width = std::min(std::max(s.frame.width() - 16, 1.0), natural.width);
    // On a screen from 0 to 1440, a panel 400 wide wanted around 1300 would start at 1100 and is
    // pulled back to 1032. When the width doesn't fit, the left margin wins.
    const double x = std::min(std::max(wantedMidX - width / 2, s.frame.minX() + 8),
                              std::max(s.frame.minX() + 8, s.frame.maxX() - 8 - width));
    const Rect panel(x, top - height, width, height);

    const double lo = panel.minX() + MenuBarTrayLayout::tabEndClearance;
    const double hi = panel.maxX() - MenuBarTrayLayout::tabEndClearance;
    // std::clamp is undefined when its bounds cross, so a panel narrower than both clearances
    // centres its tab.
    const double tabCentre = lo > hi ? panel.midX() : std::clamp(wantedMidX, lo, hi);
    return {panel, tabCentre - panel.minX()};
}

bool needsScrolling(double panelHeight, int entryCount, int hungryAppCount) {
    // Half a point of tolerance: a grid of 200 without a banner fits in 199.5 but scrolls in
    // 199.4.
    return panelHeight - MenuBarTrayLayout::bannerHeight(hungryAppCount) + 0.5 <
           MenuBarTrayLayout::naturalGridHeight(entryCount);
}

Rect chevronRect(double tabMidX, double panelWidth, bool showsHint) {
    // Subtracting 22, half the width, centres the area on the tab once the side margin has shifted
    // it.
    return {tabMidX + MenuBarTrayLayout::sideMargin(panelWidth, showsHint) - 22, 4, 44, 18};
}

bool isInsideChevron(Point p, double contentHeight, double tabMidX, double panelWidth, bool showsHint) {
    // Flips y first: in content 100 high, a point at 90 becomes 10, within the chevron's 4 to 22.
    return chevronRect(tabMidX, panelWidth, showsHint).contains(Point{p.x, contentHeight - p.y});
}

} // namespace TrayPanelPlacement
