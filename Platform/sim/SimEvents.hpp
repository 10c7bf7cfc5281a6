#pragma once

#include "Platform/api/Events.hpp"
#include "Platform/api/Observation.hpp"
#include "Platform/sim/Mac.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The simulated Mac's input: what happens to the events posted through cg:: (and to the user's own
// clicks and keys), the cursor, the mouse buttons, and the record of everything that was posted.
//
// What an event does:
//   - A left press with Command on a movable status item starts a move (on the clock or Control
//     Center it does nothing; the item's application never sees it). The release drops the item
//     where it was released, however many drag steps came between and however long it took: the
//     item takes its place among the others by the release x, its preferred position is stored
//     (owner's defaults; the by-host global domain too for Corvane's items) and the bar re-lays at
//     once. A release in the notch gap, outside the menu bar, or at the end of a pointer drag
//     across the notch is refused and the item stays. The fault knob Faults::ignoredMoves makes
//     the system ignore a move that would have been made.
//   - A plain press and release on an item follow its reaction (Mac::react); a press on an item
//     whose menu (or window) is open closes it; a press anywhere else closes every open menu.
//   - On OS 27 a left click on the clock (press and release both on it) opens or closes
//     Notification Center, but only when no visibility assertion held at the press; under one the
//     click does nothing at all. A press anywhere else but inside the panel, or Escape, closes it.
//   - A key press goes to a registered hot key first; else Escape (key 53) closes open menus; else
//     it goes to the frontmost application (or Corvane while one of its menus shows). Keys posted
//     to a process go to that process (Escape closes its open menu).
//   - The user's hand and the posted events keep apart states, as the window server does: the
//     user's presses and releases make the HID system state, posted ones the session state, and
//     cg::eventSourceButtonState answers for the state asked (the combined one: either). Every
//     posted event carries the poster's process id (field 41); the user's carry 0.
//   - A press that is never released keeps its button down (pressedMouseButtons); the next press
//     ends it without effect. A press of the user's hand that comes while a posted press is held
//     cuts that gesture: the posted press ends without effect (no drop, no click), its button goes
//     up in the session state, and the rest of the gesture (drag steps, its release) leaves the
//     user's press alone. A posted press while the user holds still ends the user's press.
//   - An event carrying a window number (fields 51, 92 or 91) reaches that window wherever the
//     pointer is. The same press or release delivered twice (session tap, then the process) acts once.
//   - Events that reach Corvane's own status items or windows (or keys meant for Corvane) go to
//     Corvane's input handler; events meant for other applications go to the global monitors,
//     the user's own as well as those any process posted (Corvane's included).
//     Both are called on the Mac's loop at the next turn, in posting order.
// Posting to a tap moves the cursor to the event's location (kept on the screens); posting to a
// process does not.

namespace sim {

// How an event was posted.
enum class EventRoute {
    hidTap,
    sessionTap,
    annotatedSessionTap,
    process,  // postEventToPid
    hardware, // the user's own input (userClick, userKey, ...)
};
const char* routeName(EventRoute route);

// What the system made of an event.
enum class EventEffect {
    none,               // delivered, or nothing there to act on
    duplicate,          // the same press or release again: nothing more happens
    suppressed,         // the user's input, dropped while synthetic events suppress local input
    itemPressed,        // a plain press or release reached another application's status item
    menuOpened,         // ... and its menu (or window) is open now
    menuClosed,         // an open menu (or item window) closed: Escape, a click elsewhere, a toggle
    moveStarted,        // a Command press on a movable status item
    moved,              // the item took its new place
    moveRefusedNotch,   // the drop landed in the notch gap or the drag crossed the notch
    moveRefusedOutside, // the drop left the menu bar
    moveIgnored,        // the system ignored the move (fault knob)
    hotKey,             // a registered hot key took the key press
};
const char* effectName(EventEffect effect);

// One line of the event log.
struct EventLogEntry {
    enum class Kind { event, cursorHidden, cursorShown, cursorWarped };
    Kind kind = Kind::event;
    rt::Duration at{};

    // Kind::event
    EventRoute route = EventRoute::hidTap;
    Pid postedToPid = 0; // the process of postEventToPid
    cg::Event event;
    // Where it went: the process, window and status item it reached (0: none).
    Pid targetPid = 0;
    WindowNumber targetWindow = 0;
    ItemID targetItem = 0;
    bool windowAddressed = false;
    EventEffect effect = EventEffect::none;
    std::string detail;          // e.g. the item's name and its old and new index
    bool cutPostedPress = false; // a press of the user's that ended a posted press still held

