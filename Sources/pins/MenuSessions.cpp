#include "Sources/pins/MenuSessions.hpp"

#include "Platform/api/Events.hpp"
#include "Platform/api/Screens.hpp"
#include "Platform/api/WindowList.hpp"
#include "Platform/runtime/Cancellation.hpp"
#include "Sources/items/EventGate.hpp"
#include "Sources/items/MenuBarItemMover.hpp"

#include <algorithm>

namespace {

constexpr float openingTimeout = 0.25f, messagingTimeout = 1.0f;
constexpr double pollInterval = 0.04, closingWait = 0.4;
constexpr double activationPoll = 0.03, activationWait = 0.5;
// How long a click waits for the user to let go of a button they hold; past it, its moment has gone.
constexpr double heldButtonPatience = 3.0;

// False when the wait was cut short (the work cancelled, its Mac going away, a virtual clock at
// its end): a poll then stops, as the time it waits for may never come.
bool sleepFor(double seconds) {
    return rt::blockingWait(rt::seconds(seconds));
}

double uptime() {
    return ns::systemUptime();
}

void postEscape(std::int32_t processIdentifier) {
    auto source = cg::createEventSource(cg::EventSourceStateID::combinedSessionState);
    for (bool down : {true, false})
        if (auto key = cg::createKeyboardEvent(source.get(), cg::Key::escape, down))
            EventGate::postKeyToPid(processIdentifier, *key);
}

// Whether the rectangle's centre lies on a screen; screens are turned into top-left coordinates
// against the first screen's top edge.
bool isOnScreen(const Rect& frame) {
    if (frame.width() <= 0 || frame.height() <= 0) return false;
    const auto screens = ns::screens();
    if (screens.empty()) return false;
    const double top = screens.front().frame.maxY();
    const Point centre{frame.midX(), frame.midY()};
    return std::any_of(screens.begin(), screens.end(), [&](const ns::Screen& screen) {
        const Rect flipped(screen.frame.minX(), top - screen.frame.maxY(), screen.frame.width(),
                           screen.frame.height());
        return flipped.contains(centre);
    });
}

std::vector<MenuBarScreenGeometry> screenGeometries() {
    std::vector<MenuBarScreenGeometry> geometries;
    for (const auto& screen : ns::screens())
        geometries.push_back({screen.frame, screen.auxiliaryTopLeftArea, screen.auxiliaryTopRightArea});
    return geometries;
}

std::string nameOf(const ns::RunningApplication& application) {
    if (application.localizedName) return *application.localizedName;
    if (application.bundleIdentifier) return *application.bundleIdentifier;
    return "The app";
}

} // namespace

namespace PinnedEvents {

std::optional<EventGate::Outcome> click(Point atAccessibilityPoint) {
    if (!EventGate::waitForRelease(heldButtonPatience)) return EventGate::Outcome::handHeld;
    auto source = cg::createEventSource(cg::EventSourceStateID::combinedSessionState);
    // Both halves are made first: a press whose release cannot be made would stay down.
    const auto down = cg::createMouseEvent(source.get(), cg::EventType::leftMouseDown, atAccessibilityPoint,
                                           cg::MouseButton::left);
    const auto up = cg::createMouseEvent(source.get(), cg::EventType::leftMouseUp, atAccessibilityPoint,
                                         cg::MouseButton::left);
    if (!down || !up) return std::nullopt;
    // Press and release go out back to back, and the pointer goes back at once: while Corvane's
    // press is out the pointer stands on the item, and a press of the user's then would land there
    // instead of where they pressed. Nothing the item does needs the button held.
    EventGate::Gesture click(source.get(), cg::EventTapLocation::session);
    if (!click.begin()) return EventGate::Outcome::handHeld;
    click.post(*down);
    click.post(*up);
    click.restorePointer();
    return click.outcome();
}

} // namespace PinnedEvents

StatusMenuSession::StatusMenuSession(LiveStatusItem item) : item(std::move(item)) {}

bool StatusMenuSession::open(double timeout) {
    ax::setMessagingTimeout(item.element, openingTimeout);
    const bool opened = openMenu(timeout);
    ax::setMessagingTimeout(item.element, messagingTimeout);
    return opened;
}

bool StatusMenuSession::openMenu(double timeout) {
    const auto actions = MenuAX::actions(item.element);
    const auto has = [&](const char* name) {
        return std::find(actions.begin(), actions.end(), name) != actions.end();
    };
    if (has("AXPress"))
        ax::performAction(item.element, "AXPress");
    else if (has("AXShowMenu"))
        ax::performAction(item.element, "AXShowMenu");
    if (waitForMenu(timeout)) return true;
    // One more look before clicking: a menu that showed just after the wait would be clicked shut
    // and reported as not opened.
    menu = shownMenu(item.element, item.processIdentifier);
    if (menu) return true;
    // A press that showed something other than a menu (a panel) has done its work; a click would
    // act on the item a second time.
    if (MenuAX::boolean("AXExpanded", item.element).value_or(false)) return false;
    // A click the user's hand cut is planned again, once, on the item as it stands after the release.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto frame = MenuAX::frame(item.element);
        // Behind the notch a click lands in the camera housing, or on what the menu bar shows over
        // the item there: never on the item.
        if (!frame || !isOnScreen(*frame) || standsBehindNotch(*frame)) return false;
        const auto clicked = PinnedEvents::click({frame->midX(), frame->midY()});
        if (!clicked) return false;
        switch (*clicked) {
        case EventGate::Outcome::posted:
            return waitForMenu(timeout);
        case EventGate::Outcome::handHeld:
            return false;
        case EventGate::Outcome::cutByUser:
            menu = shownMenu(item.element, item.processIdentifier);
            if (menu) return true;
            break;
        }
    }
    return false;
}

