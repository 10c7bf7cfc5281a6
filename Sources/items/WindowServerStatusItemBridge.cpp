#include "Sources/items/WindowServerStatusItemBridge.hpp"

#include "Platform/api/Events.hpp"
#include "Platform/api/WindowServer.hpp"
#include "Sources/items/ActuationWaits.hpp"
#include "Sources/items/EventGate.hpp"

#include <cmath>
#include <memory>

namespace WindowServerStatusItemBridge {

namespace {

using ActuationWaits::sleepUnlessCancelled;

// The entry points, looked up afresh for the call in progress.
struct Functions {
    cgs::MainConnectionIDFn* mainConnectionID = nullptr;
    cgs::GetWindowCountFn* getWindowCount = nullptr;
    cgs::GetProcessMenuBarWindowListFn* getProcessMenuBarWindowList = nullptr;
    cgs::GetScreenRectForWindowFn* getScreenRectForWindow = nullptr;

    static std::optional<Functions> lookUp() {
        Functions f;
        f.mainConnectionID = cgs::lookup<cgs::MainConnectionIDFn>("CGSMainConnectionID");
        f.getWindowCount = cgs::lookup<cgs::GetWindowCountFn>("CGSGetWindowCount");
        f.getProcessMenuBarWindowList =
            cgs::lookup<cgs::GetProcessMenuBarWindowListFn>("CGSGetProcessMenuBarWindowList");
        f.getScreenRectForWindow = cgs::lookup<cgs::GetScreenRectForWindowFn>("CGSGetScreenRectForWindow");
        if (!f.mainConnectionID || !f.getWindowCount || !f.getProcessMenuBarWindowList ||
            !f.getScreenRectForWindow)
            return std::nullopt;
        return f;
    }
};

std::vector<WindowServerMenuBarWindow> menuBarWindows(const Functions& f) {
    const cgs::ConnectionID connection = f.mainConnectionID();
    std::int32_t count = 0;
    if (f.getWindowCount(connection, 0, &count) != 0) return {};
    if (count < 1 || count > maximumWindowCount) return {};

    std::vector<cgs::WindowID> numbers(static_cast<std::size_t>(count));
    std::int32_t returned = 0;
    if (f.getProcessMenuBarWindowList(connection, 0, count, numbers.data(), &returned) != 0) return {};
    if (returned < 0 || returned > count) return {};

    std::vector<WindowServerMenuBarWindow> windows;
    for (std::int32_t i = 0; i < returned; ++i) {
        const cgs::WindowID number = numbers[static_cast<std::size_t>(i)];
        Rect rect;
        if (f.getScreenRectForWindow(connection, number, &rect) != 0) continue;
        if (!(rect.width() > 0) || !(rect.height() > 0)) continue;
        windows.push_back({number, rect});
    }
    return windows;
}

// The window has not moved or changed size since it was listed.
bool windowStillMatches(const WindowServerMenuBarWindow& window, const Functions& f) {
    Rect rect;
    if (f.getScreenRectForWindow(f.mainConnectionID(), window.identifier, &rect) != 0) return false;
    return std::fabs(rect.minX() - window.frame.minX()) <= 0.5 &&
           std::fabs(rect.minY() - window.frame.minY()) <= 0.5 &&
           std::fabs(rect.width() - window.frame.width()) <= 0.5 &&
           std::fabs(rect.height() - window.frame.height()) <= 0.5;
}

// The source of both posting operations: the HID system's state, with the user's own input left
// working while the synthetic events go out.
std::shared_ptr<cg::EventSource> makeSource() {
    auto source = cg::createEventSource(cg::EventSourceStateID::hidSystemState);
    if (!source) return nullptr;
    source->setLocalEventsFilterDuringSuppressionState(cg::EventFilter::permitAllEvents,
                                                       cg::EventSuppressionState::remoteMouseDrag);
    source->setLocalEventsFilterDuringSuppressionState(cg::EventFilter::permitAllEvents,
                                                       cg::EventSuppressionState::suppressionInterval);
    source->setLocalEventsSuppressionInterval(0);
    return source;
}

std::optional<cg::Event> addressedEvent(const cg::EventSource* source, cg::EventType type, Point location,
                                        cg::EventFlags flags, std::uint32_t window,
                                        std::int32_t processIdentifier) {
    auto event = cg::createMouseEvent(source, type, location, cg::MouseButton::left);
    if (!event) return std::nullopt;
    event->setFlags(flags);
    event->setIntegerValueField(cg::EventField::eventTargetUnixProcessID, processIdentifier);
    event->setIntegerValueField(cg::EventField::mouseEventWindowUnderMousePointer, window);
    event->setIntegerValueField(cg::EventField::mouseEventWindowUnderMousePointerThatCanHandleThisEvent,
                                window);
    event->setIntegerValueField(cg::EventField::eventWindowNumber, window);
    return event;
}

bool hasArea(const Rect& r) {
    return r.width() > 0 && r.height() > 0;
}

} // namespace

std::optional<WindowServerMenuBarWindow>
matchingWindow(const Rect& f, const std::vector<WindowServerMenuBarWindow>& windows) {
    std::optional<WindowServerMenuBarWindow> match;
    for (const auto& w : windows) {
        if (std::fabs(w.frame.midX() - f.midX()) > centerTolerance) continue;
        if (std::fabs(w.frame.midY() - f.midY()) > centerTolerance) continue;
        if (std::fabs(w.frame.width() - f.width()) > widthTolerance) continue;
        if (std::fabs(w.frame.height() - f.height()) > heightTolerance) continue;
        // Two candidates: no guess.
        if (match) return std::nullopt;
        match = w;
    }
    return match;
}

std::vector<WindowServerMenuBarWindow> currentMenuBarWindows() {
    auto functions = Functions::lookUp();
    return functions ? menuBarWindows(*functions) : std::vector<WindowServerMenuBarWindow>{};
}

WindowServerStatusItemEventResult postClick(std::int32_t processIdentifier, const Rect& frame) {
    using Result = WindowServerStatusItemEventResult;
    if (ActuationWaits::isCancelled()) return Result::cancelled;
    if (processIdentifier < 1 || !hasArea(frame)) return Result::unavailable;
    auto functions = Functions::lookUp();
    if (!functions) return Result::unavailable;

    auto window = matchingWindow(frame, menuBarWindows(*functions));
    if (!window || !windowStillMatches(*window, *functions)) return Result::unavailable;

    auto source = makeSource();
    if (!source) return Result::eventCreationFailed;
    EventGate::Gesture click(source.get(), cg::EventTapLocation::session);
    const Point center{frame.midX(), frame.midY()};
    auto down = addressedEvent(source.get(), cg::EventType::leftMouseDown, center, cg::EventFlag::none,
                               window->identifier, processIdentifier);
    auto up = addressedEvent(source.get(), cg::EventType::leftMouseUp, center, cg::EventFlag::none,
                             window->identifier, processIdentifier);
    if (!down || !up) return Result::eventCreationFailed;
    down->setIntegerValueField(cg::EventField::mouseEventClickState, 1);
    up->setIntegerValueField(cg::EventField::mouseEventClickState, 1);

    if (ActuationWaits::isCancelled()) {
        click.restorePointer();
        return Result::cancelled;
    }
    if (!click.begin()) return Result::buttonHeld;
    // Press and release go out back to back and the pointer goes back at once: while Corvane's
    // press is out the pointer stands on the item, where a press of the user's would land.
    click.post(*down);
    const bool cut = !click.post(*up);
    click.restorePointer();
    if (cut) return Result::cutByUser;
    return ActuationWaits::isCancelled() ? Result::cancelled : Result::posted;
}

WindowServerStatusItemEventResult postCommandMove(std::int32_t processIdentifier, const Rect& source,
                                                  const Rect& anchor, Point destination) {
    using Result = WindowServerStatusItemEventResult;
    if (ActuationWaits::isCancelled()) return Result::cancelled;
    if (processIdentifier < 1 || !(source.width() > 0) || !(anchor.width() > 0)) return Result::unavailable;
    if (!(anchor.minX() <= destination.x && destination.x <= anchor.maxX() &&
          anchor.minY() <= destination.y && destination.y <= anchor.maxY()))
        return Result::unavailable;
    auto functions = Functions::lookUp();
    if (!functions) return Result::unavailable;

    const auto windows = menuBarWindows(*functions);
    auto sourceWindow = matchingWindow(source, windows);
    auto anchorWindow = matchingWindow(anchor, windows);
    if (!sourceWindow || !anchorWindow || sourceWindow->identifier == anchorWindow->identifier)
        return Result::unavailable;
    if (!windowStillMatches(*sourceWindow, *functions) || !windowStillMatches(*anchorWindow, *functions))
        return Result::unavailable;

    auto eventSource = makeSource();
    if (!eventSource) return Result::eventCreationFailed;
    EventGate::Gesture move(eventSource.get(), cg::EventTapLocation::session);
    auto press = addressedEvent(eventSource.get(), cg::EventType::leftMouseDown, offscreenPressPoint,
                                cg::EventFlag::command, sourceWindow->identifier, processIdentifier);
    auto release = addressedEvent(eventSource.get(), cg::EventType::leftMouseUp, destination,
                                  cg::EventFlag::none, anchorWindow->identifier, processIdentifier);
    // Where a cancelled move lets go: back on the item's own window, outside every screen, where
    // the menu bar refuses the drop and the item stays put.
    auto letGo = addressedEvent(eventSource.get(), cg::EventType::leftMouseUp, offscreenPressPoint,
                                cg::EventFlag::none, sourceWindow->identifier, processIdentifier);
    if (!press || !release || !letGo) return Result::eventCreationFailed;

    if (ActuationWaits::isCancelled()) {
        move.restorePointer();
        return Result::cancelled;
    }
    if (!move.begin()) return Result::buttonHeld;

    bool releasedToSession = false;
    // Whatever cut the sequence short, the press it started is released to both receivers: before
    // the drop was made, without dropping; after it, by the same release. Once the user's hand has
    // come down the gate lets nothing more out: the window server has let the press go for
    // theirs, and a release now would end their press.
    auto abandon = [&] {
        const cg::Event& last = releasedToSession ? *release : *letGo;
        if (!releasedToSession) move.post(last);
        move.postToPid(processIdentifier, last);
        move.restorePointer();
        return Result::cancelled;
    };
    // The hand came down: the rest of the move ends quietly, where it stands.
    auto cut = [&] {
        move.restorePointer();
        return Result::cutByUser;
    };

    if (!move.post(*press)) return cut();
    if (!sleepUnlessCancelled(0.080)) return abandon();
    if (!move.postToPid(processIdentifier, *press)) return cut();
    if (!sleepUnlessCancelled(0.500)) return abandon();
    if (!move.post(*release)) return cut();
    releasedToSession = true;
    if (!sleepUnlessCancelled(0.080)) return abandon();
    // The drop was made at the session's release; a hand that came down since keeps its press.
    if (!move.postToPid(processIdentifier, *release)) {
        move.restorePointer();
        return Result::posted;
    }
    const bool settled = sleepUnlessCancelled(0.180);
    move.restorePointer();
    return settled ? Result::posted : Result::cancelled;
}

} // namespace WindowServerStatusItemBridge
