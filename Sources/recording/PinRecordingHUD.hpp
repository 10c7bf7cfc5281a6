#pragma once

#include "Platform/api/Geometry.hpp"

#include <functional>
#include <optional>

// The floating panel shown while a pin is being recorded. The manager tells it where the tray
// hangs so that the panel keeps out of its way.
class PinRecordingHUD {
  public:
    std::function<std::optional<Rect>()> trayOccupiedFrame;
    bool isVisible() const { return false; }
};

namespace PinRecordingHUDLayout {

// Where the panel goes: top-right of the visible frame, below the tray when they would overlap.
Point origin(Size panelSize, const Rect& visibleFrame, const std::optional<Rect>& trayOccupiedFrame);

} // namespace PinRecordingHUDLayout
