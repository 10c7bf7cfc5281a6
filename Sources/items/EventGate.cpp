#include "Sources/items/EventGate.hpp"

#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Cancellation.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/Sleep.hpp"

#include <cmath>
#include <mutex>

namespace EventGate {

std::uint32_t pointerMoves();

namespace {

constexpr cg::MouseButton buttons[] = {cg::MouseButton::left, cg::MouseButton::right,
                                       cg::MouseButton::center};

// The pointer a gesture owes back: the user's press met it where Corvane held the pointer and was
// still down at its end. Once the hand lets go it goes back to where the user left it, while it
// still stands where the gesture left it and the user has not moved it since; a gesture that starts
// meanwhile starts from the user's spot. One per main loop: one per Corvane on a Mac.
struct OwedPointer {
    std::mutex mutex;
    std::optional<Point> spot;
    Point leftAt;
    std::uint32_t moves = 0;
    bool watching = false;
};

OwedPointer* owedPointer() {
    auto* loop = rt::MainLoop::current();
    if (!loop) return nullptr;
    return &loop->local<OwedPointer>([] { return std::make_shared<OwedPointer>(); });
}

bool near(Point a, Point b) {
    return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1;
}

// The spot still owed, under the lock: dropped once the user has moved the pointer or it no longer
// stands where the gesture left it (a release elsewhere, another gesture since).
std::optional<Point> stillOwed(OwedPointer& owed) {
    if (owed.spot && (owed.moves != pointerMoves() || !near(cg::cursorLocation(), owed.leftAt)))
        owed.spot.reset();
    return owed.spot;
}

// How often the pointer owed back looks for the hand to let go.
constexpr double owedPointerSlice = 0.05;

// Work the loop holds goes with it: the watch never outlives its Corvane's loop.
void watchOwedPointer(rt::MainLoop& loop) {
    loop.postAfter(rt::seconds(owedPointerSlice), [&loop] {
        OwedPointer* owed = owedPointer();
        if (!owed) return;
        std::optional<Point> spot;
        {
            std::lock_guard lock(owed->mutex);
            if (isHandDown() && stillOwed(*owed)) {
                watchOwedPointer(loop);
                return;
            }
            spot = stillOwed(*owed);
            owed->spot.reset();
            owed->watching = false;
        }
        if (!spot) return;
        if (auto back =
                cg::createMouseEvent(nullptr, cg::EventType::mouseMoved, *spot, cg::MouseButton::left))
            cg::postEvent(cg::EventTapLocation::session, *back);
        else
            cg::warpMouseCursorPosition(*spot);
    });
}

// A press of Corvane's still out counts too: two gestures must not mix either.
bool anyButtonDown() {
    return cg::pressedMouseButtons() != 0 || isHandDown();
}

// How often the waits look at the buttons.
constexpr double blockingSlice = 0.02;
constexpr double mainActorSlice = 0.1;

} // namespace

bool isHandDown() {
    for (cg::MouseButton button : buttons)
        if (cg::eventSourceButtonState(cg::EventSourceStateID::hidSystemState, button)) return true;
    return false;
}

HandMark markHand() {
    using T = cg::EventType;
    std::uint32_t presses = 0;
    for (T type : {T::leftMouseDown, T::rightMouseDown, T::otherMouseDown})
        presses += cg::eventSourceCounterForEventType(cg::EventSourceStateID::hidSystemState, type);
    return {presses};
}

// The user's own moves of the pointer, as the HID system counts them.
std::uint32_t pointerMoves() {
    return cg::eventSourceCounterForEventType(cg::EventSourceStateID::hidSystemState,
                                              cg::EventType::mouseMoved);
}

PointerMark markPointer() {
    return {pointerMoves()};
}

bool handCameSince(const HandMark& mark) {
    return isHandDown() || markHand() != mark;
}

bool waitForRelease(double limit) {
    const double deadline = ns::systemUptime() + limit;
    while (anyButtonDown()) {
        if (rt::isCancelled() || ns::systemUptime() >= deadline) return false;
        if (!rt::blockingWait(rt::seconds(blockingSlice))) return false;
    }
    return !rt::isCancelled();
}

rt::Task<bool> released(std::optional<double> limit) {
    const double start = ns::systemUptime();
    while (anyButtonDown()) {
        if (limit && ns::systemUptime() - start >= *limit) co_return false;
        const bool slept = co_await rt::sleepFor(rt::seconds(mainActorSlice));
        (void)slept;
        if (rt::isCancelled()) co_return false;
    }
    co_return true;
}

// ---- Gestures ---------------------------------------------------------------------------------------

Gesture::Gesture(const cg::EventSource* source, cg::EventTapLocation tap) : source_(source), tap_(tap) {
    // Where the pointer stands is read without an event when none can be made: the gesture still
    // owes the user their pointer back, by a warp if the move back cannot be made either.
    const auto probe = cg::createEvent(source);
    location_ = probe ? probe->location() : cg::cursorLocation();
    if (OwedPointer* owed = owedPointer()) {
        std::lock_guard lock(owed->mutex);
        if (auto spot = stillOwed(*owed)) location_ = *spot;
    }
    back_ = cg::createMouseEvent(source, cg::EventType::mouseMoved, *location_, cg::MouseButton::left);
}

bool Gesture::begin() {
    if (anyButtonDown()) return false;
    start_ = markHand();
    pointerMoves_ = movesSeen_ = pointerMoves();
    userSpot_.reset();
    pressOut_ = cutByMove_ = false;
    return true;
}

bool Gesture::metHand() const {
    return start_ && (cutByMove_ || handCameSince(*start_));
}

bool Gesture::mayPost(const cg::Event& event, bool movesPointer) {
    if (!start_ || metHand()) return false;
    if (movesPointer) {
        const std::uint32_t moves = pointerMoves();
        if (moves != movesSeen_) {
            if (!pressOut_) {
                cutByMove_ = true;
                return false;
            }
            // A press already out must be carried to its release, and that takes the pointer off
            // where the user just put it: note where that was, so the end brings it back there.
            movesSeen_ = moves;
            userSpot_ = cg::cursorLocation();
        }
    }
    const auto type = event.type();
    if (type == cg::EventType::leftMouseDown || type == cg::EventType::rightMouseDown ||
        type == cg::EventType::otherMouseDown)
        pressOut_ = true;
    return true;
}

bool Gesture::post(const cg::Event& event) {
    if (!mayPost(event, true)) return false;
    cg::postEvent(tap_, event);
    lastAt_ = cg::cursorLocation();
    return true;
}

bool Gesture::postToPid(std::int32_t processIdentifier, const cg::Event& event) {
    if (!mayPost(event, false)) return false;
    cg::postEventToPid(processIdentifier, event);
    return true;
}

void Gesture::restorePointer() const {
    if (!location_ || cutByMove_) return;
    if (!start_ && isHandDown()) return;
    if (metHand()) {
        // The user's press met the gesture. One made elsewhere took the pointer there, where it
        // stays. One made where Corvane held the pointer landed there; once let go, the pointer
        // still goes back to where their hand left it, or it would stay on the bar, or in a corner,
        // for the next gesture to take as the user's.
        const Point now = cg::cursorLocation();
        OwedPointer* owed = owedPointer();
        if (!lastAt_ || !near(now, *lastAt_)) {
            if (owed) {
                std::lock_guard lock(owed->mutex);
                owed->spot.reset();
            }
            return;
        }
        if (isHandDown()) {
            // The user's spot: where the gesture found the pointer, or where they moved it while
            // its press was out, if nothing of theirs moved it since.
            std::optional<Point> spot;
            if (pointerMoves() == pointerMoves_)
                spot = location_;
            else if (pointerMoves() == movesSeen_)
                spot = userSpot_;
            if (!spot || !owed) return;
            auto* loop = rt::MainLoop::current();
            std::lock_guard lock(owed->mutex);
            owed->spot = *spot;
            owed->leftAt = now;
            owed->moves = pointerMoves();
            if (!owed->watching && loop) {
                owed->watching = true;
                watchOwedPointer(*loop);
            }
            return;
        }
    }
    if (OwedPointer* owed = owedPointer()) {
        std::lock_guard lock(owed->mutex);
        owed->spot.reset();
    }
    if (start_ && pointerMoves() != pointerMoves_) {
        // The user moved the pointer during the gesture. Where nothing of Corvane's moved it since,
        // it stands where they took it; otherwise the steps after the press carried it off, and it
        // goes back to where they put it.
        if (pointerMoves() != movesSeen_ || !userSpot_) return;
        if (auto there =
                cg::createMouseEvent(source_, cg::EventType::mouseMoved, *userSpot_, cg::MouseButton::left))
            cg::postEvent(tap_, *there);
        else
            cg::warpMouseCursorPosition(*userSpot_);
        return;
    }
    if (back_)
        cg::postEvent(tap_, *back_);
    else
        cg::warpMouseCursorPosition(*location_);
}

Outcome postAtOnce(cg::EventTapLocation tap, std::initializer_list<const cg::Event*> events,
                   const HandMark& since) {
    if (anyButtonDown()) return Outcome::handHeld;
    if (handCameSince(since)) return Outcome::cutByUser;
    // The pointer stands where the user's hand left it, which need not be where the gesture was
    // planned (they may have moved on since): the events carry it off, and it goes back there.
    const auto probe = cg::createEvent(nullptr);
    const Point hand = probe ? probe->location() : cg::cursorLocation();
    std::optional<Point> last;
    for (const cg::Event* event : events) {
        if (!event) continue;
        cg::postEvent(tap, *event);
        last = event->location();
    }
    if (last) {
        if (!near(hand, *last)) {
            if (auto back =
                    cg::createMouseEvent(nullptr, cg::EventType::mouseMoved, hand, cg::MouseButton::left))
                cg::postEvent(tap, *back);
            else
                cg::warpMouseCursorPosition(hand);
        }
    }
    return Outcome::posted;
}

void postKeyToPid(std::int32_t processIdentifier, const cg::Event& event) {
    cg::postEventToPid(processIdentifier, event);
}

} // namespace EventGate
