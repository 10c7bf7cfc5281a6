#include "Platform/runtime/MainActor.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Platform/sim/HotKeyRegistry.hpp"
#include "Platform/sim/MenuKnobs.hpp"
#include "Platform/sim/SimEventsState.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

// What a posted event does on the simulated Mac: which window and process it reaches, what the
// menu bar makes of presses, drags and releases on status items, and who hears about it.

namespace sim {

namespace {

enum class MouseAction { down, dragged, up, moved, other };

MouseAction actionOf(cg::EventType type) {
    using T = cg::EventType;
    switch (type) {
    case T::leftMouseDown:
    case T::rightMouseDown:
    case T::otherMouseDown:
        return MouseAction::down;
    case T::leftMouseDragged:
    case T::rightMouseDragged:
    case T::otherMouseDragged:
        return MouseAction::dragged;
    case T::leftMouseUp:
    case T::rightMouseUp:
    case T::otherMouseUp:
        return MouseAction::up;
    case T::mouseMoved:
        return MouseAction::moved;
    default:
        return MouseAction::other;
    }
}

cg::MouseButton buttonOf(cg::EventType type) {
    using T = cg::EventType;
    switch (type) {
    case T::rightMouseDown:
    case T::rightMouseUp:
    case T::rightMouseDragged:
        return cg::MouseButton::right;
    case T::otherMouseDown:
    case T::otherMouseUp:
    case T::otherMouseDragged:
        return cg::MouseButton::center;
    default:
        return cg::MouseButton::left;
    }
}

const std::string abandonedText = "; an earlier press was never released";
const std::string cutText = "; the user's press cut a posted one";
const char* const userPressHoldsText = "the user's press holds";

std::uint32_t buttonBit(cg::MouseButton button) {
    return 1u << static_cast<std::uint32_t>(button);
}

// The same event posted again (to the session tap and then to the process, say): same kind, place,
// flags, fields and time of making.
bool sameEvent(const cg::Event& a, const cg::Event& b) {
    return a.type() == b.type() && a.location() == b.location() && a.flags() == b.flags() &&
           a.fields() == b.fields() && a.timestamp() == b.timestamp();
}

std::string indexText(const std::vector<ItemID>& order, ItemID id) {
    auto it = std::find(order.begin(), order.end(), id);
    return it == order.end() ? "-" : std::to_string(it - order.begin());
}

std::string positionText(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

} // namespace

void EventState::post(EventRoute route, const cg::Event& original, Pid pid) {
    std::lock_guard lock(mutex);
    // The poster signs what it posts; the user's hand is no process.
    cg::Event event = original;
    event.setIntegerValueField(cg::EventField::eventSourceUnixProcessID,
                               route == EventRoute::hardware ? 0 : mac.ownPid());
    noteState(event, route);
    EventLogEntry entry;
    entry.at = mac.uptime();
    entry.route = route;
    entry.postedToPid = route == EventRoute::process ? pid : 0;
    entry.event = event;
    // Reserve the line first: what the event sets off (a hot key's handler, say) may post more.
    const std::size_t sequence = append(entry);

    if (isSuppressed(event, route)) {
        entry.effect = EventEffect::suppressed;
    } else {
        if (route != EventRoute::hardware) noteSuppression(event, route);
        if (cg::isKeyEvent(event.type())) {
            handleKey(entry, event, route, pid);
        } else if (cg::isMouseEvent(event.type())) {
            if (route == EventRoute::process && (!mac.process(pid) || !mac.process(pid)->running)) {
                entry.detail = "no such process";
            } else {
                handleMouse(entry, event, route, resolveTarget(event, route, pid));
            }
        }
    }
    if (EventLogEntry* slot = this->entry(sequence)) *slot = std::move(entry);
}

// ---- Button states ------------------------------------------------------------------------------------

// The hand's table sees the user's input whether or not it is suppressed (the button is down all
// the same); the session table sees what processes post at a tap. Events posted to a process go
// to it alone and change neither.
void EventState::noteState(const cg::Event& event, EventRoute route) {
    if (route == EventRoute::process) return;
    const bool hand = route == EventRoute::hardware;
    ++(hand ? hardwareCounts : postedCounts)[event.type()];
    std::uint32_t& held = hand ? hardwareButtons : postedButtons;
    switch (actionOf(event.type())) {
    case MouseAction::down:
        held |= buttonBit(buttonOf(event.type()));
        break;
    case MouseAction::up:
        held &= ~buttonBit(buttonOf(event.type()));
        break;
    default:
        break;
    }
}

// ---- Local input suppression ----------------------------------------------------------------------

bool EventState::isSuppressed(const cg::Event& event, EventRoute route) const {
    if (route != EventRoute::hardware) return false;
    const bool mouse = cg::isMouseEvent(event.type());
    const cg::EventFilterMask needed = mouse ? cg::EventFilter::permitLocalMouseEvents
                                       : cg::isKeyEvent(event.type())
                                           ? cg::EventFilter::permitLocalKeyboardEvents
                                           : cg::EventFilter::permitSystemDefinedEvents;
    if (mac.uptime() < suppressedUntil && !(suppressionFilter & needed)) return true;
    // While a synthetic press is held (a remote drag), the user's mouse waits unless permitted.
    if (mouse && press && press->synthetic &&
        !(press->remoteDragFilter & cg::EventFilter::permitLocalMouseEvents))
        return true;
    return false;
}

void EventState::noteSuppression(const cg::Event& event, EventRoute) {
    const auto& source = event.source();
    if (!source || source->localEventsSuppressionInterval() <= 0) return;
    suppressedUntil = mac.uptime() + rt::seconds(source->localEventsSuppressionInterval());
    suppressionFilter =
        source->localEventsFilterDuringSuppressionState(cg::EventSuppressionState::suppressionInterval);
}

// ---- Targets ----------------------------------------------------------------------------------------

EventTarget EventState::resolveTarget(const cg::Event& event, EventRoute route, Pid pid) const {
    std::int64_t number = event.integerValueField(cg::EventField::eventWindowNumber);
    if (number == 0)
        number =
            event.integerValueField(cg::EventField::mouseEventWindowUnderMousePointerThatCanHandleThisEvent);
    if (number == 0) number = event.integerValueField(cg::EventField::mouseEventWindowUnderMousePointer);
    if (number > 0 && number <= std::numeric_limits<WindowNumber>::max()) {
        // Window-addressed: the window server hands it to that window wherever the pointer is.
        EventTarget target;
        target.addressed = true;
        target.window = static_cast<WindowNumber>(number);
        Pid owner = 0;
        if (ItemID item = mac.itemForWindow(target.window)) {
            target.item = item;
            owner = mac.statusItem(item)->owner;
        } else if (const Window* window = mac.window(target.window)) {
            owner = window->owner;
        }
        if (route == EventRoute::process) {
            target.pid = pid;
            // A process cannot act on another process's window.
            if (owner != pid) target.item = 0;
        } else {
            target.pid = owner;
        }
        return target;
    }
    EventTarget hit = hitTest(event.location());
    if (route == EventRoute::process && hit.pid != pid) return EventTarget{pid, 0, 0, false};
    return hit;
}

EventTarget EventState::hitTest(Point location) const {
    const auto screens = mac.screens();
    const bool onScreen = std::any_of(screens.begin(), screens.end(), [&](const ns::Screen& s) {
        return mac.toAccessibility(s.frame).contains(location);
    });
    if (!onScreen) return {};
    // The camera housing: nothing can be clicked there.
    if (auto gap = notchGap(mac)) {
        auto band = menuBarBand(mac);
        if (band && band->contains(location) && location.x > gap->first && location.x < gap->second)
            return {};
    }
    // The menu bar stands above ordinary windows: where it is, they are not there for the pointer.
    const auto bar = menuBarBand(mac);
    const bool onBar = bar && bar->contains(location);
    for (const cg::WindowInfo& window : mac.windowList()) {
        if (!window.isOnScreen || window.layer == cg::WindowLevel::desktop) continue;
        if (!window.bounds.contains(location)) continue;
        if (onBar && window.layer < cg::WindowLevel::mainMenu) continue;
        // A window that ignores the mouse is not there for the pointer. A clear window takes the
        // pointer over its whole frame: the window server here does not look at drawn pixels.
        if (const Window* w = mac.window(window.number); w && w->ignoresMouse) continue;
        ItemID item = mac.itemForWindow(window.number);
        if (item) {
            // Items left of the notch are not drawn; the application's menus are there instead.
            ItemPlacement placement = mac.itemPlacement(item);
            if (placement == ItemPlacement::leftOfNotch || placement == ItemPlacement::notLaidOut) continue;
        }
        return {window.ownerPID, window.number, item, false};
    }
    return {};
}

// ---- Menus ------------------------------------------------------------------------------------------

bool EventState::itemShowsSomething(ItemID id) const {
    const StatusItem* item = mac.statusItem(id);
    if (!item) return false;
    return item->menuOpen || (item->reactionWindow != 0 && mac.window(item->reactionWindow));
}

bool EventState::closeItem(ItemID id) {
    bool closed = mac.closeMenu(id);
    if (const StatusItem* item = mac.statusItem(id); item && item->reactionWindow)
        closed |= mac.closeItemWindow(id);
    return closed;
}

bool EventState::closeMenusExcept(ItemID keep, WindowNumber clickedWindow) {
    bool closed = false;
    for (const Process* process : mac.runningProcesses()) {
        for (ItemID id : mac.itemsOf(process->pid)) {
            if (id == keep || !itemShowsSomething(id)) continue;
            const StatusItem* item = mac.statusItem(id);
            // A press inside the open menu (or the item's window) leaves it open.
            if (clickedWindow != 0 &&
                (clickedWindow == item->menuWindow || clickedWindow == item->reactionWindow))
                continue;
            closed |= closeItem(id);
        }
    }
    return closed;
}

bool EventState::closeMenusOf(Pid pid) {
    bool closed = false;
    for (ItemID id : mac.itemsOf(pid))
        if (itemShowsSomething(id)) closed |= closeItem(id);
    return closed;
}

// ---- Mouse ------------------------------------------------------------------------------------------

void EventState::handleMouse(EventLogEntry& out, const cg::Event& event, EventRoute route,
                             EventTarget target) {
    // Posting to a tap moves the pointer; posting to a process leaves it where it is.
    if (route != EventRoute::process) cursor = clampToScreens(event.location());
    out.targetPid = target.pid;
    out.targetWindow = target.window;
    out.targetItem = target.item;
    out.windowAddressed = target.addressed;

    const Pid ownPid = mac.ownPid();
    const bool own = target.pid != 0 && target.pid == ownPid;
    const cg::MouseButton button = buttonOf(event.type());

    switch (actionOf(event.type())) {
    case MouseAction::down: {
        if (press && press->button == button && !press->sawDrag && sameEvent(press->down, event)) {
            out.effect = EventEffect::duplicate;
            return;
        }
        // An earlier press that was never released (an interrupted drag) ends without effect. The
        // user's hand coming down cuts a posted gesture: the window server lets the posted press go.
        const bool abandoned = press.has_value();
        const bool cut = abandoned && press->synthetic && route == EventRoute::hardware;
        if (cut) postedButtons &= ~buttonBit(press->button);
        out.cutPostedPress = cut;
        press.reset();
        Press next;
        next.button = button;
        next.down = event;
        next.target = target;
        next.ownTarget = own;
        next.synthetic = route != EventRoute::hardware;
        if (event.source())
            next.remoteDragFilter = event.source()->localEventsFilterDuringSuppressionState(
                cg::EventSuppressionState::remoteMouseDrag);

        const StatusItem* item = target.item ? mac.statusItem(target.item) : nullptr;
        const bool command = button == cg::MouseButton::left && (event.flags() & cg::EventFlag::command);
        const bool onClock =
            button == cg::MouseButton::left && !command && mac.isNotificationCenterClock(target.item);
        // A press anywhere but on the clock or inside the panel closes Notification Center.
        if (!onClock && target.window != mac.notificationCenterPanel() &&
            mac.setNotificationCenterOpen(false))
            out.effect = EventEffect::menuClosed;
        if (onClock) {
            // The clock answers the click, not the press; under a visibility assertion the system
            // leaves the click alone altogether.
            closeMenusExcept(target.item, target.window);
            next.onClock = true;
            next.clockClickLive = !mac.visibilityAllowList().has_value();
            out.effect = EventEffect::itemPressed;
            out.detail = mac.itemName(target.item);
            if (abandoned) out.detail += cut ? cutText : abandonedText;
            press = next;
            deliver(event, target, own);
            return;
        }
        if (command && item) {
            // The menu bar takes a Command press on an item as the start of a move; the
            // application never sees it. Items that cannot move (the clock, Control Center) do
            // nothing at all.
            closeMenusExcept(0, 0);
            next.inert = true;
            if (!item->spec.fixedRank) {
                next.commandMove = true;
                out.effect = EventEffect::moveStarted;
            }
            out.detail = mac.itemName(target.item);
            if (abandoned) out.detail += cut ? cutText : abandonedText;
            press = next;
            deliver(event, target, false);
            return;
        }
        if (auto inMenu = command ? std::nullopt : openMenuAt(mac, event.location())) {
            // A press in an open menu (or one of its submenus) keeps every menu open; the
            // release decides.
            next.inMenu = true;
            next.target = EventTarget{inMenu->pid, target.window, 0, false};
            next.ownTarget = false;
            out.targetPid = inMenu->pid;
            out.targetItem = 0;
            press = next;
            deliver(event, next.target, false);
            return;
        }
        if (item && !item->isOwn && itemShowsSomething(target.item)) {
            // A press on an item whose menu is open closes it, as on a Mac.
            closeItem(target.item);
            closeMenusExcept(target.item, target.window);
            next.closedMenu = true;
            out.effect = EventEffect::menuClosed;
        } else {
            // Watchers of other applications' clicks see the press before its target reacts.
            if (!own) deliver(event, target, false);
            const bool closed = closeMenusExcept(target.item, target.window);
            if (item && !item->isOwn) {
                mac.react(target.item, Mac::Trigger::mouseDown);
                out.effect =
                    itemShowsSomething(target.item) ? EventEffect::menuOpened : EventEffect::itemPressed;
            } else if (const auto title = item ? std::nullopt : menuBarTitleAt(mac, event.location())) {
                // A title of the frontmost application's menu bar opens its menu.
                openMenuBarMenu(mac, mac.activePid(), *title);
                out.effect = EventEffect::menuOpened;
            } else if (closed) {
                out.effect = EventEffect::menuClosed;
            }
        }
        if (item) out.detail = mac.itemName(target.item);
        if (abandoned)
            out.detail +=
                std::string(out.detail.empty() ? "" : "; ") + (cut ? cutText : abandonedText).substr(2);
        const bool delivered = !own && !next.closedMenu;
        press = next;
        if (!delivered) deliver(event, target, own);
        return;
    }
    case MouseAction::dragged:
        if (press && !press->synthetic && route != EventRoute::hardware) {
            // What is left of a gesture the user's hand cut: their press keeps its window.
            out.detail = userPressHoldsText;
            return;
        }
        if (press) {
            press->sawDrag = true;
            // Dragging over a submenu's row opens the submenu, as hovering does.
            if (!press->commandMove && !press->ownTarget)
                if (auto hit = openMenuAt(mac, event.location()); hit && hit->isRow) {
                    const StatusItem* item = hit->item ? mac.statusItem(hit->item) : nullptr;
                    const Process* process = mac.process(hit->pid);
                    const MenuItemSpec* entry =
                        item ? entryAt(item->spec.menu, hit->path)
                             : (process ? entryAt(process->spec.mainMenu, hit->path) : nullptr);
                    if (entry && entry->enabled && !entry->submenu.empty()) {
                        auto& knobs = mac.service<MenuKnobs>();
                        knobs.fill(hit->pid, hit->item, hit->path);
                        knobs.openSubmenus[{hit->pid, hit->item}] = hit->path;
                    }
                }
            if (press->commandMove) {
                out.detail = mac.itemName(press->target.item);
                deliver(event, press->target, false);
            } else {
                // The window that took the press keeps the drag.
                deliver(event, press->target, press->ownTarget);
            }
            return;
        }
        deliver(event, target, own);
        return;
    case MouseAction::up: {
        if (press && !press->synthetic && route != EventRoute::hardware) {
            // A posted release never ends the user's own press.
            out.detail = userPressHoldsText;
            return;
        }
        if (!press || press->button != button) {
            if (lastRelease && sameEvent(*lastRelease, event)) {
                out.effect = EventEffect::duplicate;
                return;
            }
            deliver(event, target, own);
            return;
        }
        const Press done = *press;
        press.reset();
        lastRelease = event;
        if (done.commandMove) {
            drop(out, done, event);
            deliver(event, target, false);
            return;
        }
        if (done.onClock) {
            if (done.clockClickLive && target.item == done.target.item) {
                const bool open = !mac.isNotificationCenterOpen();
                if (mac.setNotificationCenterOpen(open)) {
                    out.effect = open ? EventEffect::menuOpened : EventEffect::menuClosed;
                    out.detail = mac.itemName(done.target.item) + "; Notification Center";
                }
            }
            deliver(event, done.target, done.ownTarget);
            return;
        }
        if (!done.ownTarget && !done.inert && openMenuAt(mac, event.location())) {
            // The release is over an open menu (a click in it, or a drag from its item): the
            // watchers hear it first, then the row is chosen.
            deliver(event, done.target, false);
            chooseMenuRow(out, event.location());
            return;
        }
        const StatusItem* item = done.target.item ? mac.statusItem(done.target.item) : nullptr;
        if (item && !item->isOwn && !done.closedMenu && !done.inert && target.item == done.target.item) {
            deliver(event, done.target, false);
            const bool wasShowing = itemShowsSomething(done.target.item);
            mac.react(done.target.item, Mac::Trigger::mouseUp);
            out.effect = !wasShowing && itemShowsSomething(done.target.item) ? EventEffect::menuOpened
                                                                             : EventEffect::itemPressed;
            out.detail = mac.itemName(done.target.item);
            return;
        }
        deliver(event, done.target, done.ownTarget);
        return;
    }
    case MouseAction::moved:
    case MouseAction::other:
        deliver(event, target, own);
        return;
    }
}

void EventState::drop(EventLogEntry& out, const Press& done, const cg::Event& release) {
    const ItemID id = done.target.item;
    if (!mac.statusItem(id)) {
        out.detail = "the pressed item is gone";
        return;
    }
    const std::string name = mac.itemName(id);
    const Point at = release.location();
    auto band = menuBarBand(mac);
    if (!band || at.x < band->minX() || at.x > band->maxX() || at.y < band->minY() || at.y > band->maxY()) {
        out.effect = EventEffect::moveRefusedOutside;
        out.detail = name + " stays: dropped outside the menu bar";
        return;
    }
    if (auto gap = notchGap(mac)) {
        if (at.x > gap->first && at.x < gap->second) {
            out.effect = EventEffect::moveRefusedNotch;
            out.detail = name + " stays: dropped in the notch gap";
            return;
        }
        // A pointer cannot carry an item through the housing; a window-addressed move has no path.
        const double from = done.down.location().x;
        if (!done.target.addressed && std::min(from, at.x) < gap->second &&
            std::max(from, at.x) > gap->first) {
            out.effect = EventEffect::moveRefusedNotch;
            out.detail = name + " stays: dragged across the notch";
            return;
        }
    }
    if (mac.consumeIgnoredMove()) {
        out.effect = EventEffect::moveIgnored;
        out.detail = name + " stays: the system ignored the move";
        return;
    }
    const std::vector<ItemID> before = mac.menuBarOrder();
    const double position = mac.positionForDrop(id, at.x, done.down.location().x);
    mac.rememberStandingPositions(id);
    mac.setPreferredPosition(id, position);
    mac.layoutNow();
    const std::vector<ItemID> after = mac.menuBarOrder();
    out.effect = EventEffect::moved;
    out.detail = name + " from index " + indexText(before, id) + " to " + indexText(after, id) +
                 ", position " + positionText(position);
}

bool EventState::chooseMenuRow(EventLogEntry& out, Point at) {
    const auto hit = openMenuAt(mac, at);
    if (!hit) return false;
    out.targetPid = hit->pid;
    if (!hit->isRow) return true;
    const Process* process = mac.process(hit->pid);
    const StatusItem* item = hit->item ? mac.statusItem(hit->item) : nullptr;
    if (!process || (hit->item && !item)) return true;
    const auto& root = item ? item->spec.menu : process->spec.mainMenu;
    const MenuItemSpec* entry = entryAt(root, hit->path);
    if (!entry) return true;
    const auto titles = titlesAlong(root, hit->path);
    out.detail = titles.empty() ? std::string() : titles.back();
    // A disabled row or a separator does nothing; the menu stays.
    if (entry->separator || !entry->enabled) return true;
    auto& knobs = mac.service<MenuKnobs>();
    if (!entry->submenu.empty()) {
        knobs.fill(hit->pid, hit->item, hit->path);
        knobs.openSubmenus[{hit->pid, hit->item}] = hit->path;
        out.effect = EventEffect::menuOpened;
        return true;
    }
    mac.pressMenuEntry(hit->pid, hit->item, titles);
    if (!hit->item) closeMenuBarMenu(mac, hit->pid);
    out.effect = EventEffect::itemPressed;
    return true;
}

// ---- Keys -------------------------------------------------------------------------------------------

void EventState::handleKey(EventLogEntry& out, const cg::Event& event, EventRoute route, Pid pid) {
    const bool down = event.type() == cg::EventType::keyDown;
    const bool escape = event.keyCode() == cg::Key::escape;
    const Pid ownPid = mac.ownPid();
    if (route == EventRoute::process) {
        const Process* process = mac.process(pid);
        if (!process || !process->running) {
            out.detail = "no such process";
            return;
        }
        out.targetPid = pid;
        if (pid == ownPid) {
            deliver(event, EventTarget{pid, 0, 0, false}, true);
            return;
        }
        // The application's open menu takes the key first.
        if (down && escape) {
            // Both close: an application's own menu and its menu bar menu.
            bool closedOwn = closeMenusOf(pid);
            bool closedBar = closeMenuBarMenu(mac, pid);
            if (closedOwn || closedBar) out.effect = EventEffect::menuClosed;
        }
        deliver(event, EventTarget{pid, 0, 0, false}, false);
        return;
    }
    if (down) {
        // Registered hot keys are taken before any application sees the key.
        auto result = pressHotKey(mac, event.keyCode(), keyboard::ModifierFlags(event.flags()));
        if (result.registered()) {
            out.effect = EventEffect::hotKey;
            return;
        }
        // An open menu tracks the keyboard: Escape closes it.
        // Escape closes every open menu and the notification center, not only the first found.
        bool closedMenus = escape && closeMenusExcept(0, 0);
        bool closedBarMenu = escape && closeMenuBarMenu(mac, mac.activePid());
        bool closedCenter = escape && mac.setNotificationCenterOpen(false);
        if (closedMenus || closedBarMenu || closedCenter) {
            out.effect = EventEffect::menuClosed;
            return;
        }
    }
    // Keys go to the frontmost application, or to Corvane while one of its menus is open (a status
    // item's menu takes the keyboard without activating its application).
    Pid active = mac.activePid();
    if (active != ownPid) {
        for (const cg::WindowInfo& window : mac.windowList())
            if (window.ownerPID == ownPid && window.isOnScreen &&
                window.layer == cg::WindowLevel::popUpMenu) {
                active = ownPid;
                break;
            }
    }
    out.targetPid = active;
    deliver(event, EventTarget{active, 0, 0, false}, active != 0 && active == ownPid);
}

// ---- Delivery ---------------------------------------------------------------------------------------

void EventState::deliver(const cg::Event& event, const EventTarget& target, bool toOwn) {
    const rt::WeakOwner<EventState> owner = rt::weakOwner(*this);
    if (toOwn) {
        if (!ownHandler || !*ownHandler) return;
        OwnInput input;
        input.event = event;
        input.window = target.window;
        if (const StatusItem* item = target.item ? mac.statusItem(target.item) : nullptr; item && item->isOwn)
            input.item = target.item;
        mac.loop().post(owner.bind([this, input] {
            std::shared_ptr<std::function<void(const OwnInput&)>> handler;
            {
                std::lock_guard lock(mutex);
                handler = ownHandler;
            }
            if (handler && *handler) (*handler)(input);
        }));
        return;
    }
    std::vector<std::uint64_t> ids;
    for (const Monitor& monitor : monitors)
        if (cg::maskContains(monitor.mask, event.type())) ids.push_back(monitor.id);
    if (ids.empty()) return;
    // Asked again before each monitor: a monitor's handler may end the Mac.
    auto notify = [this, owner, ids, event] {
        for (std::uint64_t id : ids) {
            const bool stillHere = owner.bind([this, id, &event] {
                std::shared_ptr<std::function<void(const cg::Event&)>> handler;
                {
                    std::lock_guard lock(mutex);
                    // A monitor removed since the event was posted hears nothing more.
                    for (const Monitor& monitor : monitors)
                        if (monitor.id == id) handler = monitor.handler;
                }
                if (handler && *handler) (*handler)(event);
                return true;
            })();
            if (!stillHere) return;
        }
    };
    // On the main thread (the user's input, events Corvane posts from the main actor) the
    // monitors hear the event at once, before its target reacts; posted from other threads it
    // reaches them on the main loop's next turn.
    if (!rt::isOffMainActor())
        notify();
    else
        mac.loop().post(std::move(notify));
}

} // namespace sim
