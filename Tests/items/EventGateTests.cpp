#include "ItemsSimSupport.hpp"

#include "Sources/items/EventGate.hpp"

#include <gtest/gtest.h>

namespace {

using namespace items_test;
using cg::EventType;
using Outcome = EventGate::Outcome;

class GateTest : public SimTest {
  protected:
    void SetUp() override {
        start(profile({app("Alpha", 100, 30, sim::ClickReaction::opensOnClick)}));
        sim::clearEventLog(*mac);
    }
    cg::Event mouse(EventType type, Point at) {
        return *cg::createMouseEvent(nullptr, type, at, cg::MouseButton::left);
    }
    void hand(EventType type) { sim::userMouse(*mac, type, desktop); }
    std::size_t posted() const {
        std::size_t n = 0;
        for (const auto& e : mouseEvents())
            n += e.route != sim::EventRoute::hardware ? 1 : 0;
        return n;
    }
    const Point desktop{600, 600};
};

// A whole click at once goes out only while no button is down and the hand has not come down since
// it was planned; a hand that came and went since counts too. Corvane's own press still out holds
// it back as well: two gestures never mix. A click that goes out brings the pointer back where it
// stood, also when the user moved it after the plan: there is where they want it.
TEST_F(GateTest, AClickAtOnceGoesOutOnlyWhenTheHandLeftItsMomentAlone) {
    struct Case {
        const char* name;
        bool pressBeforeMark, pressAfterMark, releaseAfter, ownPressOut, moveAfterMark;
        Outcome outcome;
    };
    const Case cases[] = {
        {"nothing", false, false, false, false, false, Outcome::posted},
        {"a click of the user's before the plan", true, false, true, false, false, Outcome::posted},
        {"held since before the plan", true, false, false, false, false, Outcome::handHeld},
        {"came down since, held", false, true, false, false, false, Outcome::handHeld},
        {"came down and went up since", false, true, true, false, false, Outcome::cutByUser},
        {"a press of Corvane's still out", false, false, false, true, false, Outcome::handHeld},
        {"a move of the user's since the plan", false, false, false, false, true, Outcome::posted},
    };
    const Point center{axFrame(itemNamed("Alpha")).midX(), axFrame(itemNamed("Alpha")).midY()};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.pressBeforeMark) hand(EventType::leftMouseDown);
        if (c.pressBeforeMark && c.releaseAfter) hand(EventType::leftMouseUp);
        if (c.ownPressOut)
            cg::postEvent(cg::EventTapLocation::session, mouse(EventType::leftMouseDown, {5, 700}));
        const auto mark = EventGate::markHand();
        if (c.pressAfterMark) hand(EventType::leftMouseDown);
        if (c.pressAfterMark && c.releaseAfter) hand(EventType::leftMouseUp);
        if (c.moveAfterMark) hand(EventType::mouseMoved);
        const Point pointer = sim::cursorLocation(*mac);
        const std::size_t before = posted();
        const auto down = mouse(EventType::leftMouseDown, center);
        const auto up = mouse(EventType::leftMouseUp, center);
        EXPECT_EQ(EventGate::postAtOnce(cg::EventTapLocation::session, {&down, &up}, mark), c.outcome)
            << log();
        // The press, the release, and the move that brings the pointer back from the item.
        EXPECT_EQ(posted() - before, c.outcome == Outcome::posted ? 3u : 0u) << log();
        mac->runUntilIdle();
        EXPECT_EQ(mac->isMenuOpen(itemNamed("Alpha")), c.outcome == Outcome::posted) << log();
        EXPECT_EQ(sim::cursorLocation(*mac), pointer) << log();
    }
}

