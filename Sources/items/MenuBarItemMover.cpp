// The blocking half of the mover: moving one item across the control by a Command-drag, or by a
// window-addressed move where a drag cannot work (off the status lane, across the notch).
#include "Sources/items/MenuBarItemMover.hpp"

#include "Platform/api/Accessibility.hpp"
#include "Platform/api/Events.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/ActuationWaits.hpp"
#include "Sources/items/ControlLanePolicy.hpp"
#include "Sources/items/EventGate.hpp"
#include "Sources/items/WindowServerStatusItemBridge.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace MenuBarItemMover {

namespace {

using ActuationWaits::sleepUnlessCancelled;

// A Command-drag's waits, in seconds: the pointer settling on the item before the press, the press
// held before the first step, each drag step, and the settle after the release.
constexpr double dragPointerSettle = 0.060;
constexpr double dragPressHeld = 0.080;
constexpr double dragStepInterval = 0.015;
constexpr double dragReleaseSettle = 0.180;

// The window-addressed move to the target side: onto the visible neighbour's left edge, or into
// the left part of the spacer (the control when there is no spacer). Nothing when there is no
// anchor to address.
std::optional<WindowServerStatusItemEventResult> windowAddressedMove(const MenuBarItemSnapshot& item,
                                                                     const Rect& f, MenuBarZone zone,
                                                                     const MenuBarMoveGeometry& geometry) {
    Rect anchor;
    Point destination;
    if (zone == MenuBarZone::visible) {
        if (!geometry.visibleNeighborAccessibilityFrame) return std::nullopt;
        anchor = *geometry.visibleNeighborAccessibilityFrame;
        destination = {anchor.minX(), anchor.midY()};
    } else {
        auto converted =
            accessibilityFrame(geometry.spacerFrame.value_or(geometry.controlFrame), geometry.screens);
        if (!converted) return std::nullopt;
        anchor = *converted;
        double x = std::max(anchor.maxX() - std::max(f.width() + 60, 80.0), anchor.minX());
        // The menu bar refuses a drop inside the camera housing: a spacer widened across it (the
        // control a few points right of the notch) takes the item on its part left of the housing.
        for (const auto& screen : geometry.screens)
            if (screen.isNotched() && x > screen.leftMenuBarArea->maxX() &&
                x < screen.rightMenuBarArea->minX() && screen.leftMenuBarArea->maxX() - 2 >= anchor.minX())
                x = screen.leftMenuBarArea->maxX() - 2;
        destination = {x, anchor.midY()};
    }
    return WindowServerStatusItemBridge::postCommandMove(item.processIdentifier, f, anchor, destination);
}

// Where the item drops: just right of the glyph, or far enough left of the divide. Beside the
// notch that distance can land in the camera housing, where nothing drops, while the lane still has
// room left of the divide (an apply packs it to a few points from the housing): the item drops
// there, just right of the housing, rather than being given up as out of reach.
double dropX(const Rect& f, MenuBarZone zone, const MenuBarMoveGeometry& geometry,
             const MenuBarScreenGeometry& screen) {
    if (zone == MenuBarZone::visible)
        return geometry.glyphRect().maxX() + std::clamp(0.35 * f.width(), 8.0, 24.0);
    const double boundary = geometry.boundaryX();
    const double drop = boundary - std::max(f.width() + 42, 62.0);
    if (screen.isNotched()) {
        const double laneStart = screen.rightMenuBarArea->minX() + 1;
        if (drop < laneStart && laneStart < boundary - 1) return laneStart;
    }
    return drop;
}

// The Command-drag's events and the pointer's state around them. Everything that must happen on
// the way out (release, cursor shown, cursor back) is made before the first event is posted. The
// events leave through the gate: once the user's hand came down, none of them goes out any more,
// the release included (theirs would end), and the pointer stays where their hand has it.
class CommandDrag {
  public:
    CommandDrag(std::shared_ptr<cg::EventSource> source, Point from)
        : source_(std::move(source)), from_(from), gesture_(source_.get(), cg::EventTapLocation::hid) {}

    std::optional<cg::Event> make(cg::EventType type, Point at, cg::EventFlags flags) const {
        auto event = cg::createMouseEvent(source_.get(), type, at, cg::MouseButton::left);
        if (event) event->setFlags(flags);
        return event;
    }

