/*
 * Turns user gestures and cg:: calls into events for the simulated Mac, and keeps its cursor, hide
 * count, fault knobs and event log. All of that lives in one EventState per Mac. The sim::
 * functions take the Mac as an argument, while the cg:: functions use the current Mac and return a
 * neutral or failure value when there is none. User gestures are built by hardwareEvent and cg
 * events by made, and both reach EventState::post, which gets the event and its route. The
 * creating and cursor-changing functions hold the state's mutex while they work, and no function
 * here holds it when it calls post.
 */
#include "Platform/sim/SimEvents.hpp"

#include "Platform/sim/HotKeyRegistry.hpp"
#include "Platform/sim/SimEventsState.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

namespace sim {

// The words go into the event log text through describe. The switch has no default label, so
// compilers that check enum switches can point out a route added without a word; the "?" after it
// covers values outside the enum.
const char* routeName(EventRoute route) {
    switch (route) {
    case EventRoute::hidTap:
        return "hid";
    case EventRoute::sessionTap:
        return "session";
    case EventRoute::annotatedSessionTap:
        return "annotated";
    case EventRoute::process:
        return "pid";
    case EventRoute::hardware:
        return "user";
    }
    return "?";
}

const char* effectName(EventEffect effect) {
    switch (effect) {
    case EventEffect::none:
        return "none";
    case EventEffect::duplicate:
        return "duplicate";
    case EventEffect::suppressed:
        return "suppressed";
    case EventEffect::itemPressed:
        return "itemPressed";
    case EventEffect::menuOpened:
        return "menuOpened";
    case EventEffect::menuClosed:
        return "menuClosed";
    case EventEffect::moveStarted:
        return "moveStarted";
    case EventEffect::moved:
        return "moved";
    case EventEffect::moveRefusedNotch:
        return "moveRefusedNotch";
    case EventEffect::moveRefusedOutside:
        return "moveRefusedOutside";
    case EventEffect::moveIgnored:
        return "moveIgnored";
    case EventEffect::hotKey:
        return "hotKey";
    }
    return "?";
}

namespace {

// A type without a case here is still printed, as plain "event", so describe always has a word to
// write.
const char* typeName(cg::EventType type) {
    using T = cg::EventType;
    switch (type) {
    case T::null:
        return "null";
    case T::leftMouseDown:
        return "leftMouseDown";
    case T::leftMouseUp:
        return "leftMouseUp";
    case T::rightMouseDown:
        return "rightMouseDown";
    case T::rightMouseUp:
        return "rightMouseUp";
    case T::mouseMoved:
        return "mouseMoved";
    case T::leftMouseDragged:
        return "leftMouseDragged";
    case T::rightMouseDragged:
        return "rightMouseDragged";
    case T::keyDown:
        return "keyDown";
    case T::keyUp:
        return "keyUp";
    case T::flagsChanged:
        return "flagsChanged";
    case T::scrollWheel:
        return "scrollWheel";
    case T::otherMouseDown:
        return "otherMouseDown";
    case T::otherMouseUp:
        return "otherMouseUp";
    case T::otherMouseDragged:
        return "otherMouseDragged";
    }
    return "event";
}

// Joins the set modifiers with "+" in the fixed order below, whatever order the caller combined
// them in: command with control gives "ctrl+cmd". Other flag bits are left out, and no known bit
// gives an empty string, which describe uses to skip the field.
std::string flagsText(cg::EventFlags flags) {
    std::string out;
    auto add = [&](cg::EventFlags bit, const char* name) {
        if (flags & bit) out += (out.empty() ? "" : "+") + std::string(name);
    };
    add(cg::EventFlag::control, "ctrl");
    add(cg::EventFlag::alternate, "opt");
    add(cg::EventFlag::shift, "shift");
    add(cg::EventFlag::command, "cmd");
    add(cg::EventFlag::secondaryFn, "fn");
    return out;
}

std::string number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

} // namespace

// Builds the line from left to right and leaves out what does not apply. A Command press posted to
// the session tap at 12.5 s could read "12.500 session leftMouseDown (100, 12) cmd window 7 -> pid
// 300 [moveStarted]". There is no newline at the end; eventLogText adds it.
std::string describe(const EventLogEntry& entry) {
    std::ostringstream out;
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", rt::toSeconds(entry.at));
    out << at << " ";
    switch (entry.kind) {
    case EventLogEntry::Kind::cursorHidden:
        out << "cursor hidden (count " << entry.hideCount << ")";
        break;
    case EventLogEntry::Kind::cursorShown:
        out << "cursor shown (count " << entry.hideCount << ")";
        break;
    case EventLogEntry::Kind::cursorWarped:
        out << "cursor warped to (" << number(entry.cursor.x) << ", " << number(entry.cursor.y) << ")";
        break;
    case EventLogEntry::Kind::event: {
        out << routeName(entry.route);
        if (entry.route == EventRoute::process) out << ":" << entry.postedToPid;
        out << " " << typeName(entry.type());
        if (cg::isMouseEvent(entry.type()))
            out << " (" << number(entry.location().x) << ", " << number(entry.location().y) << ")";
        if (cg::isKeyEvent(entry.type())) out << " key " << entry.event.keyCode();
        if (std::string f = flagsText(entry.flags()); !f.empty()) out << " " << f;
        // The window is printed only when the event was addressed to one, so an entry can have a
        // targetWindow that this line does not show.
        if (entry.windowAddressed) out << " window " << entry.targetWindow;
        if (entry.targetPid) out << " -> pid " << entry.targetPid;
        if (entry.effect != EventEffect::none) out << " [" << effectName(entry.effect) << "]";
        if (!entry.detail.empty()) out << " " << entry.detail;
        break;
    }
    }
    return out.str();
}

// ---- State --------------------------------------------------------------------------------------

std::shared_ptr<EventState> eventState(Mac& mac) {
    return mac.service<EventState>().shared_from_this();
}

// The cursor starts at the middle of the primary screen, converted to the top-left coordinates
// that events use. Without a primary frame it keeps its default position.
EventState::EventState(Mac& owner) : mac(owner) {
    if (auto frame = owner.primaryFrame()) {
        Rect r = owner.toAccessibility(*frame);
        cursor = {r.midX(), r.midY()};
    }
}

// Adds the entry and returns its sequence number, which stays the same when older entries are
// dropped. With 20000 entries and firstSequence 0, the oldest 5000 go, firstSequence becomes 5000,
// the new entry lands at index 15000 and the result is 20000. Dropping a quarter at once means the
// costly shift of the vector happens once in 5000 appends rather than on each one.
std::size_t EventState::append(EventLogEntry entry) {
    constexpr std::size_t cap = 20000;
    if (log.size() >= cap) {
        const std::size_t drop = cap / 4;
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(drop));
        // Must grow by exactly the number of entries erased, or entry() would return the wrong
        // line for every number handed out before.
        firstSequence += drop;
    }
    log.push_back(std::move(entry));
    return firstSequence + log.size() - 1;
}

