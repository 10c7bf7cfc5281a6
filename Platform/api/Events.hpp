#pragma once

#include "Platform/api/Geometry.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// Synthetic input: mouse and keyboard events made, addressed and posted the way Core Graphics does
// it, plus the cursor (where it is, hiding it during a drag, warping it) and which buttons are down.
// Locations are global display coordinates: origin at the top-left of the primary screen, y down,
// the same space as Accessibility frames.

namespace cg {

// Event types keep the numbers the window server gives them, so event masks built from them
// (1 << type) are the ones an event monitor expects.
enum class EventType : std::uint32_t {
    null = 0,
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    scrollWheel = 22,
    otherMouseDown = 25,
    otherMouseUp = 26,
    otherMouseDragged = 27,
};

using EventMask = std::uint64_t;
constexpr EventMask eventMaskBit(EventType type) {
    return EventMask{1} << static_cast<std::uint32_t>(type);
}
constexpr bool maskContains(EventMask mask, EventType type) {
    return (mask & eventMaskBit(type)) != 0;
}

constexpr bool isMouseEvent(EventType type) {
    switch (type) {
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
    case EventType::mouseMoved:
    case EventType::leftMouseDragged:
    case EventType::rightMouseDragged:
    case EventType::scrollWheel:
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
    case EventType::otherMouseDragged:
        return true;
    default:
        return false;
    }
}
constexpr bool isKeyEvent(EventType type) {
    return type == EventType::keyDown || type == EventType::keyUp || type == EventType::flagsChanged;
}

// Modifier flags of an event.
using EventFlags = std::uint64_t;
namespace EventFlag {
inline constexpr EventFlags none = 0;
inline constexpr EventFlags alphaShift = 0x00010000;
inline constexpr EventFlags shift = 0x00020000;
inline constexpr EventFlags control = 0x00040000;
inline constexpr EventFlags alternate = 0x00080000; // Option
inline constexpr EventFlags command = 0x00100000;
inline constexpr EventFlags numericPad = 0x00200000;
inline constexpr EventFlags help = 0x00400000;
inline constexpr EventFlags secondaryFn = 0x00800000;
} // namespace EventFlag

enum class MouseButton : std::uint32_t { left = 0, right = 1, center = 2 };

// Integer fields by their window-server numbers. Any other number may be set and read too
// (static_cast<EventField>(n)); unset fields read as 0.
enum class EventField : std::uint32_t {
    mouseEventNumber = 0,
    mouseEventClickState = 1,
    mouseEventButtonNumber = 3,
    keyboardEventAutorepeat = 8,
    keyboardEventKeycode = 9,
    eventTargetUnixProcessID = 40,
    eventSourceUnixProcessID = 41,
    // The window an event is addressed to; set together with 91 and 92 on window-addressed events.
    eventWindowNumber = 51,
    mouseEventWindowUnderMousePointer = 91,
    mouseEventWindowUnderMousePointerThatCanHandleThisEvent = 92,
};

// Virtual key codes of the ANSI keyboard that the system uses by name.
using KeyCode = std::uint16_t;
namespace Key {
inline constexpr KeyCode returnKey = 36;
inline constexpr KeyCode tab = 48;
inline constexpr KeyCode space = 49;
inline constexpr KeyCode deleteKey = 51;
inline constexpr KeyCode escape = 53;
} // namespace Key

// Which state table an event source reads and feeds.
enum class EventSourceStateID : std::int32_t {
    privateState = -1,
    combinedSessionState = 0,
    hidSystemState = 1
};

// What local hardware input stays allowed while synthetic events suppress it.
using EventFilterMask = std::uint32_t;
namespace EventFilter {
inline constexpr EventFilterMask permitLocalMouseEvents = 0x1;
inline constexpr EventFilterMask permitLocalKeyboardEvents = 0x2;
inline constexpr EventFilterMask permitSystemDefinedEvents = 0x4;
inline constexpr EventFilterMask permitAllEvents = 0x7;
} // namespace EventFilter

enum class EventSuppressionState : std::uint32_t { suppressionInterval = 0, remoteMouseDrag = 1 };

class EventSource {
  public:
    explicit EventSource(EventSourceStateID state) : state_(state) {}

    EventSourceStateID stateID() const { return state_; }

    void setLocalEventsFilterDuringSuppressionState(EventFilterMask filter, EventSuppressionState state) {
        (state == EventSuppressionState::remoteMouseDrag ? remoteMouseDragFilter_
                                                         : suppressionIntervalFilter_) =
            filter & EventFilter::permitAllEvents;
    }
    EventFilterMask localEventsFilterDuringSuppressionState(EventSuppressionState state) const {
        return state == EventSuppressionState::remoteMouseDrag ? remoteMouseDragFilter_
                                                               : suppressionIntervalFilter_;
    }
    // Negative or non-finite intervals read as 0.
    void setLocalEventsSuppressionInterval(double seconds) {
        suppressionInterval_ = (seconds > 0 && seconds < 1e9) ? seconds : 0;
    }
    double localEventsSuppressionInterval() const { return suppressionInterval_; }

