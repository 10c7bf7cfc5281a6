// Clicks on the menu bar clock in the native mode. While the restriction holds, the system leaves a
// click on the clock alone, so Notification Center would never open: a press on the clock lets the
// restriction go at once, the click is replayed on the clock a moment later, and the restriction
// comes back once the pointer has left the clock and Notification Center has closed again.
#include "Sources/native/NativeVisibilityController.hpp"

#include "Platform/api/Events.hpp"
#include "Platform/api/Screens.hpp"
#include "Platform/api/WindowList.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/ui/Application.hpp"
#include "Sources/items/NotificationCenterPanel.hpp"

#include <algorithm>
#include <utility>

namespace {

using PointerEvent = NativeClockLiftPolicy::PointerEvent;
using HeldPress = NativeClockLiftPolicy::HeldPress;

// The replayed click lands this long after the lift, once the system has let the bar go.
constexpr double replayDelay = 0.12;
// The restriction comes back no sooner than this after it is asked for...
constexpr double restoreDelay = 0.6;
// ...and not while Notification Center shows.
// The pointer counts as on the clock this close to its frame.
constexpr double clockSlop = 2;
// A click watch the system refused is asked for again this often, until it is granted.
constexpr double pointerWatchRetryInterval = 0.5;

constexpr ui::EventMask pointerMask = ui::EventMasks::leftMouseDown | ui::EventMasks::leftMouseUp |
                                      ui::EventMasks::mouseMoved | ui::EventMasks::leftMouseDragged;

// A point in the menu bar of one of the screens.
bool isInMenuBar(Point at) {
    const double thickness = ns::statusBarThickness();
    const auto screens = ns::screens();
    return std::any_of(screens.begin(), screens.end(), [&](const auto& screen) {
        const Rect& f = screen.frame;
        return f.minX() <= at.x && at.x <= f.maxX() && at.y <= f.maxY() && at.y >= f.maxY() - thickness;
    });
}

} // namespace

void NativeVisibilityController::observePointerForClockLift() {
    if (core_.runtimeMode() != MenuBarRuntimeMode::nativeVisibility) return;
    if (!watchPointerForClockLift()) state_.pointerWatchRetry.start(tasks_, retryPointerWatch());
}

rt::Task<void> NativeVisibilityController::retryPointerWatch() {
    // The system says nothing when it allows the watch again: only asking again tells.
    while (!state_.pointerMonitor.isActive()) {
        const bool slept = co_await rt::sleepFor(rt::seconds(pointerWatchRetryInterval));
        if (!slept || rt::isCancelled()) co_return;
        (void)watchPointerForClockLift();
    }
}

bool NativeVisibilityController::watchPointerForClockLift() {
    const rt::WeakOwner<NativeVisibilityController> self = weak_.owner();
    ui::Application* app = ui::Application::current();
    if (!app) return false;
    // The monitor sees every pointer movement on screen: it only notes the event and where it
    // happened, and leaves the work to a later turn. The place is the event's own: by the time the
    // work runs, the pointer may already be elsewhere.
    state_.pointerMonitor = app->addGlobalMonitor(pointerMask, [self](const ui::InputEvent& event) {
        rt::MainLoop* loop = rt::MainLoop::current();
        if (!loop) return;
        const PointerEvent kind = event.type == ui::EventType::leftMouseDown ? PointerEvent::pressed
                                  : event.type == ui::EventType::leftMouseUp ? PointerEvent::released
                                                                             : PointerEvent::moved;
        const Point at = event.location;
        loop->post([self, kind, at] {
            if (NativeVisibilityController* controller = self.get()) controller->handlePointerEvent(kind, at);
        });
    });
    return state_.pointerMonitor.isActive();
}

void NativeVisibilityController::handlePointerEvent(PointerEvent event, Point at) {
    State& native = state_;
    const bool restricted = core_.isBarCollapsed() || native.restriction.activePlan().has_value();
    const bool lifted = native.isLiftedForClock;
    if (!restricted && !lifted) return;

    // Only where a scan found the clock: a guessed place lies over whatever stands there (Control
    // Center, say), and the replay would close the menu the user just opened with it.
    const bool hit = isOnClock(at);
    const std::optional<HeldPress> held = native.clockHeldPress;

    switch (event) {
    case PointerEvent::moved:
        if (lifted && !held && !hit) scheduleRestrictionRestore();
        return;
    case PointerEvent::pressed:
        if (!hit) {
            native.clockHeldPress.reset();
            if (lifted) {
                scheduleRestrictionRestore();
            } else if (isInMenuBar(at)) {
                // The clock may have grown since the bar was last read with nothing of Corvane's
                // moving along (its control behind the notch, say): the bar is read again, and a
                // press that was on the clock after all is answered as one.
                native.clockRecheckTask.start(tasks_, clockUnderMissedPress(at, EventGate::markHand()));
            }
        } else if (!lifted) {
            native.clockHeldPress = HeldPress::lifted;
            liftRestrictionForClock();
        } else {
            // A further click on the clock while lifted: it reaches the clock as it is.
            native.clockHeldPress = HeldPress::passedThrough;
            native.clockRestoreTask.cancel();
            native.isClockRestorePending = false;
        }
        return;
    case PointerEvent::released:
        native.clockHeldPress.reset();
        if (hit && held == HeldPress::lifted) {
            // Without trust no click can be posted; the lift stays until a later event restores.
            // The replay belongs to this click: a press of the user's after it takes its moment.
            if (core_.isAccessibilityTrusted()) replayClockClick(at, EventGate::markHand());
            return;
        }
        if (lifted) scheduleRestrictionRestore();
        return;
    }
}

