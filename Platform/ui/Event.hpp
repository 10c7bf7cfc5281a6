#pragma once

#include <optional>

#include "Platform/api/Events.hpp"
#include "Platform/api/Geometry.hpp"

#include <cstdint>
#include <string>

// Input events as the application object receives them from the window server (NSEvent). Types and
// modifier flags keep AppKit's numbers, so masks built as 1 << type match the ones an event monitor
// expects (left and right mouse-up is 0x14).

namespace ui {

// One enumeration of event types for the whole platform: the toolkit receives what the window
// server posts, so it speaks of them by the same type and never converts by number.
using EventType = cg::EventType;

using EventMask = cg::EventMask;
constexpr EventMask maskFor(EventType t) {
    return cg::eventMaskBit(t);
}
using cg::maskContains;

namespace EventMasks {
inline constexpr EventMask leftMouseDown = maskFor(EventType::leftMouseDown);
inline constexpr EventMask leftMouseUp = maskFor(EventType::leftMouseUp);
inline constexpr EventMask rightMouseDown = maskFor(EventType::rightMouseDown);
inline constexpr EventMask rightMouseUp = maskFor(EventType::rightMouseUp);
inline constexpr EventMask mouseMoved = maskFor(EventType::mouseMoved);
inline constexpr EventMask leftMouseDragged = maskFor(EventType::leftMouseDragged);
inline constexpr EventMask rightMouseDragged = maskFor(EventType::rightMouseDragged);
inline constexpr EventMask keyDown = maskFor(EventType::keyDown);
inline constexpr EventMask keyUp = maskFor(EventType::keyUp);
inline constexpr EventMask flagsChanged = maskFor(EventType::flagsChanged);
inline constexpr EventMask scrollWheel = maskFor(EventType::scrollWheel);
inline constexpr EventMask otherMouseDown = maskFor(EventType::otherMouseDown);
inline constexpr EventMask otherMouseUp = maskFor(EventType::otherMouseUp);
inline constexpr EventMask anyMouseDown = leftMouseDown | rightMouseDown | otherMouseDown;
inline constexpr EventMask anyMouseUp = leftMouseUp | rightMouseUp | otherMouseUp;
inline constexpr EventMask any = ~EventMask{0};
} // namespace EventMasks

// The phase of a scroll in a trackpad gesture or its momentum (flags; see cg::ScrollPhase).
using EventPhase = cg::ScrollPhaseMask;
namespace Phase = cg::ScrollPhase;

using ModifierFlags = std::uint64_t;
namespace Modifier {
inline constexpr ModifierFlags none = 0;
inline constexpr ModifierFlags capsLock = 1 << 16;
inline constexpr ModifierFlags shift = 1 << 17;
inline constexpr ModifierFlags control = 1 << 18;
inline constexpr ModifierFlags option = 1 << 19;
inline constexpr ModifierFlags command = 1 << 20;
inline constexpr ModifierFlags numericPad = 1 << 21;
inline constexpr ModifierFlags help = 1 << 22;
inline constexpr ModifierFlags function = 1 << 23;
inline constexpr ModifierFlags deviceIndependentMask = 0xFFFF0000;
} // namespace Modifier

constexpr bool isMouseDown(EventType t) {
    return t == EventType::leftMouseDown || t == EventType::rightMouseDown || t == EventType::otherMouseDown;
}
constexpr bool isMouseUp(EventType t) {
    return t == EventType::leftMouseUp || t == EventType::rightMouseUp || t == EventType::otherMouseUp;
}
constexpr bool isMouseDragged(EventType t) {
    return t == EventType::leftMouseDragged || t == EventType::rightMouseDragged ||
           t == EventType::otherMouseDragged;
}
constexpr bool isMouse(EventType t) {
    return isMouseDown(t) || isMouseUp(t) || isMouseDragged(t) || t == EventType::mouseMoved ||
           t == EventType::scrollWheel;
}
constexpr bool isKey(EventType t) {
    return t == EventType::keyDown || t == EventType::keyUp || t == EventType::flagsChanged;
}

using StatusItemID = std::uint64_t; // the host's identifier of one of this application's status items
using WindowNumber = std::int64_t;  // the window server's number of a window; 0 means none

// Virtual key codes used by the toolkit itself.
namespace KeyCode {
inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t tab = 48;
inline constexpr std::uint16_t space = 49;
inline constexpr std::uint16_t deleteKey = 51;
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t keypadEnter = 76;
inline constexpr std::uint16_t leftArrow = 123;
inline constexpr std::uint16_t rightArrow = 124;
inline constexpr std::uint16_t downArrow = 125;
inline constexpr std::uint16_t upArrow = 126;
} // namespace KeyCode

struct InputEvent {
    EventType type = EventType::mouseMoved;
    // Screen location in AppKit coordinates (origin bottom-left of the primary screen, y up).
    Point location;
    ModifierFlags modifierFlags = Modifier::none;
    int clickCount = 0;
    int buttonNumber = 0; // 0 left, 1 right, 2 and up other buttons
    // Keyboard events.
    std::uint16_t keyCode = 0;
    std::string characters;
    std::string charactersIgnoringModifiers;
    bool isARepeat = false;
    // Scroll-wheel events: content deltas in points (y positive scrolls towards the top), whether
    // they come from a trackpad, the gesture's and the momentum's phases, and whether natural
    // scrolling turns the fingers' direction round.
    double scrollingDeltaX = 0;
    double scrollingDeltaY = 0;
    bool hasPreciseScrollingDeltas = false;
    EventPhase phase = Phase::none;
    EventPhase momentumPhase = Phase::none;
    bool isDirectionInvertedFromDevice = false;
    // Where the window server saw it, in global top-left coordinates (Core Graphics), when known.
    std::optional<Point> globalLocation;
    // System uptime in seconds when the event happened (set by the application when left 0).
    double timestamp = 0;

    // Where the window server routed it. An event for another application reaches this one only
    // through global monitors (and closes transient popovers and open menus on a mouse-down).
    bool toThisApplication = false;
    StatusItemID statusItem = 0;   // this application's status item under the pointer, 0 if none
    WindowNumber windowNumber = 0; // this application's window under the pointer (or the key window)

    static InputEvent mouse(EventType type, Point location, ModifierFlags flags = Modifier::none,
                            int clickCount = 1);
    static InputEvent key(EventType type, std::uint16_t keyCode, std::string characters,
                          ModifierFlags flags = Modifier::none);
};

inline InputEvent InputEvent::mouse(EventType type, Point location, ModifierFlags flags, int clicks) {
    InputEvent e;
    e.type = type;
    e.location = location;
    e.modifierFlags = flags;
    e.clickCount = (isMouseDown(type) || isMouseUp(type)) ? clicks : 0;
    switch (type) {
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
    case EventType::rightMouseDragged:
        e.buttonNumber = 1;
        break;
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
    case EventType::otherMouseDragged:
        e.buttonNumber = 2;
        break;
    default:
        e.buttonNumber = 0;
        break;
    }
    return e;
}

inline InputEvent InputEvent::key(EventType type, std::uint16_t code, std::string chars,
                                  ModifierFlags flags) {
    InputEvent e;
    e.type = type;
    e.keyCode = code;
    e.charactersIgnoringModifiers = chars;
    e.characters = std::move(chars);
    e.modifierFlags = flags;
    return e;
}

} // namespace ui