  private:
    EventSourceStateID state_;
    EventFilterMask suppressionIntervalFilter_ = EventFilter::permitAllEvents;
    EventFilterMask remoteMouseDragFilter_ = EventFilter::permitAllEvents;
    double suppressionInterval_ = 0.25;
};

// A new source over the given state table; nothing when the system cannot make one.
std::shared_ptr<EventSource> createEventSource(EventSourceStateID state);

// Where a scroll stands in a gesture on the trackpad, or in the momentum that follows it. A set of
// flags: none is a plain wheel notch (or the gesture's phase while momentum runs).
using ScrollPhaseMask = std::uint32_t;
namespace ScrollPhase {
inline constexpr ScrollPhaseMask none = 0;
inline constexpr ScrollPhaseMask began = 1 << 0;
inline constexpr ScrollPhaseMask stationary = 1 << 1;
inline constexpr ScrollPhaseMask changed = 1 << 2;
inline constexpr ScrollPhaseMask ended = 1 << 3;
inline constexpr ScrollPhaseMask cancelled = 1 << 4;
inline constexpr ScrollPhaseMask mayBegin = 1 << 5;
} // namespace ScrollPhase

// What a scroll-wheel event carries besides its place: the content deltas in points (y positive
// scrolls towards the top), whether they are a trackpad's precise ones, the phases, and whether
// the user's setting turns the device's direction round (natural scrolling).
struct ScrollWheel {
    double deltaX = 0;
    double deltaY = 0;
    bool isContinuous = false;
    ScrollPhaseMask phase = ScrollPhase::none;
    ScrollPhaseMask momentumPhase = ScrollPhase::none;
    bool isDirectionInverted = false;
    friend bool operator==(const ScrollWheel&, const ScrollWheel&) = default;
};

class Event {
  public:
    Event() = default;
    Event(EventType type, Point location) : type_(type), location_(location) {}

    EventType type() const { return type_; }
    void setType(EventType type) { type_ = type; }
    Point location() const { return location_; }
    void setLocation(Point location) { location_ = location; }
    EventFlags flags() const { return flags_; }
    void setFlags(EventFlags flags) { flags_ = flags; }

    std::int64_t integerValueField(EventField field) const {
        auto it = fields_.find(static_cast<std::uint32_t>(field));
        return it == fields_.end() ? 0 : it->second;
    }
    void setIntegerValueField(EventField field, std::int64_t value) {
        fields_[static_cast<std::uint32_t>(field)] = value;
    }
    // The fields that were set, by number (for logs and tests).
    const std::map<std::uint32_t, std::int64_t>& fields() const { return fields_; }

    // The scroll of a scroll-wheel event (all zero for other events).
    const ScrollWheel& scrollWheel() const { return scroll_; }
    void setScrollWheel(const ScrollWheel& scroll) { scroll_ = scroll; }

    // The key code of a keyboard event (field 9).
    KeyCode keyCode() const {
        return static_cast<KeyCode>(integerValueField(EventField::keyboardEventKeycode));
    }
    // The text a keyboard event types (UTF-8), whatever key and layout made it; empty when the
    // event was made from a key code alone and the keyboard layout says what it types.
    const std::string& keyboardUnicodeString() const { return unicodeString_; }
    void setKeyboardUnicodeString(std::string text) { unicodeString_ = std::move(text); }

    // The source it was made from (a copy of its settings at that moment); none for an event made
    // without a source.
    const std::optional<EventSource>& source() const { return source_; }
    void setSource(std::optional<EventSource> source) { source_ = std::move(source); }
    // System uptime in nanoseconds when the event was made.
    std::uint64_t timestamp() const { return timestamp_; }
    void setTimestamp(std::uint64_t nanoseconds) { timestamp_ = nanoseconds; }

  private:
    EventType type_ = EventType::null;
    Point location_;
    EventFlags flags_ = EventFlag::none;
    std::map<std::uint32_t, std::int64_t> fields_;
    ScrollWheel scroll_;
    std::string unicodeString_;
    std::optional<EventSource> source_;
    std::uint64_t timestamp_ = 0;
};

// Event creation answers nothing when the event cannot be made. `source` may be null.
// An empty event carries the current cursor location (the usual way to read where the pointer is).
std::optional<Event> createEvent(const EventSource* source);
// Mouse events: mouse moved, left/right/other down, up and dragged. The button is kept in field 3
// and the click state (field 1) starts at 1 for downs and ups.
std::optional<Event> createMouseEvent(const EventSource* source, EventType type, Point location,
                                      MouseButton button);
std::optional<Event> createKeyboardEvent(const EventSource* source, KeyCode key, bool keyDown);

enum class EventTapLocation : std::uint32_t { hid = 0, session = 1, annotatedSession = 2 };

// Posting is synchronous: when the call returns, the system has done what the event does to the menu
// bar, menus and the cursor. Applications receive it on their next run-loop turn, as on a Mac.
void postEvent(EventTapLocation tap, const Event& event);
void postEventToPid(std::int32_t processIdentifier, const Event& event);

// The cursor.
using DirectDisplayID = std::uint32_t;
DirectDisplayID mainDisplayID();
enum class CursorResult : std::int32_t { success = 0, failure = 1000, illegalArgument = 1001 };
// Hiding is counted: each hide needs its own show before the cursor appears again.
CursorResult displayHideCursor(DirectDisplayID display);
CursorResult displayShowCursor(DirectDisplayID display);
bool cursorIsVisible();
// Moves the cursor without posting an event.
CursorResult warpMouseCursorPosition(Point location);
// Where the pointer is (global display coordinates).
Point cursorLocation();

// Mouse buttons held down in the combined session state (the user's hand or a posted press): bit 0
// the left button, bit 1 the right, bit 2 the middle one.
std::uint32_t pressedMouseButtons();
// Whether a button is down in one state table: hidSystemState is the user's hand on the hardware,
// combinedSessionState adds the presses processes posted; a private table asked by its ID holds nothing.
bool eventSourceButtonState(EventSourceStateID state, MouseButton button);
// How many events of a type a state table has seen: two readings differ when one came between them.
std::uint32_t eventSourceCounterForEventType(EventSourceStateID state, EventType type);

} // namespace cg
