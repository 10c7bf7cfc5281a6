#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/api/Observation.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Displays as AppKit reports them. Frames are AppKit screen coordinates: origin at the bottom-left
// of the primary screen, y up. The primary screen (the one with the menu bar) comes first.

namespace ns {

struct Screen {
    std::uint32_t displayID = 0;
    std::string localizedName;
    Rect frame;
    // The frame without the menu bar (and the Dock, which the simulated Mac does not have).
    Rect visibleFrame;
    // On a display with a camera housing: the menu bar's parts left and right of it.
    std::optional<Rect> auxiliaryTopLeftArea;
    std::optional<Rect> auxiliaryTopRightArea;
    double backingScaleFactor = 2;
    friend bool operator==(const Screen&, const Screen&) = default;
};

// Every screen, primary first; empty with no display attached.
std::vector<Screen> screens();
// The screen that holds the key window, or the primary one; nothing with no display.
std::optional<Screen> mainScreen();

// The system status bar's thickness (the menu bar's height on the primary screen).
double statusBarThickness();

// NSApplicationDidChangeScreenParametersNotification: called on the main loop after a display is
// added, removed or changes its frame.
Observation addScreenParametersObserver(std::function<void()> observer);

} // namespace ns