    // The mouse-moved and press at `from`, and the release that puts the item back there.
    bool prepare() {
        moveTo_ = make(cg::EventType::mouseMoved, from_, cg::EventFlag::none);
        press_ = make(cg::EventType::leftMouseDown, from_, cg::EventFlag::command);
        releaseAtStart_ = make(cg::EventType::leftMouseUp, from_, cg::EventFlag::command);
        return moveTo_ && press_ && releaseAtStart_;
    }

    // False when a button is down: nothing moves under it.
    bool begin() { return gesture_.begin(); }
    bool post(const cg::Event& event) { return gesture_.post(event); }
    bool moveToStart() { return post(*moveTo_); }
    bool pressAtStart() {
        pressed_ = post(*press_);
        wentOut_ = pressed_;
        return pressed_;
    }
    void hideCursor() {
        cg::displayHideCursor(cg::mainDisplayID());
        hidden_ = true;
    }
    // The press went out and the user's hand came down since.
    bool cut() const { return wentOut_ && gesture_.metHand(); }
    bool metHand() const { return gesture_.metHand(); }

    // Ends the drag: a press still held is released where it began (unless the hand cut it), the
    // cursor is shown again and put back where it was.
    void finish() {
        if (pressed_) {
            post(*releaseAtStart_);
            pressed_ = false;
        }
        if (hidden_) {
            cg::displayShowCursor(cg::mainDisplayID());
            hidden_ = false;
        }
        gesture_.restorePointer();
    }
    void released() { pressed_ = false; }

  private:
    std::shared_ptr<cg::EventSource> source_;
    Point from_;
    EventGate::Gesture gesture_;
    std::optional<cg::Event> moveTo_, press_, releaseAtStart_;
    bool pressed_ = false;
    bool wentOut_ = false;
    bool hidden_ = false;
};

// Within a couple of points: a frame read twice may differ by a point while nothing moved.
bool sameFrame(const Rect& a, const Rect& b) {
    constexpr double slack = 2;
    return std::abs(a.minX() - b.minX()) <= slack && std::abs(a.minY() - b.minY()) <= slack &&
           std::abs(a.width() - b.width()) <= slack && std::abs(a.height() - b.height()) <= slack;
}

// Whether the press about to go down at `grab` still lands on the item as it was planned. Between the
// plan and the press the pointer rests for a while, and a scan may be older still: an application
// quitting or a screen change in that time slides another item (Corvane's own control among them)
// under it. The item must still stand where it was planned, and the system must name an element of
// its process, at that place, as the one at that point.
bool grabStillOnItem(const MenuBarDragItem& item, Point grab) {
    if (item.element) {
        const auto now = AccessibilityMenuBarScanner::positionAndSize(*item.element);
        if (!now || !sameFrame(*now, item.frame)) return false;
    }
    ax::Element found;
    if (ax::copyElementAtPosition(ax::createSystemWide(), float(grab.x), float(grab.y), found) !=
        ax::Error::success)
        return false;
    std::int32_t pid = 0;
    if (ax::getPid(found, pid) != ax::Error::success || pid != item.processIdentifier) return false;
    if (item.element && found == *item.element) return true;
    // The same item reached another way (a hand-built tree), or one planned from a scan: it stands in
    // the planned place.
    const auto foundFrame = AccessibilityMenuBarScanner::positionAndSize(found);
    return foundFrame && sameFrame(*foundFrame, item.frame);
}

} // namespace

int commandDragStepCount(Point from, Point to) {
    const double distance = std::hypot(to.x - from.x, to.y - from.y);
    const double steps = std::isfinite(distance) ? std::trunc(distance / 18) : 28;
    return static_cast<int>(std::clamp(steps, 8.0, 28.0));
}

bool dragCrossesNotch(double fromX, double toX, const MenuBarScreenGeometry& screen) {
    if (!screen.isNotched()) return false;
    const double left = screen.leftMenuBarArea->maxX();
    const double right = screen.rightMenuBarArea->minX();
    return std::min(fromX, toX) < right && std::max(fromX, toX) > left;
}

double commandDragDuration(Point from, Point to) {
    return dragPointerSettle + dragPressHeld + dragStepInterval * commandDragStepCount(from, to) +
           dragReleaseSettle;
}