// Looks up a number returned by append; null means the entry was dropped or cleared, or the number
// was never given out. The pointer goes into the log vector, so use it before the next append or
// clear.
EventLogEntry* EventState::entry(std::size_t sequence) {
    // The first test has to come first: the numbers are unsigned, and subtracting a larger
    // firstSequence would wrap round to a huge value.
    if (sequence < firstSequence || sequence - firstSequence >= log.size()) return nullptr;
    return &log[sequence - firstSequence];
}

// Records the cursor and hide count as they are now, so callers change the state first and log
// afterwards. Both values are stored for every kind, though describe prints only the one that
// fits.
void EventState::logCursor(EventLogEntry::Kind kind) {
    EventLogEntry e;
    e.kind = kind;
    e.at = mac.uptime();
    e.cursor = cursor;
    e.hideCount = hideCount;
    append(std::move(e));
}

// Decides whether the next event creation succeeds and counts the fault knobs down. With
// eventCreationsBeforeFailure 2 and eventCreationFailures 1, four calls give true, true, false,
// true. While no failures are set, the other counter is left untouched. Callers hold the mutex, as
// both counters may change.
bool EventState::consumeCreation() {
    if (faults.eventCreationFailures == 0) return true;
    if (faults.eventCreationsBeforeFailure > 0) {
        --faults.eventCreationsBeforeFailure;
        return true;
    }
    // A negative count is not lowered, so it makes every creation fail until the knob is reset.
    if (faults.eventCreationFailures > 0) --faults.eventCreationFailures;
    return false;
}

