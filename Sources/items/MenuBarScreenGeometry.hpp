#pragma once

#include <optional>
#include <vector>

#include "Platform/api/Geometry.hpp"

// A screen's frame and the parts of its menu bar left and right of the camera housing, in AppKit
// screen coordinates (origin bottom-left of the primary screen, y up). A plain value: measured on
// the main thread and handed to the background work that moves, presses or places items.
struct MenuBarScreenGeometry {
    Rect frame;
    std::optional<Rect> leftMenuBarArea;  // nil on a screen without a camera housing
    std::optional<Rect> rightMenuBarArea; // where status items stand on a notched screen

    // Both areas present and a gap between them: the notch.
    bool isNotched() const {
        return leftMenuBarArea && rightMenuBarArea && leftMenuBarArea->maxX() < rightMenuBarArea->minX();
    }

    friend bool operator==(const MenuBarScreenGeometry&, const MenuBarScreenGeometry&) = default;
};

// Strips of a screen's menu bar, in AppKit screen coordinates.
namespace MenuBarBands {

// The first screen whose frame meets the rectangle (the one a status item stands on), if any.
std::optional<MenuBarScreenGeometry> screenOf(const std::vector<MenuBarScreenGeometry>& screens,
                                              const Rect& rect);

// The x range in which status items may stand on the screen: from the right of the notch (or the
// screen's left edge) to the screen's right edge.
double laneMinX(const MenuBarScreenGeometry& screen);

// The top strip of the screen, at most 44 points high.
Rect topStrip(const MenuBarScreenGeometry& screen);

// The strip of menu bar: the span of both areas when the screen reports them, else the top strip.
Rect menuBarBand(const MenuBarScreenGeometry& screen);

// Where status items can be fully seen: right of the notch on a notched screen, else the top strip.
Rect statusLane(const MenuBarScreenGeometry& screen);

} // namespace MenuBarBands

// Rectangle conversions between the two screen spaces. The x axis is shared; y is flipped around
// the primary (first) screen's top edge.
namespace ScreenCoordinates {
// AppKit -> Accessibility with the given primary frame.
Rect accessibilityRect(const Rect& appKitRect, const Rect& primaryScreenFrame);
// Accessibility -> AppKit (the flip is its own inverse).
Rect appKitRect(const Rect& accessibilityRect, const Rect& primaryScreenFrame);
} // namespace ScreenCoordinates