bool NativeVisibilityController::isOnClock(Point at) const {
    // Only where a scan found the clock: a guessed place lies over whatever stands there (Control
    // Center, say), and the replay would close the menu the user just opened with it.
    const std::vector<Rect>& areas = state_.clockRects;
    return std::any_of(areas.begin(), areas.end(),
                       [&](const Rect& area) { return area.insetBy(-clockSlop, -clockSlop).contains(at); });
}

rt::Task<void> NativeVisibilityController::clockUnderMissedPress(Point at, EventGate::HandMark since) {
    // The read passes its clock frames on as it ends (see MenuBarScanLoop::hostedScan).
    std::optional<std::vector<MenuBarItemSnapshot>> read = co_await core_.hostedBarItems();
    if (!read || rt::isCancelled() || state_.isLiftedForClock || !isOnClock(at)) co_return;
    if (!core_.isBarCollapsed() && !state_.restriction.activePlan()) co_return;
    // A press of the user's since this one, already let go, had its own answer.
    if (!EventGate::isHandDown() && EventGate::handCameSince(since)) co_return;
    liftRestrictionForClock();
    if (EventGate::isHandDown()) {
        // Still held: its release replays the click, as for a press the last read placed.
        state_.clockHeldPress = HeldPress::lifted;
        co_return;
    }
    if (core_.isAccessibilityTrusted()) replayClockClick(at, since);
}

void NativeVisibilityController::liftRestrictionForClock() {
    State& native = state_;
    native.clockRestoreTask.cancel();
    native.isClockRestorePending = false;
    if (native.isLiftedForClock) return;
    native.isLiftedForClock = true;
    native.clockLiftedAt = ns::systemUptime();
    // An expanded apply still in flight must not bring the list back under the user's click.
    std::exchange(native.expandedRestrictionTask, {}).cancel();
    ++native.expandedRestrictionGeneration;
    // The bar keeps its collapsed state and glyph: only the system's allow list goes.
    native.restriction.release();
}

void NativeVisibilityController::replayClockClick(Point at, EventGate::HandMark since) {
    State& native = state_;
    native.clockReplayTask.cancel();
    const double elapsed = native.clockLiftedAt ? ns::systemUptime() - *native.clockLiftedAt : 0;
    native.clockReplayTask.start(tasks_, clockReplayAfter(replayDelay - elapsed, at, since));
}

rt::Task<void> NativeVisibilityController::clockReplayAfter(double delay, Point at,
                                                            EventGate::HandMark since) {
    if (delay > 0) {
        const bool slept = co_await rt::sleepFor(rt::seconds(delay));
        if (!slept) co_return;
    }
    if (rt::isCancelled() || !state_.isLiftedForClock) co_return;
    // The user's own click already opened Notification Center: a second click would close it.
    if (!isNotificationCenterPresented()) {
        const auto screens = ns::screens();
        if (!screens.empty()) postClockClick({at.x, screens.front().frame.maxY() - at.y}, since);
    }
    scheduleRestrictionRestore();
}

void NativeVisibilityController::scheduleRestrictionRestore() {
    State& native = state_;
    // A pending restore keeps its time: moving the pointer about must not put it off.
    if (native.isClockRestorePending) return;
    native.isClockRestorePending = true;
    native.clockRestoreTask.start(tasks_, restoreAfterClockLift());
}

rt::Task<void> NativeVisibilityController::restoreAfterClockLift() {
    co_await rt::sleepFor(rt::seconds(restoreDelay));
    const bool closed = co_await NotificationCenterPanel::closed();
    if (!closed) co_return;
    State& native = state_;
    native.isClockRestorePending = false;
    if (!native.isLiftedForClock) co_return;
    native.isLiftedForClock = false;
    if (core_.isBarCollapsed()) {
        // A refusal leaves the bar unrestricted until the next apply, the next collapse say.
        co_await native.restriction.apply(currentNativePlan());
    } else {
        syncExpandedRestriction();
    }
}

void NativeVisibilityController::cancelClockLift() {
    State& native = state_;
    native.clockRestoreTask.cancel();
    native.clockReplayTask.cancel();
    native.clockRecheckTask.cancel();
    native.isClockRestorePending = false;
    native.clockHeldPress.reset();
    native.clockLiftedAt.reset();
    native.isLiftedForClock = false;
}

bool NativeVisibilityController::isNotificationCenterPresented() {
    return NotificationCenterPanel::isOpen();
}

void NativeVisibilityController::postClockClick(Point at, const EventGate::HandMark& since) {
    const auto source = cg::createEventSource(cg::EventSourceStateID::combinedSessionState);
    const auto down =
        cg::createMouseEvent(source.get(), cg::EventType::leftMouseDown, at, cg::MouseButton::left);
    const auto up = cg::createMouseEvent(source.get(), cg::EventType::leftMouseUp, at, cg::MouseButton::left);
    if (!down || !up) return;
    // Under the user's next press the click's moment has passed: it would end their press and leave
    // the pointer on the clock under their hand. The restore that follows takes its course.
    (void)EventGate::postAtOnce(cg::EventTapLocation::session, {&*down, &*up}, since);
}