MenuBarCommandDragResult postCommandDrag(const MenuBarDragItem& item, Point from, Point to,
                                         bool usesHostedMenuBar) {
    using Result = MenuBarCommandDragResult;
    if (ActuationWaits::isCancelled()) return Result::cancelled;

    std::shared_ptr<cg::EventSource> source;
    if (usesHostedMenuBar) {
        source = cg::createEventSource(cg::EventSourceStateID::hidSystemState);
        if (!source) return Result::eventCreationFailed;
        source->setLocalEventsSuppressionInterval(0);
        source->setLocalEventsFilterDuringSuppressionState(cg::EventFilter::permitAllEvents,
                                                           cg::EventSuppressionState::remoteMouseDrag);
    }
    CommandDrag drag(source, from);
    // A button the user holds is theirs: not even the pointer moves under it.
    if (!drag.begin()) return Result::itemMoved;
    if (!drag.prepare()) return Result::eventCreationFailed;

    // Once the hand came down the drag ends quietly: where the item dropped is for the caller to read.
    auto ended = [&](Result result) {
        drag.finish();
        return result != Result::cancelled && drag.cut() ? Result::cutByUser : result;
    };
    auto cancelled = [&] { return ended(Result::cancelled); };
    if (ActuationWaits::isCancelled()) return cancelled();
    if (!drag.moveToStart()) return ended(Result::itemMoved);
    if (!sleepUnlessCancelled(dragPointerSettle)) return cancelled();
    // A hand that came down while the pointer settled has the pointer: not even the cursor blinks.
    if (drag.metHand()) {
        drag.finish();
        return Result::itemMoved;
    }
    drag.hideCursor();
    if (ActuationWaits::isCancelled()) return cancelled();
    // The press must land on the planned item, and must not meet a button the user holds down: it
    // would take the user's press over, and its release would end it. Nothing was pressed yet, so
    // a hand that came down meanwhile leaves the item where it was.
    if (!grabStillOnItem(item, from) || drag.metHand()) {
        drag.finish();
        return Result::itemMoved;
    }

    if (!drag.pressAtStart()) {
        drag.finish();
        return Result::itemMoved;
    }
    if (!sleepUnlessCancelled(dragPressHeld)) return cancelled();

    const int steps = commandDragStepCount(from, to);
    if (ActuationWaits::isCancelled()) return cancelled();
    for (int i = 1; i <= steps; ++i) {
        if (i > 1 && ActuationWaits::isCancelled()) return cancelled();
        const double t = double(i) / double(steps);
        const Point point{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
        auto step = drag.make(cg::EventType::leftMouseDragged, point, cg::EventFlag::command);
        if (!step) return ended(Result::eventCreationFailed);
        if (!drag.post(*step)) return ended(Result::cutByUser);
        if (!sleepUnlessCancelled(dragStepInterval)) return cancelled();
    }

    auto release = drag.make(cg::EventType::leftMouseUp, to, cg::EventFlag::command);
    if (!release) release = drag.make(cg::EventType::leftMouseUp, to, cg::EventFlag::command);
    if (!release) return ended(Result::eventCreationFailed);
    if (!drag.post(*release)) return ended(Result::cutByUser);
    drag.released();
    const bool settled = sleepUnlessCancelled(dragReleaseSettle);
    // The drop was made; a hand that came down after it changes nothing of it.
    drag.finish();
    return settled ? Result::posted : Result::cancelled;
}

MenuBarMoveResult move(const MenuBarItemSnapshot& item, MenuBarZone zone,
                       const MenuBarMoveGeometry& geometry) {
    using Result = MenuBarMoveResult;
    if (ActuationWaits::isCancelled()) return Result::cancelled;
    if (!ax::isProcessTrusted()) return Result::accessibilityDenied;

    auto element = AccessibilityMenuBarScanner::resolveElement(item);
    if (!element) return Result::itemUnavailable;
    // From here on the item is where it is now, not where the scan saw it.
    const auto live = AccessibilityMenuBarScanner::trustedFrame(*element);
    if (!live) return Result::itemUnavailable;
    const Rect f = *live;

    const Rect glyph = geometry.glyphRect();
    const double boundary = geometry.boundaryX();
    const bool toVisible = zone == MenuBarZone::visible;
    const bool laneVisible = isFullyVisibleInStatusLane(f, geometry.screens, 1);
    const bool offLane = toVisible && !laneVisible;
    if ((f.midX() >= boundary) == toVisible && !offLane) return Result::alreadyPlaced;
    if (geometry.controlFrame.width() <= 0 || glyph.width() <= 0) return Result::invalidGeometry;
    // An item crossing to the visible side pushes the control left by its width: where the lane
    // cannot take that, the item stays hidden rather than the control going behind the notch or
    // off the screen, out of the user's reach.
    if (toVisible && f.midX() < boundary && !ControlLanePolicy::hasRoomFor(f.width(), geometry))
        return Result::noRoom;

    auto mapWindowMove = [](WindowServerStatusItemEventResult r, Result unavailable) {
        switch (r) {
        case WindowServerStatusItemEventResult::posted:
            return Result::eventsPosted;
        case WindowServerStatusItemEventResult::unavailable:
            return unavailable;
        case WindowServerStatusItemEventResult::eventCreationFailed:
            return Result::eventCreationFailed;
        case WindowServerStatusItemEventResult::cancelled:
            return Result::cancelled;
        case WindowServerStatusItemEventResult::buttonHeld:
            return Result::buttonHeld;
        case WindowServerStatusItemEventResult::cutByUser:
            return Result::cutByUser;
        }
        return unavailable;
    };

    // An item the user cannot see whole may not take a drag: address its window first.
    if (!laneVisible) {
        if (auto r = windowAddressedMove(item, f, zone, geometry);
            r && *r != WindowServerStatusItemEventResult::unavailable)
            return mapWindowMove(*r, Result::eventsPosted);
        if (ActuationWaits::isCancelled()) return Result::cancelled;
    }

    const auto screen = menuBarScreen(f, geometry.screens);
    if (!screen) return Result::itemOffscreen;
    const double drop = dropX(f, zone, geometry, *screen);
    if (drop < screen->frame.minX() || drop > screen->frame.maxX()) return Result::invalidGeometry;
    const auto grab = safeMenuBarGrabPoint(f, *screen, 2);
    if (!grab) return Result::blockedByNotch;

    // A pointer cannot carry an item through the camera housing.
    if (dragCrossesNotch(grab->x, drop, *screen)) {
        if (!laneVisible) return Result::blockedByNotch;
        auto r = windowAddressedMove(item, f, zone, geometry);
        if (!r) return Result::blockedByNotch;
        return mapWindowMove(*r, Result::blockedByNotch);
    }

    // The next pass rescans an item that was no longer under the pointer when it was to be pressed.
    switch (postCommandDrag({item.processIdentifier, f, *element}, *grab, {drop, f.midY()}, false)) {
    case MenuBarCommandDragResult::posted:
        return Result::eventsPosted;
    case MenuBarCommandDragResult::cancelled:
        return Result::cancelled;
    case MenuBarCommandDragResult::itemMoved:
        return Result::itemUnavailable;
    case MenuBarCommandDragResult::eventCreationFailed:
        return Result::eventCreationFailed;
    case MenuBarCommandDragResult::cutByUser:
        return Result::cutByUser;
    }
    return Result::eventCreationFailed;
}

MenuBarCommandDragResult moveOwnControl(const Rect& control, const Rect& anchor) {
    switch (WindowServerStatusItemBridge::postCommandMove(ns::currentProcessIdentifier(), control, anchor,
                                                          {anchor.minX(), anchor.midY()})) {
    case WindowServerStatusItemEventResult::posted:
        return MenuBarCommandDragResult::posted;
    case WindowServerStatusItemEventResult::cancelled:
        return MenuBarCommandDragResult::cancelled;
    case WindowServerStatusItemEventResult::buttonHeld:
        return MenuBarCommandDragResult::itemMoved;
    case WindowServerStatusItemEventResult::cutByUser:
        return MenuBarCommandDragResult::cutByUser;
    case WindowServerStatusItemEventResult::unavailable:
    case WindowServerStatusItemEventResult::eventCreationFailed:
        break;
    }
    return MenuBarCommandDragResult::eventCreationFailed;
}

} // namespace MenuBarItemMover
