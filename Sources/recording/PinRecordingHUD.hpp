#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/ui/Window.hpp"

#include <functional>
#include <memory>
#include <optional>

// The floating panel shown while a pin is being recorded. The manager tells it where the tray
// hangs so that the panel keeps out of its way.
class PinRecordingHUD {
  public:
    std::function<std::optional<Rect>()> trayOccupiedFrame;
    // The recording panel while one exists.
    std::shared_ptr<ui::Window> panel;
    bool isVisible() const { return panel && panel->isVisible(); }
};

namespace PinRecordingHUDLayout {

// Where the panel goes: top-right of the visible frame, below the tray when they would overlap.
Point origin(Size panelSize, const Rect& visibleFrame, const std::optional<Rect>& trayOccupiedFrame);

} // namespace PinRecordingHUDLayout
