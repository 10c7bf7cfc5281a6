/*
 * Reduces scroll events to samples with a single phase, then sums their vertical travel until a
 * gesture yields a swipe. The sum and the fired flag live in the recogniser, so one gesture's
 * samples must reach the same instance in order.
 */
#include "Sources/tray/TrayGestures.hpp"

#include <cmath>

namespace {
constexpr double swipeTravel = 24;
}

TrayScrollSample::TrayScrollSample(const ui::InputEvent& e)
    : isMomentum(e.momentumPhase != ui::Phase::none), hasPreciseScrollingDeltas(e.hasPreciseScrollingDeltas),
      deltaX(e.scrollingDeltaX), deltaY(e.scrollingDeltaY),
      isDirectionInvertedFromDevice(e.isDirectionInvertedFromDevice) {
    if (e.phase & (ui::Phase::began | ui::Phase::mayBegin))
        phase = Phase::began;
    else if (e.phase & (ui::Phase::changed | ui::Phase::stationary))
        phase = Phase::changed;
    else if (e.phase & (ui::Phase::ended | ui::Phase::cancelled))
        phase = Phase::ended;
    else
        phase = Phase::none;
}

std::optional<TraySwipe> TrayScrollGesture::feed(const TrayScrollSample& s) {
    // Returns before the state is touched, so momentum neither adds travel nor resets the gesture.
    if (!s.hasPreciseScrollingDeltas || s.isMomentum) return std::nullopt;
    using Phase = TrayScrollSample::Phase;
    switch (s.phase) {
    case Phase::ended:
    case Phase::none:
        *this = {};
        return std::nullopt;
    case Phase::began:
        *this = {};
        break;
    case Phase::changed:
        if (hasFired) return std::nullopt;
        break;
    }
    if (std::fabs(s.deltaX) > std::fabs(s.deltaY)) return std::nullopt; // sideways
    // Inverted deltas of -10, -10 and -5 sum to 25, so the third sample fires up.
    travel += s.isDirectionInvertedFromDevice ? -s.deltaY : s.deltaY;
    if (std::fabs(travel) < swipeTravel) return std::nullopt;
    hasFired = true;
    return travel > 0 ? TraySwipe::up : TraySwipe::down;
}
