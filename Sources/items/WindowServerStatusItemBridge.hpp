#pragma once

#include "Platform/api/Geometry.hpp"

#include <cstdint>
#include <optional>
#include <vector>

// A menu bar window of some process, as the window server lists it.
struct WindowServerMenuBarWindow {
    std::uint32_t identifier = 0; // the window number
    Rect frame;                   // global display coordinates (top-left origin), like Accessibility frames
    friend bool operator==(const WindowServerMenuBarWindow&, const WindowServerMenuBarWindow&) = default;
};

enum class WindowServerStatusItemEventResult {
    posted,
    unavailable, // an entry point, a precondition or the item's window is missing
    eventCreationFailed,
    cancelled,
    buttonHeld, // the user holds a mouse button: nothing was posted, and the pointer did not move
    cutByUser,  // the press went out and the user's hand came down before the gesture was done: the
                // rest was not posted, the pointer stayed under their hand; the result is unknown
};

// Reaching status items that cannot be clicked or dragged where they are (under or beside the
// notch, off the visible bar) through the window server: events addressed to the menu bar window
// that draws the item and to its process, delivered wherever the pointer is.
//
// The window server's entry points are private and looked up by name for every call; without them
// both operations answer `unavailable` and callers fall back to ordinary events. Blocking; called
// only from detached work. A press that went out is always followed by its release. Neither presses
// while the user holds a mouse button (`buttonHeld`): the press would take theirs over, and its
// release would end it; the caller waits for the release and tries again.
namespace WindowServerStatusItemBridge {

// Matching tolerances between an item's frame and its window.
inline constexpr double centerTolerance = 3;
inline constexpr double widthTolerance = 16;
inline constexpr double heightTolerance = 14;
// A window list longer than this is taken for garbage.
inline constexpr std::int32_t maximumWindowCount = 2048;
// Where the move's press lands: outside every screen, so that only the addressed window sees it.
inline constexpr Point offscreenPressPoint{20000, 20000};

// A window-addressed left click in the middle of the item.
WindowServerStatusItemEventResult postClick(std::int32_t processIdentifier,
                                            const Rect& itemAccessibilityFrame);

// A window-addressed Command move: the item's window is pressed with Command and released on the
// anchor item's window at `destinationAccessibilityPoint`, which must lie inside the anchor. Cancelled
// before the drop, it lets go where the menu bar refuses a drop, so the item stays where it was.
WindowServerStatusItemEventResult postCommandMove(std::int32_t processIdentifier,
                                                  const Rect& sourceAccessibilityFrame,
                                                  const Rect& anchorAccessibilityFrame,
                                                  Point destinationAccessibilityPoint);

// The one window among `windows` that draws an item of that frame; none, or several, give nothing.
std::optional<WindowServerMenuBarWindow>
matchingWindow(const Rect& itemFrame, const std::vector<WindowServerMenuBarWindow>& windows);

// The menu bar windows of every process, read now; empty when an entry point is missing or the
// window server's answers cannot be trusted.
std::vector<WindowServerMenuBarWindow> currentMenuBarWindows();

} // namespace WindowServerStatusItemBridge
