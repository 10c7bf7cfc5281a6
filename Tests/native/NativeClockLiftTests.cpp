#include "Sources/native/NativeVisibilityController.hpp"
#include "Tests/native/NativeTestSupport.hpp"

#include "Platform/sim/SimEvents.hpp"
#include "Sources/native/NativeVisibilityPolicy.hpp"

#include <gtest/gtest.h>

namespace {

using PointerEvent = NativeClockLiftPolicy::PointerEvent;

// A native-mode Corvane, collapsed with beta hidden, the control pinned and the bar quiet.
struct ClockLift : nativetest::NativeCorvane {
    void SetUp() override {
        NativeCorvane::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(c.manager->collapse(true));
        c.run(3);
        ASSERT_TRUE(restricted());
        sim::clearEventLog(c.mac);
    }

    bool restricted() const { return c.mac.visibilityAllowList().has_value(); }
    bool lifted() const { return c.manager->nativeVisibility().isLiftedForClock(); }
    sim::ItemID clock() const { return *c.mac.findItem("Clock"); }
    // The middle of the clock, in top-left coordinates for the user's events and AppKit ones for
    // the handler.
    Point clockTopLeft() const { return *sim::itemCenter(c.mac, clock()); }
    Point clockAppKit() const {
        const Rect frame = *c.mac.itemFrame(clock());
        return {frame.midX(), frame.midY()};
    }
    static Point awayAppKit() { return {300, 500}; }