// A gesture: nothing starts under a held button; once the hand came down nothing more of it goes
// out, to the tap or to a process, and the pointer stays where the hand has it.
TEST_F(GateTest, AGestureStopsAtTheHandAndLeavesItThePointer) {
    const Point start = sim::cursorLocation(*mac);
    const Point there{300, 12};
    {
        EventGate::Gesture gesture(nullptr, cg::EventTapLocation::session);
        EXPECT_FALSE(gesture.post(mouse(EventType::mouseMoved, there))); // not begun
        ASSERT_TRUE(gesture.begin());
        EXPECT_TRUE(gesture.post(mouse(EventType::mouseMoved, there)));
        EXPECT_EQ(gesture.outcome(), Outcome::posted);
        gesture.restorePointer();
        EXPECT_EQ(sim::cursorLocation(*mac), start) << log();
    }
    {
        EventGate::Gesture gesture(nullptr, cg::EventTapLocation::session);
        ASSERT_TRUE(gesture.begin());
        EXPECT_TRUE(gesture.post(mouse(EventType::mouseMoved, there)));
        hand(EventType::leftMouseDown);
        hand(EventType::leftMouseUp);
        const std::size_t before = posted();
        EXPECT_FALSE(gesture.post(mouse(EventType::mouseMoved, there)));
        EXPECT_FALSE(gesture.postToPid(mac->statusItem(itemNamed("Alpha"))->owner,
                                       mouse(EventType::leftMouseDown, there)));
        EXPECT_EQ(gesture.outcome(), Outcome::cutByUser);
        gesture.restorePointer();
        EXPECT_EQ(posted(), before) << log();
        EXPECT_EQ(sim::cursorLocation(*mac), desktop) << log();
    }
    hand(EventType::leftMouseDown);
    EventGate::Gesture held(nullptr, cg::EventTapLocation::session);
    EXPECT_TRUE(EventGate::isHandDown());
    EXPECT_FALSE(held.begin());
    EXPECT_FALSE(EventGate::waitForRelease(0));
    hand(EventType::leftMouseUp);
    EXPECT_TRUE(EventGate::waitForRelease(0));
    EXPECT_FALSE(EventGate::isHandDown());
}

// A move of the user's pointer before the gesture's press cuts it: the press would land where they
// no longer point. After the press a move lets the drag end (a button of Corvane's is down), and
// the pointer the drag carried off goes back where the user took it, not to the gesture's start; a
// move of theirs after the last event of Corvane's leaves it alone. A move to a process is not cut.
TEST_F(GateTest, AMoveOfTheUsersBeforeThePressCutsTheGestureAndKeepsThePointerTheirs) {
    const Point there{300, 12};
    {
        EventGate::Gesture gesture(nullptr, cg::EventTapLocation::session);
        ASSERT_TRUE(gesture.begin());
        EXPECT_TRUE(gesture.post(mouse(EventType::mouseMoved, there)));
        hand(EventType::mouseMoved);
        const std::size_t before = posted();
        EXPECT_FALSE(gesture.post(mouse(EventType::leftMouseDown, there)));
        EXPECT_EQ(gesture.outcome(), Outcome::cutByUser);
        gesture.restorePointer();
        EXPECT_EQ(posted(), before) << log();
        EXPECT_EQ(sim::cursorLocation(*mac), desktop) << log();
    }
    {
        EventGate::Gesture gesture(nullptr, cg::EventTapLocation::session);
        ASSERT_TRUE(gesture.begin());
        EXPECT_TRUE(gesture.post(mouse(EventType::leftMouseDown, there)));
        hand(EventType::mouseMoved);
        EXPECT_TRUE(gesture.post(mouse(EventType::leftMouseDragged, {320, 12})));
        EXPECT_TRUE(gesture.post(mouse(EventType::leftMouseUp, {320, 12})));
        EXPECT_EQ(gesture.outcome(), Outcome::posted);
        EXPECT_EQ(sim::cursorLocation(*mac), (Point{320, 12})) << log();
        gesture.restorePointer();
        EXPECT_EQ(sim::cursorLocation(*mac), desktop) << log();
    }
    {
        const Point later{700, 500};
        EventGate::Gesture gesture(nullptr, cg::EventTapLocation::session);
        ASSERT_TRUE(gesture.begin());
        EXPECT_TRUE(gesture.post(mouse(EventType::leftMouseDown, there)));
        hand(EventType::mouseMoved);
        EXPECT_TRUE(gesture.post(mouse(EventType::leftMouseUp, there)));
        sim::userMouse(*mac, EventType::mouseMoved, later);
        const std::size_t before = posted();
        gesture.restorePointer();
        EXPECT_EQ(posted(), before) << log();
        EXPECT_EQ(sim::cursorLocation(*mac), later) << log();
    }
    {
        EventGate::Gesture gesture(nullptr, cg::EventTapLocation::session);
        ASSERT_TRUE(gesture.begin());
        hand(EventType::mouseMoved);
        EXPECT_TRUE(gesture.postToPid(mac->statusItem(itemNamed("Alpha"))->owner,
                                      mouse(EventType::leftMouseDown, there)));
        EXPECT_EQ(gesture.outcome(), Outcome::posted);
    }
}

} // namespace
