#pragma once

#include <optional>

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
