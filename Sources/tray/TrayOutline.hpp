#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/ui/view/Path.hpp"

// The tray's outline: a body with rounded corners under a small tab that rises 11 pt from its top
// edge, flared into the body by concave shoulders. Coordinates run from the rectangle's top-left, y
// down. Insetting moves every edge inwards and the radii with it, so an inset outline runs parallel.
struct TrayOutline {
    double tabMidX = 0; // the tab's centre from the rectangle's left edge
    double insetAmount = 0;

    ui::view::Path path(const Rect& rect) const;
    TrayOutline inset(double amount) const { return {tabMidX, insetAmount + amount}; }
    friend bool operator==(const TrayOutline&, const TrayOutline&) = default;
};

// The outline together with a copy 1 pt lower: filled even-odd (and clipped to the outline) it is
// a 1 pt band under every upward-facing edge and nothing along the sides.
struct TopInnerHighlight {
    TrayOutline outline;

    ui::view::Path path(const Rect& rect) const;
};
