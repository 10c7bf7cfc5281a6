// Measuring the own status items and the screens' menu bars for everything that moves or places
// items.
#include "Sources/hiding/MenuBarManager.hpp"

#include "Platform/api/Screens.hpp"
#include "Sources/hiding/StatusItemGeometry.hpp"

std::vector<MenuBarScreenGeometry> MenuBarManager::menuBarScreenGeometries() const {
    std::vector<MenuBarScreenGeometry> result;
    for (const auto& screen : ns::screens())
        result.push_back({screen.frame, screen.auxiliaryTopLeftArea, screen.auxiliaryTopRightArea});
    return result;
}

bool MenuBarManager::hasNotchedDisplay() const {
    for (const auto& screen : menuBarScreenGeometries())
        if (screen.isNotched()) return true;
    return false;
}

std::optional<Rect> MenuBarManager::controlButtonScreenFrame() const {
    return statusItemButtonScreenFrame(controlItem_);
}

std::optional<Rect> MenuBarManager::controlGlyphScreenFrame() const {
    auto button = statusItemButtonScreenFrame(controlItem_);
    if (!button) return std::nullopt;
    return StatusItemGeometryPolicy::glyphRect(*button, ns::statusBarThickness());
}

std::optional<Rect> MenuBarManager::accessibilityRect(const Rect& appKitRect) const {
    auto screens = ns::screens();
    if (screens.empty()) return std::nullopt;
    return ScreenCoordinates::accessibilityRect(appKitRect, screens.front().frame);
}

std::optional<MenuBarMoveGeometry> MenuBarManager::currentMoveGeometry() const {
    auto controlFrame = statusItemButtonScreenFrame(controlItem_);
    if (!controlFrame) return std::nullopt;
    MenuBarMoveGeometry geometry;
    geometry.controlFrame = *controlFrame;
    geometry.screens = menuBarScreenGeometries();
    const double thickness = ns::statusBarThickness();
    const Rect glyph = StatusItemGeometryPolicy::glyphRect(*controlFrame, thickness);
    if (auto axGlyph = MenuBarItemMover::accessibilityFrame(glyph, geometry.screens)) {
        std::vector<Rect> frames;
        for (const auto& item : detectedItems.get())
            frames.push_back(item.snapshot.frame);
        geometry.visibleNeighborAccessibilityFrame =
            StatusItemGeometryPolicy::nearestVisibleNeighbor(*axGlyph, frames, 1);
    }
    geometry.glyphWidth = thickness;
    geometry.spacerFrame = statusItemButtonScreenFrame(spacerItem_);
    return geometry;
}