// Returns the point itself when a screen contains it, otherwise the nearest last point of any
// screen. With a single screen from (0, 0) to (1440, 900), the point (2000, 500) becomes (1439,
// 500). Without screens there is nothing to clamp to and the point comes back unchanged.
Point EventState::clampToScreens(Point p) const {
    const auto screens = mac.screens();
    if (screens.empty()) return p;
    double best = std::numeric_limits<double>::infinity();
    Point bestPoint = p;
    for (const ns::Screen& s : screens) {
        Rect r = mac.toAccessibility(s.frame);
        if (r.contains(p)) return p;
        // The last point of a screen is one point in from its far edges.
        Point q{std::clamp(p.x, r.minX(), std::max(r.minX(), r.maxX() - 1)),
                std::clamp(p.y, r.minY(), std::max(r.minY(), r.maxY() - 1))};
        double d = std::hypot(q.x - p.x, q.y - p.y);
        // The strict comparison lets the earlier screen in the list win when two are equally near.
        if (d < best) {
            best = d;
            bestPoint = q;
        }
    }
    return bestPoint;
}

// ---- Public sim:: functions ----------------------------------------------------------------------

const std::vector<EventLogEntry>& eventLog(Mac& mac) {
    return eventState(mac)->log;
}

// Moves firstSequence past the cleared entries, so an old sequence number finds nothing instead of
// a newer entry that took its place.
void clearEventLog(Mac& mac) {
    auto st = eventState(mac);
    std::lock_guard lock(st->mutex);
    st->firstSequence += st->log.size();
    st->log.clear();
}

std::string eventLogText(Mac& mac) {
    auto st = eventState(mac);
    std::lock_guard lock(st->mutex);
    std::string out;
    for (const EventLogEntry& e : st->log)
        out += describe(e) + "\n";
    return out;
}

Point cursorLocation(Mac& mac) {
    return eventState(mac)->cursor;
}

// Only answers the question; the cursor does not move and nothing is logged.
Point pointerStopsAt(Mac& mac, Point location) {
    return eventState(mac)->clampToScreens(location);
}

// Stores the clamped point before logging, so the log shows where the cursor ended up and not
// where it was asked to go. No event is posted.
void warpCursor(Mac& mac, Point location) {
    auto st = eventState(mac);
    std::lock_guard lock(st->mutex);
    st->cursor = st->clampToScreens(location);
    st->logCursor(EventLogEntry::Kind::cursorWarped);
}

int cursorHideCount(Mac& mac) {
    return eventState(mac)->hideCount;
}
bool cursorVisible(Mac& mac) {
    return eventState(mac)->hideCount == 0;
}
std::uint32_t pressedMouseButtons(Mac& mac) {
    return eventState(mac)->buttons();
}
std::uint32_t userHeldMouseButtons(Mac& mac) {
    return eventState(mac)->hardwareButtons;
}
std::uint32_t postedHeldMouseButtons(Mac& mac) {
    return eventState(mac)->postedButtons;
}
// A live reference: a knob set through it counts from the next creation on.
EventFaults& eventFaults(Mac& mac) {
    return eventState(mac)->faults;
}

void setOwnProcessInputHandler(Mac& mac, std::function<void(const OwnInput&)> handler) {
    auto st = eventState(mac);
    std::lock_guard lock(st->mutex);
    // An empty function still gives a non-null pointer here, so code that calls the handler has to
    // test the function inside as well. Whoever holds a copy of the old pointer keeps the old
    // handler alive after it is replaced.
    st->ownHandler = std::make_shared<std::function<void(const OwnInput&)>>(std::move(handler));
}

