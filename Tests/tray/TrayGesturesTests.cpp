/*
 * Feeds hand-made scroll samples to the gesture recognizer and checks what each one yields. Travel
 * adds up across the samples of a gesture, so their order matters, and each list of samples gets a
 * fresh recognizer.
 */
#include "Sources/tray/TrayGestures.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Phase = TrayScrollSample::Phase;

// Takes dy before dx, the reverse of the sample's own field order, so that vertical cases can
// leave dx out.
TrayScrollSample finger(Phase phase, double dy, double dx = 0, bool inverted = false) {
    return {phase, false, true, dx, dy, inverted};
}

std::vector<std::optional<TraySwipe>> feedAll(const std::vector<TrayScrollSample>& samples) {
    TrayScrollGesture gesture;
    std::vector<std::optional<TraySwipe>> out;
    for (const auto& s : samples)
        out.push_back(gesture.feed(s));
    return out;
}

// Needs at least one sample, since back() on an empty vector is undefined.
std::optional<TraySwipe> last(const std::vector<TrayScrollSample>& samples) {
    return feedAll(samples).back();
}

TEST(TrayScrollGesture, SwipesNeed24PointsOfMostlyVerticalFingerTravel) {
    struct Case {
        const char* what;
        std::vector<TrayScrollSample> samples;
        std::optional<TraySwipe> result;
    };
    TrayScrollSample momentum = finger(Phase::changed, 30);
    momentum.isMomentum = true;
    TrayScrollSample coarse = finger(Phase::changed, 30);
    coarse.hasPreciseScrollingDeltas = false;
    // The sideways case sums to 30 up against 21 across, so comparing totals would not reject it;
    // its second sample alone is 20 against 21. In the last case 20 + 10 would pass 24 if the end
    // did not clear the travel.
    const Case cases[] = {
        {"23 pt", {finger(Phase::began, 10), finger(Phase::changed, 13)}, std::nullopt},
        {"24 pt up", {finger(Phase::began, 10), finger(Phase::changed, 14)}, TraySwipe::up},
        {"24 pt down", {finger(Phase::began, -10), finger(Phase::changed, -14)}, TraySwipe::down},
        {"inverted scrolling compensated", {finger(Phase::began, -24, 0, true)}, TraySwipe::up},
        {"sideways ignored", {finger(Phase::began, 10), finger(Phase::changed, 20, 21)}, std::nullopt},
        {"momentum ignored", {finger(Phase::began, 10), momentum}, std::nullopt},
        {"coarse deltas ignored", {finger(Phase::began, 10), coarse}, std::nullopt},
        {"an ended gesture starts over",
         {finger(Phase::began, 20), finger(Phase::ended, 0), finger(Phase::changed, 10)},
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(last(c.samples), c.result) << c.what;
}

TEST(TrayScrollGesture, OneSwipePerGestureUntilANewOneBegins) {
    const auto results = feedAll({finger(Phase::began, 30), finger(Phase::changed, 30),
                                  finger(Phase::changed, -90), finger(Phase::began, 25)});
    EXPECT_EQ(results, (std::vector<std::optional<TraySwipe>>{TraySwipe::up, std::nullopt, std::nullopt,
                                                              TraySwipe::up}));
    // Momentum neither counts nor resets.
    TrayScrollGesture gesture;
    gesture.feed(finger(Phase::began, 20));
    // An ended phase on purpose: from a finger it would clear the 20 points, so the momentum flag
    // has to outweigh the phase.
    TrayScrollSample momentum = finger(Phase::ended, 0);
    momentum.isMomentum = true;
    EXPECT_EQ(gesture.feed(momentum), std::nullopt);
    EXPECT_EQ(gesture.travel, 20);
}

} // namespace