    // The clicks Corvane posted on the clock, by the uptime of their press.
    std::vector<double> replays() {
        std::vector<double> at;
        for (const auto& entry : sim::eventLog(c.mac))
            if (entry.kind == sim::EventLogEntry::Kind::event && entry.route == sim::EventRoute::sessionTap &&
                entry.type() == cg::EventType::leftMouseDown && entry.targetItem == clock())
                at.push_back(rt::toSeconds(entry.at));
        return at;
    }
    double now() const { return rt::toSeconds(c.mac.uptime()); }
    void user(cg::EventType type, Point at) { sim::userMouse(c.mac, type, at); }
};

// A press on the clock whose turn comes after the manager was released reaches nothing: the
// monitor's events hold the native mode weakly, so there is no lift and no replayed click.
TEST_F(ClockLift, APressStillWaitingForItsTurnWhenTheManagerGoesReachesNothing) {
    user(cg::EventType::leftMouseDown, clockTopLeft());
    user(cg::EventType::leftMouseUp, clockTopLeft());
    std::weak_ptr<MenuBarManager> watch = c.manager;
    c.manager.reset();
    ASSERT_TRUE(watch.expired());
    c.run(1);
    EXPECT_TRUE(replays().empty());
    EXPECT_FALSE(c.mac.isNotificationCenterOpen());
}

// Press and release on the clock: the restriction goes at the press (the bar stays collapsed), the
// click is replayed 0.12 s after the lift and opens Notification Center, and the restriction comes
// back only once Notification Center has closed.
TEST_F(ClockLift, AClickOnTheClockOpensNotificationCenterAndTheRestrictionWaitsForItToClose) {
    const double pressedAt = now();
    user(cg::EventType::leftMouseDown, clockTopLeft());
    user(cg::EventType::leftMouseUp, clockTopLeft());
    // The user's own click came under the assertion: the system left it alone.
    EXPECT_FALSE(c.mac.isNotificationCenterOpen());
    c.run(0.05);
    EXPECT_TRUE(lifted());
    EXPECT_FALSE(restricted());
    EXPECT_TRUE(c.manager->isCollapsed.get());

    c.run(0.2);
    ASSERT_EQ(replays().size(), 1u);
    EXPECT_NEAR(replays()[0] - pressedAt, 0.12, 0.01);
    EXPECT_TRUE(c.mac.isNotificationCenterOpen());
    EXPECT_TRUE(c.manager->nativeVisibility().isNotificationCenterPresented());

    c.run(10);
    EXPECT_FALSE(restricted()) << "Notification Center still shows";
    EXPECT_TRUE(lifted());

    // A press elsewhere closes it; the next look, at most 0.5 s later, brings the restriction back.
    const Point desktop{300, 600};
    user(cg::EventType::leftMouseDown, desktop);
    user(cg::EventType::leftMouseUp, desktop);
    EXPECT_FALSE(c.mac.isNotificationCenterOpen());
    c.run(0.6);
    EXPECT_TRUE(restricted());
    EXPECT_FALSE(lifted());
    EXPECT_TRUE(c.mac.keptOutByAllowList(*c.mac.findItem("beta")));
    EXPECT_EQ(replays().size(), 1u);
}

// The release is judged where it happened: a quick release and a move away before Corvane's turn
// still replay the click.
TEST_F(ClockLift, AReleaseIsJudgedWhereItHappenedNotWhereThePointerIsLater) {
    user(cg::EventType::leftMouseDown, clockTopLeft());
    user(cg::EventType::leftMouseUp, clockTopLeft());
    user(cg::EventType::mouseMoved, {300, 600});
    c.run(0.3);
    EXPECT_EQ(replays().size(), 1u);
    EXPECT_TRUE(c.mac.isNotificationCenterOpen());
}

// A release later than 0.12 s after the lift replays at once; a replay whose events cannot be made
// posts nothing and still restores, 0.6 s later, as Notification Center never opened.
TEST_F(ClockLift, ALateReleaseReplaysAtOnceAndALostReplayStillRestores) {
    user(cg::EventType::leftMouseDown, clockTopLeft());
    c.run(0.3);
    EXPECT_EQ(sim::pressedMouseButtons(c.mac), 1u);
    EXPECT_TRUE(lifted());
    const double releasedAt = now();
    user(cg::EventType::leftMouseUp, clockTopLeft());
    c.run(0.05);
    ASSERT_EQ(replays().size(), 1u);
    EXPECT_NEAR(replays()[0], releasedAt, 0.01);

    // Closed again by Escape; then a second click whose replay fails.
    sim::userKey(c.mac, cg::Key::escape);
    EXPECT_FALSE(c.mac.isNotificationCenterOpen());
    c.run(1);
    ASSERT_TRUE(restricted());
    sim::eventFaults(c.mac).eventCreationFailures = -1;
    user(cg::EventType::leftMouseDown, clockTopLeft());
    user(cg::EventType::leftMouseUp, clockTopLeft());
    c.run(0.12 + 0.55);
    EXPECT_FALSE(restricted());
    c.run(0.1);
    EXPECT_TRUE(restricted());
    EXPECT_FALSE(c.mac.isNotificationCenterOpen());
    EXPECT_EQ(replays().size(), 1u);
}

// One row per way the pointer handler can go, driven straight into the handler; what shows a second
// later: whether the restriction holds, whether the bar is lifted, how many clicks were replayed.
TEST_F(ClockLift, ThePointerHandlerActsByTheEventThePlaceAndThePressHeld) {
    enum Where { onClock, away };
    struct Step {
        PointerEvent event;
        Where where;
    };
    struct Row {
        const char* what;
        bool trusted;
        std::vector<Step> steps;
        bool restricted;
        bool lifted;
        std::size_t replays;
    };
    using E = PointerEvent;
    const Row rows[] = {
        {"a move while restricted does nothing",
         true,
         {{E::moved, onClock}, {E::moved, away}},
         true,
         false,
         0},
        {"a press away while restricted does nothing",
         true,
         {{E::pressed, away}, {E::released, away}},
         true,
         false,
         0},
        {"a press on the clock lifts and holds the lift", true, {{E::pressed, onClock}}, false, true, 0},
        {"a move away while the press is held does nothing",
         true,
         {{E::pressed, onClock}, {E::moved, away}},
         false,
         true,
         0},
        {"a release on the clock replays",
         true,
         {{E::pressed, onClock}, {E::released, onClock}},
         false,
         true,
         1},
        {"a release away restores", true, {{E::pressed, onClock}, {E::released, away}}, true, false, 0},
        {"without trust a release on the clock keeps the lift",
         false,
         {{E::pressed, onClock}, {E::released, onClock}},
         false,
         true,
         0},
        {"then a move on the clock changes nothing",
         false,
         {{E::pressed, onClock}, {E::released, onClock}, {E::moved, onClock}},
         false,
         true,
         0},
        {"then a move away restores",
         false,
         {{E::pressed, onClock}, {E::released, onClock}, {E::moved, away}},
         true,
         false,
         0},
        {"then a press away restores",
         false,
         {{E::pressed, onClock}, {E::released, onClock}, {E::pressed, away}},
         true,
         false,
         0},
        {"a press on the clock while lifted cancels the pending restore",
         true,
         {{E::pressed, onClock}, {E::released, away}, {E::pressed, onClock}},
         false,
         true,
         0},
        {"and its release schedules a new one",
         true,
         {{E::pressed, onClock}, {E::released, away}, {E::pressed, onClock}, {E::released, onClock}},
         true,
         false,
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        c.mac.setTrusted(row.trusted);
        c.manager->accessibilityPermission().refresh();
        c.run(0.1);
        sim::clearEventLog(c.mac);
        for (const Step& step : row.steps)
            c.manager->nativeVisibility().handlePointerEvent(
                step.event, step.where == onClock ? clockAppKit() : awayAppKit());
        c.run(1);
        EXPECT_EQ(restricted(), row.restricted);
        EXPECT_EQ(lifted(), row.lifted);
        EXPECT_EQ(replays().size(), row.replays);
        // Back to the collapsed bar for the next row.
        c.mac.setNotificationCenterOpen(false);
        c.manager->expand(false);
        ASSERT_TRUE(c.manager->collapse(false));
        c.run(2);
        ASSERT_TRUE(restricted());
        ASSERT_FALSE(lifted());
    }
}

// Expanded without a restriction the clock is the system's business; an expand or a collapse ends a
// lift at once, and nothing of it acts afterwards.
TEST_F(ClockLift, ExpandAndCollapseEndTheLiftAndAnUnrestrictedBarIgnoresTheClock) {
    c.manager->nativeVisibility().handlePointerEvent(PointerEvent::pressed, clockAppKit());
    ASSERT_TRUE(lifted());
    c.manager->nativeVisibility().handlePointerEvent(PointerEvent::released,
                                                     awayAppKit()); // a restore is pending
    c.manager->expand(false);
    EXPECT_FALSE(lifted());
    c.run(1);
    EXPECT_FALSE(restricted()) << "the pending restore must not restrict the expanded bar";

    c.manager->nativeVisibility().handlePointerEvent(PointerEvent::pressed, clockAppKit());
    EXPECT_FALSE(lifted());

    ASSERT_TRUE(c.manager->collapse(false));
    c.run(2);
    c.manager->nativeVisibility().handlePointerEvent(PointerEvent::pressed, clockAppKit());
    c.manager->nativeVisibility().handlePointerEvent(PointerEvent::released, clockAppKit());
    ASSERT_TRUE(lifted());
    auto collapsing = rt::spawn(c.mac.loop(), c.manager->performNativeCollapse(false));
    c.run(0.05);
    EXPECT_FALSE(lifted());
    c.run(2);
    EXPECT_EQ(collapsing.result(), NativeCollapseOutcome::done);
    EXPECT_TRUE(restricted());
    EXPECT_TRUE(replays().empty()) << "the replay pending at the collapse never ran";
}

// Once a scan no longer finds the clock, no place stands for it: a press at the right end of the bar,
// where Control Center stands, lifts nothing and has nothing replayed on it.
TEST_F(ClockLift, WithoutAScannedClockNoPressLiftsTheRestriction) {
    c.mac.removeStatusItem(clock());
    c.manager->scanMenuBarItems();
    c.run(2);
    ASSERT_TRUE(c.manager->nativeVisibility().clockRects().empty());
    const Rect screen = c.mac.screens().front().frame;
    for (const Point at : {Point{screen.maxX() - 10, 11}, Point{screen.maxX() - 30, 11}}) {
        user(cg::EventType::leftMouseDown, at);
        user(cg::EventType::leftMouseUp, at);
        c.run(1);
        EXPECT_FALSE(lifted());
        EXPECT_TRUE(restricted());
    }
    for (const auto& entry : sim::eventLog(c.mac))
        EXPECT_NE(entry.route, sim::EventRoute::sessionTap) << "nothing was replayed";
}

} // namespace