    // Cursor entries: the location (warp) and the hide count after the call.
    Point cursor;
    int hideCount = 0;

    cg::EventType type() const { return event.type(); }
    Point location() const { return event.location(); }
    cg::EventFlags flags() const { return event.flags(); }
    std::int64_t field(cg::EventField f) const { return event.integerValueField(f); }
};

// The log, oldest first (it keeps the most recent 20000 lines).
const std::vector<EventLogEntry>& eventLog(Mac& mac);
void clearEventLog(Mac& mac);
// One readable line per entry, for the shell and failing tests.
std::string describe(const EventLogEntry& entry);
std::string eventLogText(Mac& mac);

// The cursor and the buttons.
Point cursorLocation(Mac& mac);
// Where an event aimed at a place leaves the pointer: on the screens, at the edge nearest to it.
Point pointerStopsAt(Mac& mac, Point location);
void warpCursor(Mac& mac, Point location);
int cursorHideCount(Mac& mac);
bool cursorVisible(Mac& mac);
// The buttons down in the combined state: the user's hand or a press some process posted.
std::uint32_t pressedMouseButtons(Mac& mac);
// The user's hand alone (the HID system state), and the posted presses alone.
std::uint32_t userHeldMouseButtons(Mac& mac);
std::uint32_t postedHeldMouseButtons(Mac& mac);

// Faults of event creation, off by default.
struct EventFaults {
    // The next N event creations fail (-1: every one), after `eventCreationsBeforeFailure` more
    // have succeeded.
    int eventCreationFailures = 0;
    int eventCreationsBeforeFailure = 0;
    bool sourceCreationFails = false;
    // The system refuses Corvane's global event monitors (Accessibility revoked under it).
    bool globalMonitorsRefused = false;
};
EventFaults& eventFaults(Mac& mac);

// What Corvane's UI layer receives: the event and what it hit of Corvane's (0 when the event only
// came to Corvane because it is the active application, or was posted to its process).
struct OwnInput {
    cg::Event event;
    WindowNumber window = 0;
    ItemID item = 0; // one of Corvane's own status items
};
// One handler; a new one replaces the old; an empty function removes it.
void setOwnProcessInputHandler(Mac& mac, std::function<void(const OwnInput&)> handler);

// Global monitors: every event that reaches another application (or no application), whose type
// is in the mask.
ns::Observation addGlobalEventMonitor(Mac& mac, cg::EventMask mask,
                                      std::function<void(const cg::Event&)> handler);

// The user at the keyboard and the mouse (posted as hardware input at the HID level).
void postUserEvent(Mac& mac, const cg::Event& event);
void userMouse(Mac& mac, cg::EventType type, Point location, cg::EventFlags flags = cg::EventFlag::none);
void userClick(Mac& mac, Point location, cg::EventFlags flags = cg::EventFlag::none,
               cg::MouseButton button = cg::MouseButton::left);
void userKey(Mac& mac, cg::KeyCode key, cg::EventFlags flags = cg::EventFlag::none);
// Press at `from`, `steps` drag events along the line, release at `to`; each step a few ms apart on
// the Mac's clock.
void userDrag(Mac& mac, Point from, Point to, cg::EventFlags flags = cg::EventFlag::none, int steps = 8);
// One scroll at the pointer. `fingerDX` and `fingerDY` are how far the fingers (or the wheel) move,
// y positive upwards; the event's content deltas follow the scrolling setting: natural scrolling
// (the default) turns them round and sets the inverted-direction flag, classic keeps them.
// `precise` is a trackpad's continuous scroll, else a wheel's.
void userScroll(Mac& mac, double fingerDX, double fingerDY, cg::ScrollPhaseMask phase,
                cg::ScrollPhaseMask momentumPhase = cg::ScrollPhase::none, bool precise = true);
// The user's scrolling direction setting (System Settings: natural scrolling).
void setNaturalScrolling(Mac& mac, bool natural);
bool naturalScrolling(Mac& mac);

// The point at the middle of an item's frame (top-left coordinates), for clicks and drags.
std::optional<Point> itemCenter(const Mac& mac, ItemID item);

// The menu bar strip of the primary screen (top-left coordinates) and its notch gap, if any.
std::optional<Rect> menuBarBand(const Mac& mac);
std::optional<std::pair<double, double>> notchGap(const Mac& mac);

} // namespace sim
