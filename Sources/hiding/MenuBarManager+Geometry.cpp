// Measuring the screens' menu bars for everything that moves or places items (the own status items
// measure themselves: OwnStatusItems).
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

std::optional<Rect> MenuBarManager::accessibilityRect(const Rect& appKitRect) const {
    auto screens = ns::screens();
    if (screens.empty()) return std::nullopt;
    return ScreenCoordinates::accessibilityRect(appKitRect, screens.front().frame);
}
