#pragma once

#include "Platform/api/Geometry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The window server's list of windows, as Core Graphics reports it: one record per window, front
// to back. Bounds are in global display coordinates (origin at the top-left of the primary screen).

namespace cg {

using WindowID = std::uint32_t;
inline constexpr WindowID nullWindowID = 0;

using WindowListOption = std::uint32_t;
namespace WindowListOptions {
inline constexpr WindowListOption all = 0;
inline constexpr WindowListOption onScreenOnly = 1;
inline constexpr WindowListOption onScreenAboveWindow = 2;
inline constexpr WindowListOption onScreenBelowWindow = 4;
inline constexpr WindowListOption includingWindow = 8;
inline constexpr WindowListOption excludeDesktopElements = 16;
} // namespace WindowListOptions

// Window levels the system uses by name.
namespace WindowLevel {
inline constexpr std::int32_t normal = 0;
inline constexpr std::int32_t floating = 3;
inline constexpr std::int32_t modalPanel = 8;
inline constexpr std::int32_t mainMenu = 24;
inline constexpr std::int32_t status = 25;
inline constexpr std::int32_t popUpMenu = 101;
inline constexpr std::int32_t screenSaver = 1000;
inline constexpr std::int32_t desktop = -2147483623;
} // namespace WindowLevel

// One window (the keys kCGWindowNumber, kCGWindowOwnerPID, kCGWindowLayer, kCGWindowBounds, ...).
struct WindowInfo {
    WindowID number = nullWindowID;
    std::int32_t ownerPID = 0;
    std::string ownerName;
    std::int32_t layer = WindowLevel::normal;
    Rect bounds;
    std::string name;
    bool isOnScreen = true;
    double alpha = 1;
    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

// The windows that match the options (relative to `relativeToWindow` for the above/below/including
// options), front to back.
std::vector<WindowInfo> copyWindowInfo(WindowListOption options, WindowID relativeToWindow);

} // namespace cg