// Each monitor gets its own id, and removal goes by that id because positions in the vector shift
// as other monitors leave.
ns::Observation addGlobalEventMonitor(Mac& mac, cg::EventMask mask,
                                      std::function<void(const cg::Event&)> handler) {
    auto st = eventState(mac);
    std::lock_guard lock(st->mutex);
    const std::uint64_t id = ++st->monitorSequence;
    st->monitors.push_back(
        {id, mask, std::make_shared<std::function<void(const cg::Event&)>>(std::move(handler))});
    // The observation holds the state weakly, so it neither keeps the state alive nor fails when
    // it outlives it; the removal then does nothing.
    std::weak_ptr<EventState> weak = st;
    return ns::Observation([weak, id] {
        if (auto s = weak.lock()) {
            std::lock_guard lock(s->mutex);
            std::erase_if(s->monitors, [id](const EventState::Monitor& m) { return m.id == id; });
        }
    });
}

namespace {

// Builds the user's input directly, without made, so the creation faults do not touch it and use
// up no count here. Presses, releases and drags carry click state 1, so two userClick calls in a
// row are sent as two single clicks.
cg::Event hardwareEvent(Mac& mac, cg::EventType type, Point location, cg::EventFlags flags,
                        cg::MouseButton button = cg::MouseButton::left) {
    cg::Event e(type, location);
    e.setFlags(flags);
    e.setTimestamp(static_cast<std::uint64_t>(mac.uptime().count()));
    if (cg::isMouseEvent(type)) {
        e.setIntegerValueField(cg::EventField::mouseEventButtonNumber, static_cast<std::int64_t>(button));
        if (type != cg::EventType::mouseMoved && type != cg::EventType::scrollWheel)
            e.setIntegerValueField(cg::EventField::mouseEventClickState, 1);
    }
    return e;
}

} // namespace

void postUserEvent(Mac& mac, const cg::Event& event) {
    eventState(mac)->post(EventRoute::hardware, event, 0);
}

// The button follows from the type, so the two cannot disagree; moves and other types carry the
// left button.
void userMouse(Mac& mac, cg::EventType type, Point location, cg::EventFlags flags) {
    cg::MouseButton button = cg::MouseButton::left;
    if (type == cg::EventType::rightMouseDown || type == cg::EventType::rightMouseUp ||
        type == cg::EventType::rightMouseDragged)
        button = cg::MouseButton::right;
    else if (type == cg::EventType::otherMouseDown || type == cg::EventType::otherMouseUp ||
             type == cg::EventType::otherMouseDragged)
        button = cg::MouseButton::center;
    eventState(mac)->post(EventRoute::hardware, hardwareEvent(mac, type, location, flags, button), 0);
}

// Any button other than left and right uses the otherMouse types, with its own number kept in the
// event. Press and release share one location and the same flags.
void userClick(Mac& mac, Point location, cg::EventFlags flags, cg::MouseButton button) {
    using T = cg::EventType;
    T down = button == cg::MouseButton::left    ? T::leftMouseDown
             : button == cg::MouseButton::right ? T::rightMouseDown
                                                : T::otherMouseDown;
    T up = button == cg::MouseButton::left    ? T::leftMouseUp
           : button == cg::MouseButton::right ? T::rightMouseUp
                                              : T::otherMouseUp;
    auto st = eventState(mac);
    st->post(EventRoute::hardware, hardwareEvent(mac, down, location, flags, button), 0);
    st->post(EventRoute::hardware, hardwareEvent(mac, up, location, flags, button), 0);
}