bool StatusMenuSession::standsBehindNotch(const Rect& frame) {
    const auto screens = screenGeometries();
    // The item's edge towards the notch may touch it: a point of it is not the item hidden.
    const Rect towardNotch(frame.minX(), frame.minY(), std::max(0.0, frame.width() - 1), frame.height());
    const auto screen = MenuBarItemMover::menuBarScreen(frame, screens);
    return screen && screen->isNotched() &&
           !MenuBarItemMover::isFullyVisibleInStatusLane(towardNotch, screens, 1);
}

bool StatusMenuSession::waitForMenu(double timeout) {
    const double deadline = uptime() + timeout;
    do {
        menu = shownMenu(item.element, item.processIdentifier);
        if (menu) return true;
        if (!sleepFor(pollInterval)) return false;
    } while (uptime() <= deadline);
    return false;
}

std::optional<PinnedMenuNode> StatusMenuSession::snapshot() {
    if (!menu) return std::nullopt;
    return reader.read(*menu);
}

PinnedPressResult StatusMenuSession::press(const std::vector<PinnedMenuStep>& path) {
    return reader.press(
        path, item.applicationName, [this] { return snapshot(); }, sleepFor);
}

bool StatusMenuSession::waitUntilMenuCloses(double timeout) {
    if (!shownMenu(item.element, item.processIdentifier)) return true;
    const double deadline = uptime() + timeout;
    while (uptime() < deadline) {
        if (!sleepFor(pollInterval)) return false;
        if (!shownMenu(item.element, item.processIdentifier)) return true;
    }
    return false;
}

void StatusMenuSession::close() {
    if (menu) {
        if (!shownMenu(item.element, item.processIdentifier)) return;
        ax::performAction(*menu, "AXCancel");
        if (waitUntilMenuCloses(closingWait)) return;
        postEscape();
        waitUntilMenuCloses(closingWait);
        return;
    }
    const auto actions = MenuAX::actions(item.element);
    if (std::find(actions.begin(), actions.end(), "AXCancel") != actions.end())
        ax::performAction(item.element, "AXCancel");
    if (MenuAX::boolean("AXExpanded", item.element).value_or(false)) postEscape();
}

void StatusMenuSession::postEscape() const {
    ::postEscape(item.processIdentifier);
}

std::optional<ax::Element> StatusMenuSession::shownMenu(const ax::Element& element,
                                                        std::int32_t processIdentifier) {
    if (auto shown = MenuAX::element("AXShownMenuUIElement", element);
        shown && !MenuAX::children(*shown).empty())
        return shown;
    if (!showsMenuWindow(processIdentifier)) return std::nullopt;
    // Some items keep an empty menu ahead of the one they show: the first that holds items.
    for (const auto& child : MenuAX::children(element))
        if (MenuAX::string("AXRole", child) == "AXMenu" && !MenuAX::children(child).empty()) return child;
    return std::nullopt;
}

bool StatusMenuSession::showsMenuWindow(std::int32_t processIdentifier) {
    const auto windows = cg::copyWindowInfo(cg::WindowListOptions::onScreenOnly |
                                                cg::WindowListOptions::excludeDesktopElements,
                                            cg::nullWindowID);
    return std::any_of(windows.begin(), windows.end(), [&](const cg::WindowInfo& window) {
        return window.ownerPID == processIdentifier && window.layer == cg::WindowLevel::popUpMenu;
    });
}

AppMenuBarSession::AppMenuBarSession(ns::RunningApplication application)
    : application(std::move(application)) {}

PinnedPressResult AppMenuBarSession::press(const std::vector<PinnedMenuStep>& path) {
    const std::int32_t pid = application.processIdentifier;
    const ax::Element element = ax::createApplication(pid);
    ax::setMessagingTimeout(element, messagingTimeout);
    const auto menuBar = MenuAX::element("AXMenuBar", element);
    const std::string name = nameOf(application);
    if (!menuBar) return PinnedRunFailure{PinnedRunFailure::MenuDidNotOpen{name}};
    const auto isActive = [pid] {
        const auto running = ns::runningApplication(pid);
        return running && running->isActive;
    };
    if (!isActive()) {
        ns::activateApplication(pid);
        const double deadline = uptime() + activationWait;
        while (!isActive() && uptime() < deadline)
            if (!sleepFor(activationPoll)) break;
    }
    const std::optional<PinnedMenuStep> toward = path.empty() ? std::nullopt : std::optional(path.front());
    auto result = reader.press(
        path, name, [&] { return std::optional(reader.snapshotMenuBar(*menuBar, toward)); }, sleepFor);
    if (std::holds_alternative<PinnedRunFailure>(result) && StatusMenuSession::showsMenuWindow(pid))
        postEscape(pid);
    return result;
}
