#pragma once

#include "Platform/sim/SimEvents.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Internal to the simulated Mac's input (SimEvents*.cpp): the per-Mac state and the routing.

namespace sim {

// Where an event went.
struct EventTarget {
    Pid pid = 0;
    WindowNumber window = 0;
    ItemID item = 0;
    bool addressed = false; // named by the event's window fields rather than found under the pointer
};

struct EventState : std::enable_shared_from_this<EventState> {
    explicit EventState(Mac& owner);

    // A press that has not been released yet.
    struct Press {
        cg::MouseButton button = cg::MouseButton::left;
        cg::Event down;
        EventTarget target;
        bool ownTarget = false;
        bool commandMove = false; // a Command press on a movable item: the release drops it
        bool closedMenu = false;  // the press closed the item's open menu: the release must not reopen it
        bool inert = false;       // a Command press: the item's application never hears of it
        bool sawDrag = false;
        bool inMenu = false; // the press landed in an open menu: the release may choose a row
        bool synthetic = true;
        // A press on the clock (OS 27): its click toggles Notification Center when it is live, that
        // is when no visibility assertion held at the press.
        bool onClock = false;
        bool clockClickLive = false;
        cg::EventFilterMask remoteDragFilter = cg::EventFilter::permitAllEvents;
    };
    struct Monitor {
        std::uint64_t id = 0;
        cg::EventMask mask = 0;
        std::shared_ptr<std::function<void(const cg::Event&)>> handler;
    };

    Mac& mac;
    std::recursive_mutex mutex;

    std::vector<EventLogEntry> log;
    std::size_t firstSequence = 0;

    Point cursor;
    bool naturalScrolling = true;
    int hideCount = 0;
    // The buttons in each state table: the user's hand (the HID system state) and the presses
    // posted by processes (their session state). The combined state is either.
    std::uint32_t hardwareButtons = 0;
    std::uint32_t postedButtons = 0;
    std::uint32_t buttons() const { return hardwareButtons | postedButtons; }
    // Events of each type seen by each state table since the Mac started.
    std::map<cg::EventType, std::uint32_t> hardwareCounts, postedCounts;
    std::optional<Press> press;
    std::optional<cg::Event> lastRelease;
    std::optional<EventTarget> lastReleaseTarget;
    EventFaults faults;

    // Local input suppressed by synthetic events until this uptime, except what the filter permits.
    rt::Duration suppressedUntil{};
    cg::EventFilterMask suppressionFilter = cg::EventFilter::permitAllEvents;

    std::shared_ptr<std::function<void(const OwnInput&)>> ownHandler;
    std::vector<Monitor> monitors;
    std::uint64_t monitorSequence = 0;

    std::size_t append(EventLogEntry entry);
    EventLogEntry* entry(std::size_t sequence);
    void logCursor(EventLogEntry::Kind kind);
    bool consumeCreation();
    Point clampToScreens(Point p) const;

    // Everything a posted event does (SimEventsRouting.cpp).
    void post(EventRoute route, const cg::Event& event, Pid pid);

  private:
    EventTarget resolveTarget(const cg::Event& event, EventRoute route, Pid pid) const;
    EventTarget hitTest(Point location) const;
    bool isSuppressed(const cg::Event& event, EventRoute route) const;
    void noteSuppression(const cg::Event& event, EventRoute route);
    void noteState(const cg::Event& event, EventRoute route);
    void handleMouse(EventLogEntry& entry, const cg::Event& event, EventRoute route, EventTarget target);
    void handleKey(EventLogEntry& entry, const cg::Event& event, EventRoute route, Pid pid);
    void drop(EventLogEntry& entry, const Press& press, const cg::Event& release);
    bool itemShowsSomething(ItemID item) const;
    bool closeItem(ItemID item);
    bool closeMenusExcept(ItemID keep, WindowNumber clickedWindow);
    bool closeMenusOf(Pid pid);
    void deliver(const cg::Event& event, const EventTarget& target, bool toOwn);
    // A release over a row of an open menu: runs the entry, opens its submenu, or (a disabled row,
    // a separator, the margin) keeps the menu. False when the point is in no open menu.
    bool chooseMenuRow(EventLogEntry& out, Point at);
};

// The Mac's event state (its service), shared so that work in flight may keep it a moment longer.
std::shared_ptr<EventState> eventState(Mac& mac);

} // namespace sim