void userKey(Mac& mac, cg::KeyCode key, cg::EventFlags flags) {
    auto st = eventState(mac);
    for (cg::EventType type : {cg::EventType::keyDown, cg::EventType::keyUp}) {
        // The cursor is read again for each of the two events, so the key up carries the location
        // that holds after the key down was handled.
        cg::Event e = hardwareEvent(mac, type, st->cursor, flags);
        e.setIntegerValueField(cg::EventField::keyboardEventKeycode, key);
        st->post(EventRoute::hardware, e, 0);
    }
}

void userDrag(Mac& mac, Point from, Point to, cg::EventFlags flags, int steps) {
    auto st = eventState(mac);
    // At least one drag step is sent, which also keeps the division below away from zero.
    steps = std::max(steps, 1);
    st->post(EventRoute::hardware, hardwareEvent(mac, cg::EventType::leftMouseDown, from, flags), 0);
    for (int i = 1; i <= steps; ++i) {
        // Computed in doubles from the start point each time, so rounding does not build up. From
        // x 0 to 80 in 8 steps the drags are at 10, 20 and so on to 80; the last one is already at
        // the release point. With the press and release that makes ten events.
        Point p{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps};
        st->post(EventRoute::hardware, hardwareEvent(mac, cg::EventType::leftMouseDragged, p, flags), 0);
    }
    st->post(EventRoute::hardware, hardwareEvent(mac, cg::EventType::leftMouseUp, to, flags), 0);
}

void userScroll(Mac& mac, double fingerDX, double fingerDY, cg::ScrollPhaseMask phase,
                cg::ScrollPhaseMask momentumPhase, bool precise) {
    auto st = eventState(mac);
    // Read once per scroll, so both deltas and the flag in the event agree, and a later change of
    // the setting leaves this event as it is. With natural scrolling a fingerDY of 10 is sent as
    // -10; classic sends 10.
    const bool natural = st->naturalScrolling;
    cg::Event e = hardwareEvent(mac, cg::EventType::scrollWheel, st->cursor, cg::EventFlag::none);
    e.setScrollWheel({natural ? -fingerDX : fingerDX, natural ? -fingerDY : fingerDY, precise, phase,
                      momentumPhase, natural});
    st->post(EventRoute::hardware, e, 0);
}

void setNaturalScrolling(Mac& mac, bool natural) {
    eventState(mac)->naturalScrolling = natural;
}

bool naturalScrolling(Mac& mac) {
    return eventState(mac)->naturalScrolling;
}

std::optional<Point> itemCenter(const Mac& mac, ItemID item) {
    auto frame = mac.itemAccessibilityFrame(item);
    if (!frame) return std::nullopt;
    return Point{frame->midX(), frame->midY()};
}

// Works in the screens' own coordinates, where y grows upwards, and converts at the end. Without a
// notch, a primary screen 982 high with a 24 thick bar gives y 958 to 982, which becomes 0 to 24
// from the top. Nothing is returned when there are no screens.
std::optional<Rect> menuBarBand(const Mac& mac) {
    const auto screens = mac.screens();
    if (screens.empty()) return std::nullopt;
    const ns::Screen& primary = screens.front();
    Rect band;
    if (primary.auxiliaryTopLeftArea && primary.auxiliaryTopRightArea) {
        // With a notch the height comes from the areas beside it, taking the lower bottom and the
        // higher top in case they differ. The strip still spans the full width, gap included;
        // notchGap tells where the gap lies.
        double lo = std::min(primary.auxiliaryTopLeftArea->minY(), primary.auxiliaryTopRightArea->minY());
        double hi = std::max(primary.auxiliaryTopLeftArea->maxY(), primary.auxiliaryTopRightArea->maxY());
        band = Rect(primary.frame.minX(), lo, primary.frame.width(), hi - lo);
    } else {
        double thickness = mac.menuBarThickness();
        band = Rect(primary.frame.minX(), primary.frame.maxY() - thickness, primary.frame.width(), thickness);
    }
    return mac.toAccessibility(band);
}

