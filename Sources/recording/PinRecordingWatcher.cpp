/*
 * Turns global mouse events into pin-recording events by asking the Accessibility interface what
 * lies under the pointer. Each event is queued on the clicks queue, where a press or drag over a
 * menu item stores a candidate and a release within that item's frame captures it. Waiting for a
 * status item's menu, reading it and closing it run on a separate serial queue, so a long wait
 * does not sit in front of later clicks. The candidate, the last menu read, the opened menu and
 * the stop flag are shared under one lock, which is let go before anything is delivered. The
 * listener at the end feeds the watcher once begun and cuts its input before stopping it.
 */
#include "Sources/recording/PinRecordingWatcher.hpp"

#include "Platform/api/Events.hpp"
#include "Platform/api/Screens.hpp"
#include "Platform/api/WindowList.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Cancellation.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Platform/ui/Application.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/EventGate.hpp"
#include "Sources/pins/MenuSessions.hpp"

#include <algorithm>

namespace {

// False when the wait was cut short (the watch cancelled, its Mac going away, a virtual clock at
// its end): a poll then stops, as the time it waits for may never come.
bool pause(double seconds) {
    return rt::blockingWait(rt::seconds(seconds));
}

// Deadlines are measured on uptime rather than the wall clock, so setting the system clock during
// a wait neither shortens nor stretches it.
double uptime() {
    return ns::systemUptime();
}

std::set<std::int64_t> minus(const std::set<std::int64_t>& a, const std::set<std::int64_t>& b) {
    std::set<std::int64_t> out;
    // Both inputs must be sorted, which std::set guarantees. {3, 7, 9} minus {3, 9} gives {7}.
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

std::optional<std::string> roleOf(const ax::Element& element) {
    return MenuAX::string("AXRole", element);
}

} // namespace

std::optional<ax::Element> PinRecordingWatcher::Hit::topMenu() const {
    // The chain runs from the element under the pointer outwards, so the search starts at its end.
    // For AXMenuItem, AXMenu, AXMenuItem, AXMenu, AXMenuBarItem it passes index 4 and returns
    // elements[3]. Testing before the decrement lets the unsigned index stop at 0 without
    // wrapping.
    for (std::size_t i = chain.size(); i-- > 0;)
        if (chain[i].role == "AXMenu" && i < elements.size()) return elements[i];
    return std::nullopt;
}

// Queued work calls shared_from_this, which needs an owning shared_ptr, so a watcher has to be
// created this way before it observes anything.
std::shared_ptr<PinRecordingWatcher> PinRecordingWatcher::make(PinRecorder::Deliver deliver) {
    return std::make_shared<PinRecordingWatcher>(std::move(deliver));
}

PinRecordingWatcher::PinRecordingWatcher(PinRecorder::Deliver deliver)
    : ownProcessIdentifier(ns::currentProcessIdentifier()),
      ownBundleIdentifier(ns::mainBundleIdentifier().value_or(fallbackBundleIdentifier)),
      deliver_(std::move(deliver)), systemWide_(ax::createSystemWide()),
      clicks_(clicksLabel, &rt::MainLoop::required("PinRecordingWatcher")),
      menus_(menusLabel, &rt::MainLoop::required("PinRecordingWatcher")) {
    // Caps the wait for an answer at 0.25 seconds, so an application that does not respond holds
    // up the clicks queue only briefly.
    ax::setMessagingTimeout(systemWide_, elementTimeout);
}

// A press takes its snapshot without an owner, as hit testing has not yet told whose item was
// clicked. It can still be compared with one process's windows later, because window numbers are
// unique across the session.
std::set<std::int64_t> PinRecordingWatcher::onScreenWindowNumbers(std::optional<std::int32_t> owner) {
    std::set<std::int64_t> numbers;
    for (const auto& window : cg::copyWindowInfo(cg::WindowListOptions::onScreenOnly |
                                                     cg::WindowListOptions::excludeDesktopElements,
                                                 cg::nullWindowID)) {
        if (window.number == cg::nullWindowID) continue;
        if (owner && window.ownerPID != *owner) continue;
        numbers.insert(static_cast<std::int64_t>(window.number));
    }
    return numbers;
}

// ---- State under the lock ------------------------------------------------------------------------

bool PinRecordingWatcher::isStopped() const {
    std::lock_guard lock(lock_);
    return isStopped_;
}
std::optional<PinRecordingWatcher::StatusMenuRead> PinRecordingWatcher::statusMenu() const {
    std::lock_guard lock(lock_);
    return statusMenu_;
}
std::optional<PinRecordingWatcher::OpenedMenu> PinRecordingWatcher::openedMenu() const {
    std::lock_guard lock(lock_);
    return openedMenu_;
}
std::optional<PinRecordingWatcher::Hit> PinRecordingWatcher::candidate() const {
    std::lock_guard lock(lock_);
    return candidate_;
}

// ---- Events in -----------------------------------------------------------------------------------

void PinRecordingWatcher::observe(Button button, Point point) {
    // Drags are coalesced: while one is queued or being hit tested, later ones are dropped. If
    // drags at x = 10, 11 and 12 arrive while the first is pending, only 10 is tested. Presses and
    // releases skip this check.
    if (button.kind == ButtonKind::dragged) {
        std::lock_guard lock(lock_);
        if (isDragPending_) return;
        isDragPending_ = true;
    }
    auto self = shared_from_this();
    clicks_.async([self, button = std::move(button), point] {
        if (self->isStopped()) return;
        switch (button.kind) {
        case ButtonKind::dragged:
            self->hovered(point);
            {
                // Cleared after the hit test, not before it, so a second drag cannot queue up
                // behind one still at work.
                std::lock_guard lock(self->lock_);
                self->isDragPending_ = false;
            }
            return;
        case ButtonKind::up:
            self->deliver_(PinRecordingEvent::activity());
            self->released(point);
            return;
        case ButtonKind::down:
            self->deliver_(PinRecordingEvent::activity());
            self->pressed(point, button.windows);
            return;
        }
    });
}

void PinRecordingWatcher::observeTrayClick(const PinRecordingTrayClick& click) {
    auto self = shared_from_this();
    clicks_.async([self, click] {
        if (self->isStopped()) return;
        self->deliver_(PinRecordingEvent::activity());
        {
            // A new menu is about to open, so an item noted in an earlier one must not be captured
            // by the next release.
            std::lock_guard lock(self->lock_);
            self->candidate_.reset();
        }
        // The candidate is cleared in order with the presses and releases around this click; only
        // the wait moves to the other queue.
        self->menus_.async([self, click] {
            if (!self->isStopped()) self->watchTrayItem(click);
        });
    });
}

void PinRecordingWatcher::stop() {
    std::optional<OpenedMenu> opened;
    {
        // Setting the flag and copying the menu under one lock settles a race with a status-item
        // watch: either it recorded its menu first and the menu is closed here, or it sees the
        // flag and leaves the menu open.
        std::lock_guard lock(lock_);
        isStopped_ = true;
        candidate_.reset();
        opened = openedMenu_;
    }
    if (!opened) return;
    auto self = shared_from_this();
    // Runs behind a watch still busy on this queue, which leaves its polling loop once it sees the
    // flag.
    menus_.async([self, opened = *opened] { self->closeOpenedMenu(opened); });
}

// Asks the menu to cancel, then polls every 0.04 seconds for up to 0.4, about ten looks. Escape is
// posted only if a menu window still shows after that, so a process whose menu has gone gets no
// stray key.
void PinRecordingWatcher::closeOpenedMenu(const OpenedMenu& opened) {
    if (!StatusMenuSession::showsMenuWindow(opened.processIdentifier)) return;
    ax::performAction(opened.menu, "AXCancel");
    const double deadline = uptime() + closeWait;
    while (uptime() < deadline && StatusMenuSession::showsMenuWindow(opened.processIdentifier))
        if (!pause(closePoll)) break;
    if (!StatusMenuSession::showsMenuWindow(opened.processIdentifier)) return;
    auto source = cg::createEventSource(cg::EventSourceStateID::combinedSessionState);
    // Down first, then up: one complete key press.
    for (bool down : {true, false})
        if (auto key = cg::createKeyboardEvent(source.get(), cg::Key::escape, down))
            EventGate::postKeyToPid(opened.processIdentifier, *key);
}

void PinRecordingWatcher::refuse(PinRecordingRefusal refusal) {
    deliver_(PinRecordingEvent::refused(std::move(refusal)));
}

// ---- Hit testing ---------------------------------------------------------------------------------

std::optional<PinRecordingWatcher::Hit> PinRecordingWatcher::hitTest(Point point) const {
    // Walks from the element under the point out through its parents, filling elements and chain
    // in step so that one index names the same element in both. The walk ends at the application,
    // at a menu bar item, at the length limit or where no parent can be read. A point over this
    // process gives no hit, so its own windows are not taken for a menu being recorded.
    ax::Element element;
    if (ax::copyElementAtPosition(systemWide_, float(point.x), float(point.y), element) !=
            ax::Error::success ||
        !element)
        return std::nullopt;
    std::int32_t pid = 0;
    if (ax::getPid(element, pid) != ax::Error::success || pid == ownProcessIdentifier) return std::nullopt;

    Hit hit;
    hit.processIdentifier = pid;
    bool leafFound = false;
    std::optional<Rect> leafFrame;
    ax::Element current = element;
    while (true) {
        ax::setMessagingTimeout(current, elementTimeout);
        // An unreadable role still gets an entry, so both lists stay aligned and the walk can go
        // on to the parent.
        const std::string role = roleOf(current).value_or("?");
        if (role == "AXApplication") break;
        PinRecordingElement entry{role, std::nullopt, false};
        bool ends = false;
        if (role == "AXMenuItem") {
            entry.title = MenuAX::string("AXTitle", current);
            // The pointer may rest on something inside the item, so the leaf may be any of the
            // innermost three entries. An item first met at index 3 or later sets no leaf frame,
            // and a release over it chooses nothing.
            if (!leafFound && hit.chain.size() < 3) {
                leafFound = true;
                entry.hasSubmenu = opensSubmenu(current);
                leafFrame = MenuAX::frame(current);
            }
        } else if (role == "AXMenuBarItem" || role == "AXMenuExtra") {
            entry.title = MenuAX::label(current);
            hit.anchor = anchor(current, role, pid);
            hit.menuBarItem = current;
            ends = true;
        }
        hit.elements.push_back(current);
        hit.chain.push_back(std::move(entry));
        // Checked after the push, so the chain can reach 16 entries but not 17. The limit also
        // ends a walk through elements that name each other as parent.
        if (ends || hit.chain.size() >= longestChain) break;
        auto parent = MenuAX::element("AXParent", current);
        if (!parent || !*parent) break;
        current = *parent;
    }
    if (hit.elements.empty()) return std::nullopt;
    if (leafFound && leafFrame && !leafFrame->isNull()) hit.leafFrame = leafFrame;
    return hit;
}

// Compares the item's parent with the two bars its application reports: the extras bar holds
// status items, the menu bar the application's own menus. If the parent or both bars cannot be
// read, the item counts as unanchored.
PinRecordingAnchor PinRecordingWatcher::anchor(const ax::Element& element, const std::string& role,
                                               std::int32_t pid) const {
    if (role == "AXMenuExtra") return PinRecordingAnchor::statusItem;
    auto parent = MenuAX::element("AXParent", element);
    if (!parent) return PinRecordingAnchor::none;
    const ax::Element application = ax::createApplication(pid);
    ax::setMessagingTimeout(application, applicationTimeout);
    if (auto extras = MenuAX::element("AXExtrasMenuBar", application); extras && *extras == *parent)
        return PinRecordingAnchor::statusItem;
    if (auto bar = MenuAX::element("AXMenuBar", application); bar && *bar == *parent)
        return PinRecordingAnchor::appMenuBar;
    return PinRecordingAnchor::none;
}

// An AXMenu child is not enough; it must hold entries. An item whose submenu fills only on opening
// therefore counts as having none until then.
bool PinRecordingWatcher::opensSubmenu(const ax::Element& element) {
    for (const auto& child : MenuAX::children(element))
        if (roleOf(child) == "AXMenu" && !MenuAX::children(child).empty()) return true;
    return false;
}

// ---- Presses, drags, releases --------------------------------------------------------------------

void PinRecordingWatcher::noteCandidate(Hit hit) {
    // A submenu opener, or anything that is no menu item, clears the candidate, so a release there
    // captures nothing.
    const auto kind = PinRecordingHits::classify(hit.chain, hit.anchor, true);
    const bool chosen = kind != PinRecordingHit::submenuOpener && kind != PinRecordingHit::notMenuItem;
    // While the menu shows: once the click closes it, its entries can no longer be read.
    if (chosen) readFilledLevels(hit);
    // Taken only after the levels are read, so the main thread and the other queue do not wait for
    // Accessibility answers.
    std::lock_guard lock(lock_);
    if (chosen)
        candidate_ = std::move(hit);
    else
        candidate_.reset();
}

void PinRecordingWatcher::pressed(Point point, const std::set<std::int64_t>& windowsBefore) {
    auto hit = hitTest(point);
    if (!hit) {
        std::lock_guard lock(lock_);
        candidate_.reset();
        return;
    }
    // A chain of just AXMenuBarItem means the press is about to open a menu. AXMenuItem, AXMenu,
    // AXMenuBarItem means a menu is already open, and the press goes on to noteCandidate.
    if (hit->menuBarItem && !hit->topMenu()) {
        {
            std::lock_guard lock(lock_);
            candidate_.reset();
        }
        if (hit->anchor == PinRecordingAnchor::appMenuBar) {
            // The menu hangs under its bar item and can be noted at once for stop to close,
            // without a watch.
            for (const auto& child : MenuAX::children(*hit->menuBarItem))
                if (roleOf(child) == "AXMenu") {
                    std::lock_guard lock(lock_);
                    openedMenu_ = OpenedMenu{hit->processIdentifier, child};
                    break;
                }
        } else if (hit->anchor == PinRecordingAnchor::statusItem) {
            StatusItemClick click{*hit->menuBarItem, hit->processIdentifier};
            auto self = shared_from_this();
            // The snapshot from before the press travels along, so new windows can be told apart
            // however long this waits in the queue.
            menus_.async([self, click, windowsBefore] {
                if (self->isStopped()) return;
                self->watchStatusItem(click, windowsBefore, self->statusItemExclusion(click), statusMenuWait);
            });
        }
        return;
    }
    noteCandidate(*hit);
}

void PinRecordingWatcher::hovered(Point point) {
    // A drag over nothing keeps the last candidate; released checks the pointer against its frame
    // anyway.
    if (auto hit = hitTest(point)) noteCandidate(*hit);
}

void PinRecordingWatcher::released(Point point) {
    std::optional<Hit> chosen;
    {
        std::lock_guard lock(lock_);
        // Taken out rather than copied, so a second release without a new press or drag finds
        // nothing to capture.
        chosen = std::exchange(candidate_, std::nullopt);
    }
    if (!chosen || !chosen->leafFrame || chosen->leafFrame->isEmpty()) return;
    // A negative inset enlarges: an item from x = 100 to 120 accepts 99 to 121, edges included.
    // Since drags are coalesced, the candidate can lag behind the pointer; this test rejects a
    // release that ended elsewhere.
    const Rect grown = chosen->leafFrame->insetBy(-releaseTolerance, -releaseTolerance);
    if (point.x < grown.minX() || point.x > grown.maxX() || point.y < grown.minY() || point.y > grown.maxY())
        return;
    auto event = capture(*chosen);
    // A choice closes its own menu; only a capture leaves nothing for the end to close.
    if (event && std::holds_alternative<PinRecordingEvent::Captured>(event->value)) {
        std::lock_guard lock(lock_);
        openedMenu_.reset();
    }
    if (event) deliver_(*event);
}

// ---- Status items --------------------------------------------------------------------------------

std::optional<PinnedActionPolicy::StatusItemExclusion>
PinRecordingWatcher::statusItemExclusion(const StatusItemClick& click) const {
    using E = PinnedActionPolicy::StatusItemExclusion;
    // The order of the tests decides which exclusion wins: the own item, private content, then an
    // opened panel or an unavailable item. A process without a bundle identifier cannot be matched
    // and gets none.
    const auto application = ns::runningApplication(click.processIdentifier);
    if (!application || !application->bundleIdentifier) return std::nullopt;
    const std::string& bundle = *application->bundleIdentifier;
    const auto identifier = MenuAX::string("AXIdentifier", click.element);
    const auto frame = MenuAX::frame(click.element);
    const auto enabled = MenuAX::boolean("AXEnabled", click.element);
    if (bundle == ownBundleIdentifier) return E::corvane;
    if (identifier == PinRecordingOwners::clockIdentifier || PinRecordingOwners::isPrivateOwner(bundle))
        return E::privateContent;
    // An unreadable AXEnabled counts as enabled, but an unreadable or empty frame does not pass:
    // an item 0 points wide is unavailable even if a panel owner shows it.
    if (enabled.value_or(true) && frame && frame->width() > 0 && frame->height() > 0)
        return PinRecordingOwners::isPanelOwner(bundle) ? std::optional(E::opensPanel) : std::nullopt;
    return E::unavailable;
}

void PinRecordingWatcher::watchStatusItem(const StatusItemClick& click,
                                          const std::set<std::int64_t>& windowsBefore,
                                          std::optional<PinnedActionPolicy::StatusItemExclusion> exclusion,
                                          double timeout) {
    using E = PinnedActionPolicy::StatusItemExclusion;
    bool known = false;
    {
        std::lock_guard lock(lock_);
        known = statusMenu_ && statusMenu_->click.element == click.element;
    }
    // If this item's menu was the last one read and still shows, that read is kept and nothing is
    // waited for.
    const bool alreadyShowing = known && StatusMenuSession::showsMenuWindow(click.processIdentifier);
    std::optional<ax::Element> menu;
    if (!exclusion && !alreadyShowing) {
        const double deadline = uptime() + timeout;
        // Looks first, then pauses, then checks the deadline, so the menu is looked for once even
        // with no time left. A timeout of 1.0 with pauses of 0.05 gives at most about 20 looks.
        while (true) {
            menu = StatusMenuSession::shownMenu(click.element, click.processIdentifier);
            if (menu || isStopped() || !pause(menuPoll)) break;
            if (uptime() >= deadline) break;
        }
    }
    const auto newWindows = minus(onScreenWindowNumbers(click.processIdentifier), windowsBefore);
    if (exclusion) {
        // The other exclusions, the own item and an unavailable one, end the watch without a
        // refusal.
        if (*exclusion == E::privateContent) refuse(PinRecordingRefusal::privateContent());
        if (*exclusion == E::opensPanel) refuse(PinRecordingRefusal::unsupportedPopup());
        return;
    }
    if (alreadyShowing) return;
    if (menu) {
        auto reader = std::make_shared<MenuTreeReader>(MenuTreeReader::statusMenuDepth,
                                                       MenuTreeReader::statusMenuNodes);
        // Read before the lock is taken, as walking a menu can take long and the clicks queue
        // needs the lock for its events.
        PinnedMenuNode root = reader->read(*menu);
        std::lock_guard lock(lock_);
        statusMenu_ = StatusMenuRead{click, std::move(reader), std::move(root)};
        // A watch that ends after the recording stopped leaves the menu to the user.
        if (!isStopped_) openedMenu_ = OpenedMenu{click.processIdentifier, *menu};
        return;
    }
    // No menu but a new window means the click opened something that cannot be recorded: with 40
    // and 41 before and 40 and 52 now, 52 is new. If nothing appeared, the click is passed over.
    if (!newWindows.empty()) refuse(PinRecordingRefusal::unsupportedPopup());
}

// An item that resolves to an element is watched like a direct click, but for 2.5 seconds instead
// of 1.0. Otherwise only the process's windows can be judged: a menu is noticed but not read, so
// statusMenu_ stays as it was.
void PinRecordingWatcher::watchTrayItem(const PinRecordingTrayClick& click) {
    using E = PinnedActionPolicy::StatusItemExclusion;
    const auto exclusion = PinRecordingTrayPolicy::exclusion(click.item, ownBundleIdentifier);
    if (auto element = AccessibilityMenuBarScanner::resolveElement(click.item)) {
        watchStatusItem({*element, click.item.processIdentifier}, click.windowsBefore, exclusion,
                        trayMenuWait);
        return;
    }
    const std::int32_t pid = click.item.processIdentifier;
    bool showsMenu = false;
    if (!exclusion) {
        const double deadline = uptime() + trayMenuWait;
        while (!(showsMenu = StatusMenuSession::showsMenuWindow(pid)) && uptime() < deadline && !isStopped())
            if (!pause(menuPoll)) break;
    }
    const auto newWindows = minus(onScreenWindowNumbers(pid), click.windowsBefore);
    if (!exclusion) {
        if (!showsMenu && !newWindows.empty()) refuse(PinRecordingRefusal::unsupportedPopup());
        return;
    }
    if (*exclusion == E::privateContent) refuse(PinRecordingRefusal::privateContent());
    if (*exclusion == E::opensPanel) refuse(PinRecordingRefusal::unsupportedPopup());
}

// ---- Listener ------------------------------------------------------------------------------------

PinRecordingListener::PinRecordingListener(PinRecorder::Deliver deliver,
                                           std::unique_ptr<HotKeyRegistering> escape)
    : watcher_(PinRecordingWatcher::make(deliver)), escape_(std::move(escape)) {
    // Escape goes straight to the recorder and does not wait behind work on either queue.
    if (escape_) escape_->onPress = [deliver] { deliver(PinRecordingEvent::escape()); };
}

PinRecordingListener::~PinRecordingListener() {
    // Only detaches the inputs. Setting the stop flag and closing a menu left open takes stop.
    mouseMonitor_.reset();
    if (escape_) escape_->unregister();
}

void PinRecordingListener::stop() {
    mouseMonitor_.reset();
    if (escape_) escape_->unregister();
    watcher_->stop();
}

void PinRecordingListener::observeTrayClick(const PinRecordingTrayClick& click) {
    watcher_->observeTrayClick(click);
}

namespace {

// The event's place in the global top-left coordinates the Accessibility interface uses.
std::optional<Point> globalLocation(const ui::InputEvent& event) {
    if (event.globalLocation) return event.globalLocation;
    const auto screens = ns::screens();
    if (screens.empty()) return std::nullopt;
    // AppKit measures y up from the bottom of the first screen, Accessibility down from its top.
    // With a first screen 900 points high, y = 880 becomes 20. The first screen serves for events
    // on other screens too, as both systems take their origin from it.
    return Point{event.location.x, screens.front().frame.maxY() - event.location.y};
}

} // namespace

// Escape is registered only once the monitor is active, so a start that returns false has not
// claimed the key.
bool PinRecordingListener::begin() {
    ui::Application* app = ui::Application::current();
    if (!app) return false;
    const ui::EventMask mask =
        ui::EventMasks::leftMouseDown | ui::EventMasks::leftMouseUp | ui::EventMasks::leftMouseDragged;
    auto observe = [](PinRecordingWatcher& watcher, const ui::InputEvent& event) {
        const auto location = globalLocation(event);
        if (!location) return;
        using Kind = PinRecordingWatcher::ButtonKind;
        if (event.type == ui::EventType::leftMouseDragged) {
            watcher.observe({Kind::dragged, {}}, *location);
        } else if (event.type == ui::EventType::leftMouseDown) {
            // Before the click can open anything.
            watcher.observe({Kind::down, PinRecordingWatcher::onScreenWindowNumbers(std::nullopt)},
                            *location);
        } else {
            watcher.observe({Kind::up, {}}, *location);
        }
    };
    // Bound through a weak owner, so the installed monitor does not keep the watcher alive.
    ns::Observation monitor =
        app->addGlobalMonitor(mask, rt::WeakOwner<PinRecordingWatcher>(watcher_).bind(observe));
    if (!monitor.isActive()) return false;
    mouseMonitor_ = std::move(monitor);
    if (escape_) {
        HotKeyShortcut escape;
        escape.keyCode = escapeKeyCode;
        escape_->register_(escape);
    }
    return true;
}