// The gap runs from the right edge of the left area to the left edge of the right one: areas
// ending at 663 and starting at 849 give 663 and 849. Only x values are returned.
std::optional<std::pair<double, double>> notchGap(const Mac& mac) {
    const auto screens = mac.screens();
    if (screens.empty()) return std::nullopt;
    const ns::Screen& primary = screens.front();
    if (!primary.auxiliaryTopLeftArea || !primary.auxiliaryTopRightArea) return std::nullopt;
    double left = primary.auxiliaryTopLeftArea->maxX();
    double right = primary.auxiliaryTopRightArea->minX();
    // Areas that touch or overlap leave no gap. Written as a negation, the test also turns away
    // NaN edges.
    if (!(left < right)) return std::nullopt;
    return std::make_pair(left, right);
}

} // namespace sim

// ---- The cg:: interface on the current simulated Mac ---------------------------------------------

namespace cg {

namespace {

std::shared_ptr<sim::EventState> currentState() {
    sim::Mac* mac = sim::Mac::current();
    return mac ? sim::eventState(*mac) : nullptr;
}

// The common step of the cg creators, which hold the mutex when they call it. The location is
// stored as given, without clamping to the screens.
std::optional<Event> made(sim::EventState& st, const EventSource* source, EventType type, Point location) {
    // Comes before consumeCreation, so a request with an infinite or NaN location does not use up
    // one of the counted creations.
    if (!std::isfinite(location.x) || !std::isfinite(location.y)) return std::nullopt;
    if (!st.consumeCreation()) return std::nullopt;
    Event e(type, location);
    if (source) e.setSource(*source);
    e.setTimestamp(static_cast<std::uint64_t>(st.mac.uptime().count()));
    return e;
}

} // namespace

// Depends on its own fault switch alone and leaves the event creation counters as they are.
std::shared_ptr<EventSource> createEventSource(EventSourceStateID state) {
    auto st = currentState();
    if (!st || st->faults.sourceCreationFails) return nullptr;
    return std::make_shared<EventSource>(state);
}

std::optional<Event> createEvent(const EventSource* source) {
    auto st = currentState();
    if (!st) return std::nullopt;
    std::lock_guard lock(st->mutex);
    return made(*st, source, EventType::null, st->cursor);
}

std::optional<Event> createMouseEvent(const EventSource* source, EventType type, Point location,
                                      MouseButton button) {
    // Checked before anything else, so a wrong type fails without touching the fault counters.
    // Scroll events need deltas and phases that this call has no arguments for.
    if (!isMouseEvent(type) || type == EventType::scrollWheel) return std::nullopt;
    auto st = currentState();
    if (!st) return std::nullopt;
    std::lock_guard lock(st->mutex);
    auto e = made(*st, source, type, location);
    if (!e) return std::nullopt;
    e->setIntegerValueField(EventField::mouseEventButtonNumber, static_cast<std::int64_t>(button));
    if (type != EventType::mouseMoved) e->setIntegerValueField(EventField::mouseEventClickState, 1);
    return e;
}

std::optional<Event> createKeyboardEvent(const EventSource* source, KeyCode key, bool keyDown) {
    auto st = currentState();
    if (!st) return std::nullopt;
    std::lock_guard lock(st->mutex);
    // A key event has no place of its own, so it takes the cursor's.
    auto e = made(*st, source, keyDown ? EventType::keyDown : EventType::keyUp, st->cursor);
    if (!e) return std::nullopt;
    e->setIntegerValueField(EventField::keyboardEventKeycode, key);
    return e;
}

void postEvent(EventTapLocation tap, const Event& event) {
    auto st = currentState();
    if (!st) return;
    // Any tap other than hid and session is posted as the annotated session. The process id is 0
    // because a tap names no receiver; postEventToPid is the call that does.
    sim::EventRoute route = tap == EventTapLocation::hid       ? sim::EventRoute::hidTap
                            : tap == EventTapLocation::session ? sim::EventRoute::sessionTap
                                                               : sim::EventRoute::annotatedSessionTap;
    st->post(route, event, 0);
}

void postEventToPid(std::int32_t processIdentifier, const Event& event) {
    auto st = currentState();
    if (!st) return;
    st->post(sim::EventRoute::process, event, processIdentifier);
}

DirectDisplayID mainDisplayID() {
    sim::Mac* mac = sim::Mac::current();
    if (!mac) return 0;
    // The first screen counts as the primary one, as in menuBarBand and notchGap; 0 stands for no
    // display.
    auto screens = mac->screens();
    return screens.empty() ? 0 : screens.front().displayID;
}

// The display ID is ignored, as one count serves the whole Mac. Hides add up: after two of them a
// single show leaves the count at 1 and the cursor still hidden.
CursorResult displayHideCursor(DirectDisplayID) {
    auto st = currentState();
    if (!st) return CursorResult::failure;
    std::lock_guard lock(st->mutex);
    ++st->hideCount;
    st->logCursor(sim::EventLogEntry::Kind::cursorHidden);
    return CursorResult::success;
}

CursorResult displayShowCursor(DirectDisplayID) {
    auto st = currentState();
    if (!st) return CursorResult::failure;
    std::lock_guard lock(st->mutex);
    // Showing more often than hiding leaves the cursor shown; the balance never goes below zero.
    if (st->hideCount > 0) --st->hideCount;
    // Logged even when the count was already 0, so the log also shows the surplus calls.
    st->logCursor(sim::EventLogEntry::Kind::cursorShown);
    return CursorResult::success;
}

bool cursorIsVisible() {
    auto st = currentState();
    // Without a current Mac nothing can have hidden the cursor, so it counts as visible.
    return !st || st->hideCount == 0;
}

CursorResult warpMouseCursorPosition(Point location) {
    // Needed ahead of the clamping: an infinite coordinate is infinitely far from every screen,
    // never beats the starting distance, and would come back unchanged as the cursor position.
    if (!std::isfinite(location.x) || !std::isfinite(location.y)) return CursorResult::illegalArgument;
    sim::Mac* mac = sim::Mac::current();
    if (!mac) return CursorResult::failure;
    // Takes the mutex itself, so it is not held here.
    sim::warpCursor(*mac, location);
    return CursorResult::success;
}

Point cursorLocation() {
    auto st = currentState();
    return st ? st->cursor : Point{};
}

std::uint32_t pressedMouseButtons() {
    auto st = currentState();
    if (!st) return 0;
    std::lock_guard lock(st->mutex);
    return st->buttons();
}

bool eventSourceButtonState(EventSourceStateID state, MouseButton button) {
    auto st = currentState();
    if (!st) return false;
    std::lock_guard lock(st->mutex);
    // Button number n is bit n of the masks, so number 2 tests the value 4.
    const std::uint32_t bit = 1u << static_cast<std::uint32_t>(button);
    switch (state) {
    case EventSourceStateID::hidSystemState:
        return (st->hardwareButtons & bit) != 0;
    case EventSourceStateID::combinedSessionState:
        return (st->buttons() & bit) != 0;
    case EventSourceStateID::privateState:
        // A private table belongs to the one source that made it; asked by its ID alone it holds nothing.
        return false;
    }
    return false;
}

// Counts events of one type by who caused them. With 3 presses by the user and 2 posted ones, the
// HID state answers 3 and the combined state 5. A private state asked by ID alone has no counts
// and answers 0.
std::uint32_t eventSourceCounterForEventType(EventSourceStateID state, EventType type) {
    auto st = currentState();
    if (!st) return 0;
    std::lock_guard lock(st->mutex);
    auto count = [type](const std::map<EventType, std::uint32_t>& counts) {
        // Uses find because the maps are const here and asking must not add an entry; a type not
        // seen yet counts as 0.
        auto it = counts.find(type);
        return it == counts.end() ? 0u : it->second;
    };
    switch (state) {
    case EventSourceStateID::hidSystemState:
        return count(st->hardwareCounts);
    case EventSourceStateID::combinedSessionState:
        return count(st->hardwareCounts) + count(st->postedCounts);
    case EventSourceStateID::privateState:
        return 0;
    }
    return 0;
}

} // namespace cg
