#include "ItemsSimSupport.hpp"

#include "Sources/items/ControlLanePolicy.hpp"
#include "Sources/items/MenuBarItemMover.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using namespace items_test;
using cg::EventType;
using Result = MenuBarMoveResult;

// ---- Pure geometry -------------------------------------------------------------------------------

TEST(MoverGeometry, TheBoundaryIsTheGlyphsLeftEdgeOrTheSpacersRightEdgeWhenFurtherLeft) {
    struct Case {
        const char* name;
        double glyphWidth;
        std::optional<Rect> spacer;
        Rect glyph;
        double boundary;
    };
    const Rect control(1000, 1056, 40, 24);
    const std::vector<Case> cases = {
        {"glyph narrower than the button", 24, std::nullopt, Rect(1016, 1056, 24, 24), 1016},
        {"negative glyph width counts as 0", -5, std::nullopt, Rect(1040, 1056, 0, 24), 1040},
        {"glyph wider than the button", 60, std::nullopt, Rect(1000, 1056, 40, 24), 1000},
        {"spacer left of the glyph", 24, Rect(900, 1056, 90, 24), Rect(1016, 1056, 24, 24), 990},
        {"spacer reaching past the glyph", 24, Rect(1000, 1056, 30, 24), Rect(1016, 1056, 24, 24), 1016},
    };
    for (const auto& c : cases) {
        MenuBarMoveGeometry g;
        g.controlFrame = control;
        g.glyphWidth = c.glyphWidth;
        g.spacerFrame = c.spacer;
        EXPECT_EQ(g.glyphRect(), c.glyph) << c.name;
        EXPECT_DOUBLE_EQ(g.boundaryX(), c.boundary) << c.name;
    }
}

TEST(MoverGeometry, StepCountsGrowWithDistanceWithinEightToTwentyEight) {
    struct Case {
        Point from, to;
        int steps;
    };
    const std::vector<Case> cases = {
        {{100, 10}, {110, 10}, 8},   // 10 pt
        {{100, 10}, {100, 10}, 8},   // no distance at all
        {{500, 10}, {200, 10}, 16},  // 300 pt, leftwards
        {{100, 10}, {1100, 10}, 28}, // 1000 pt
        {{0, 0}, {180, 0}, 10},      // exactly ten steps of 18 pt
        {{0, 0}, {197.9, 0}, 10},    // truncated, not rounded
        {{0, 0}, {300, 400}, 27},    // 500 pt on a slant
        {{0, 0}, {504, 0}, 28},      // the longest drag that is not cut
        {{0, 0}, {1e9, 0}, 28},      //
        {{0, 0}, {NAN, 0}, 28},      // nonsense stays bounded
    };
    for (const auto& c : cases)
        EXPECT_EQ(MenuBarItemMover::commandDragStepCount(c.from, c.to), c.steps)
            << c.to.x - c.from.x << "," << c.to.y - c.from.y;
}

TEST(MoverGeometry, GrabPointsKeepClearOfTheNotch) {
    // 1512 x 982 with a 200 pt notch: areas [0, 656] and [856, 1512], 37 pt high.
    const MenuBarScreenGeometry laptop{Rect(0, 0, 1512, 982), Rect(0, 945, 656, 37), Rect(856, 945, 656, 37)};
    const MenuBarScreenGeometry plain{Rect(0, 0, 1920, 1080), std::nullopt, std::nullopt};
    struct Case {
        const char* name;
        MenuBarScreenGeometry screen;
        Rect frame;
        std::optional<Point> grab;
    };
    const std::vector<Case> cases = {
        {"plain screen: the middle", plain, Rect(100, 0, 30, 24), Point{115, 12}},
        {"plain screen: even off its edge", plain, Rect(-100, 0, 30, 24), Point{-85, 12}},
        {"inside the right area", laptop, Rect(900, 0, 30, 37), Point{915, 18.5}},
        {"straddling the notch's right edge", laptop, Rect(840, 0, 30, 37), Point{858, 18.5}},
        {"too little of it beside the notch", laptop, Rect(826, 0, 30, 37), std::nullopt},
        {"inside the notch gap", laptop, Rect(700, 0, 30, 37), std::nullopt},
        {"past the screen's right edge", laptop, Rect(1500, 0, 22, 37), Point{1510, 18.5}},
        {"left of the notch", laptop, Rect(300, 0, 30, 37), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MenuBarItemMover::safeMenuBarGrabPoint(c.frame, c.screen, 2), c.grab) << c.name;
}

TEST(MoverGeometry, ADragCrossesTheNotchWhenItsSpanReachesIntoTheGap) {
    const MenuBarScreenGeometry laptop{Rect(0, 0, 1512, 982), Rect(0, 945, 656, 37), Rect(856, 945, 656, 37)};
    const MenuBarScreenGeometry plain{Rect(0, 0, 1920, 1080), std::nullopt, std::nullopt};
    struct Case {
        const char* name;
        double from, to;
        bool crosses;
    };
    const std::vector<Case> cases = {
        {"right of the notch both ways", 1000, 900, false},
        {"ending on the gap's right edge", 1000, 856, false},
        {"ending inside the gap", 1000, 800, true},
        {"from right to left of the notch", 1000, 300, true},
        {"from left to right of the notch", 300, 1000, true},
        {"left of the notch both ways", 300, 656, false},
        {"starting inside the gap", 700, 1000, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MenuBarItemMover::dragCrossesNotch(c.from, c.to, laptop), c.crosses) << c.name;
        EXPECT_FALSE(MenuBarItemMover::dragCrossesNotch(c.from, c.to, plain)) << c.name;
    }
}

TEST(MoverGeometry, AFrameOnTwoScreensBandsBelongsToTheFirstListed) {
    const MenuBarScreenGeometry left{Rect(0, 0, 1000, 800), std::nullopt, std::nullopt};
    const MenuBarScreenGeometry right{Rect(980, 0, 1000, 800), std::nullopt, std::nullopt};
    const Rect straddling(970, 2, 30, 22);
    EXPECT_EQ(MenuBarItemMover::menuBarScreen(straddling, {left, right}), left);
    EXPECT_EQ(MenuBarItemMover::menuBarScreen(straddling, {right, left}), right);
}

// ---- Moves on the simulated Mac ------------------------------------------------------------------

// Plain screen, right to left: Control Center, Clock, Alpha | control, spacer | Beta, Gamma.
class MoverTest : public SimTest {
  protected:
    void startPlain() {
        start(profile({app("Alpha", 100), app("Beta", 200), app("Gamma", 300)}));
        addControl(150, 10);
        ASSERT_EQ(order(),
                  (std::vector<std::string>{"Gamma", "Beta", "Varnholt.Spacer.v1", "Varnholt.Main.v1",
                                            "Alpha", "Clock", "Control Center"}));
    }

    // Laptop with notch: Control Center, Clock, Alpha, a wide Filler, control, spacer, then Beta and
    // Gamma behind the notch.
    void startNotched() {
        start(
            profile({app("Alpha", 100), app("Filler", 120, 430), app("Beta", 200), app("Gamma", 300)}, true));
        addControl(150, 5);
        ASSERT_EQ(mac->itemPlacement(itemNamed("Alpha")), sim::ItemPlacement::visible);
        ASSERT_EQ(mac->itemPlacement(itemNamed("Beta")), sim::ItemPlacement::behindNotch);
        ASSERT_EQ(mac->itemPlacement(itemNamed("Gamma")), sim::ItemPlacement::behindNotch);
        ASSERT_EQ(axFrame(itemNamed("Gamma")), Rect(798, 0, 30, 37)); // wholly in the notch gap
    }

    Result moveItem(const std::string& name, MenuBarZone zone) { return moveItem(name, zone, geometry()); }
    Result moveItem(const std::string& name, MenuBarZone zone, const MenuBarMoveGeometry& g) {
        const MenuBarItemSnapshot snapshot = snapshotOf(name);
        sim::clearEventLog(*mac);
        cursorBefore = sim::cursorLocation(*mac);
        const Result r = MenuBarItemMover::move(snapshot, zone, g);
        mac->runUntilIdle();
        return r;
    }
    void withoutWindowServerBridge() { mac->faults().missingPrivateSymbols.insert("CGSGetWindowCount"); }

    bool isHidden(const std::string& name) {
        return axFrame(itemNamed(name)).midX() < geometry().boundaryX();
    }

    // A fresh plain bar with the user's pointer resting at `at`, and Alpha to drag; the log starts empty.
    MenuBarDragItem alphaWithPointerAt(Point at) {
        startPlain();
        const MenuBarItemSnapshot alpha = snapshotOf("Alpha");
        sim::userMouse(*mac, EventType::mouseMoved, at);
        mac->runUntilIdle();
        sim::clearEventLog(*mac);
        return {alpha.processIdentifier, axFrame(itemNamed("Alpha")), std::nullopt};
    }

    // The pointer is where it was, shown, and no button is held.
    void expectPointerRestored() {
        EXPECT_EQ(sim::pressedMouseButtons(*mac), 0u) << log();
        EXPECT_TRUE(sim::cursorVisible(*mac)) << log();
        EXPECT_EQ(sim::cursorLocation(*mac), cursorBefore) << log();
    }

    std::vector<sim::EventLogEntry> ofType(EventType type) {
        auto all = mouseEvents();
        std::vector<sim::EventLogEntry> out;
        std::copy_if(all.begin(), all.end(), std::back_inserter(out),
                     [&](auto& e) { return e.type() == type; });
        return out;
    }

    Point cursorBefore;
};

TEST_F(MoverTest, AnItemAlreadyOnTheWantedSideIsLeftAloneWithoutEvents) {
    startPlain();
    EXPECT_EQ(moveItem("Beta", MenuBarZone::hidden), Result::alreadyPlaced);
    EXPECT_EQ(moveItem("Alpha", MenuBarZone::visible), Result::alreadyPlaced);
    EXPECT_TRUE(mouseEvents().empty()) << log();
    // A negative glyph width stops a real move, not a settled one.
    auto g = geometry();
    g.glyphWidth = -4;
    EXPECT_EQ(moveItem("Beta", MenuBarZone::hidden, g), Result::alreadyPlaced);
    EXPECT_EQ(moveItem("Alpha", MenuBarZone::hidden, g), Result::invalidGeometry);
    EXPECT_TRUE(mouseEvents().empty()) << log();
}

TEST_F(MoverTest, ACommandDragCarriesAnItemAcrossTheControlBothWays) {
    startPlain();
    const rt::Duration started = mac->uptime();
    EXPECT_EQ(moveItem("Alpha", MenuBarZone::hidden), Result::eventsPosted);
    EXPECT_TRUE(isHidden("Alpha")) << mac->menuBarPicture();
    expectPointerRestored();

    // Press and release with Command and nothing else, the drag steps in between.
    auto downs = ofType(EventType::leftMouseDown);
    auto ups = ofType(EventType::leftMouseUp);
    auto drags = ofType(EventType::leftMouseDragged);
    ASSERT_EQ(downs.size(), 1u);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(downs[0].flags(), cg::EventFlag::command);
    EXPECT_EQ(ups[0].flags(), cg::EventFlag::command);
    EXPECT_EQ(int(drags.size()),
              MenuBarItemMover::commandDragStepCount(downs[0].location(), ups[0].location()));
    EXPECT_EQ(drags.back().location(), ups[0].location());
    EXPECT_EQ(ups[0].effect, sim::EventEffect::moved) << log();
    // About 320 ms plus 15 ms a step.
    EXPECT_NEAR(rt::toSeconds(mac->uptime() - started), 0.32 + 0.015 * double(drags.size()), 0.011);

    EXPECT_EQ(moveItem("Beta", MenuBarZone::visible), Result::eventsPosted);
    EXPECT_FALSE(isHidden("Beta")) << mac->menuBarPicture();
    EXPECT_EQ(moveItem("Beta", MenuBarZone::visible), Result::alreadyPlaced);
    expectPointerRestored();
}

// Carried to the visible side, an item pushes the control left by its width: one the lane has no
// room for is not moved at all, one that fits exactly leaves the glyph a point inside the lane.
TEST_F(MoverTest, AnItemCrossingToTheVisibleSideNeverPushesTheControlOutOfItsLane) {
    startPlain();
    const auto room = ControlLanePolicy::roomLeftOfControl(geometry().glyphRect(), screens());
    ASSERT_TRUE(room);
    // Alpha, on the visible side, widens until the room left of the control is Beta's width (30),
    // less a point.
    const sim::ItemID alpha = itemNamed("Alpha");
    const double alphaWidth = axFrame(alpha).width();
    mac->setItemWidth(alpha, alphaWidth + *room - 29);
    mac->runUntilIdle();
    const auto before = order();
    EXPECT_EQ(moveItem("Beta", MenuBarZone::visible), Result::noRoom);
    EXPECT_TRUE(mouseEvents().empty()) << log();
    EXPECT_EQ(order(), before);

    mac->setItemWidth(alpha, alphaWidth + *room - 30);
    mac->runUntilIdle();
    EXPECT_EQ(moveItem("Beta", MenuBarZone::visible), Result::eventsPosted);
    EXPECT_FALSE(isHidden("Beta")) << mac->menuBarPicture();
    EXPECT_EQ(ControlLanePolicy::roomLeftOfControl(geometry().glyphRect(), screens()), 0.0)
        << mac->menuBarPicture();
    expectPointerRestored();
}

TEST_F(MoverTest, ADragCancelledHalfWayReleasesTheItemWhereItWasPickedUp) {
    startPlain();
    const auto before = order();
    const MenuBarItemSnapshot alpha = snapshotOf("Alpha");
    const auto g = geometry();
    sim::clearEventLog(*mac);
    cursorBefore = sim::cursorLocation(*mac);

    // 60 ms move, 80 ms press, then the third drag step's wait.
    const rt::Duration cancelAt = rt::milliseconds(60 + 80 + 15 * 2 + 7);
    const rt::Duration started = mac->uptime();
    const Result r =
        cancelledAfter(*mac, cancelAt, [&] { return MenuBarItemMover::move(alpha, MenuBarZone::hidden, g); });
    const rt::Duration ended = mac->uptime();
    mac->runUntilIdle();

    EXPECT_EQ(r, Result::cancelled);
    EXPECT_LE(rt::toSeconds(ended - started - cancelAt), 0.010); // seen within one wait slice
    expectPointerRestored();
    auto downs = ofType(EventType::leftMouseDown);
    auto ups = ofType(EventType::leftMouseUp);
    ASSERT_EQ(downs.size(), 1u);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ofType(EventType::leftMouseDragged).size(), 3u);
    EXPECT_EQ(ups[0].location(), downs[0].location());
    EXPECT_EQ(ups[0].flags(), cg::EventFlag::command);
    EXPECT_EQ(order(), before) << log();
}

TEST_F(MoverTest, CancellationAtEveryPhaseLeavesNothingPressedOrHidden) {
    startPlain();
    const MenuBarItemSnapshot alpha = snapshotOf("Alpha");
    const auto g = geometry();
    const auto before = order();
    // Before the first wait, in the first wait, holding the press, between drag steps, and while the
    // dropped item settles (then the drop has been made).
    for (double ms : {0.0, 30.0, 100.0, 150.0, 230.0, 400.0}) {
        sim::clearEventLog(*mac);
        cursorBefore = sim::cursorLocation(*mac);
        const Result r = cancelledAfter(*mac, rt::milliseconds(ms), [&] {
            return MenuBarItemMover::move(alpha, MenuBarZone::hidden, g);
        });
        mac->runUntilIdle();
        EXPECT_EQ(r, Result::cancelled) << ms;
        expectPointerRestored();
        EXPECT_EQ(ofType(EventType::leftMouseDown).size(), ofType(EventType::leftMouseUp).size()) << ms;
        if (ms < 400) {
            EXPECT_EQ(order(), before) << ms << "\n" << log();
        }
    }
}

TEST_F(MoverTest, AnEventThatCannotBeMadeHalfWayStillReleasesTheItemInPlace) {
    startPlain();
    const auto before = order();
    // Creation fails from the third drag step on.
    sim::eventFaults(*mac).eventCreationsBeforeFailure = 7;
    sim::eventFaults(*mac).eventCreationFailures = -1;
    EXPECT_EQ(moveItem("Alpha", MenuBarZone::hidden), Result::eventCreationFailed);
    sim::eventFaults(*mac) = {};
    expectPointerRestored();
    auto downs = ofType(EventType::leftMouseDown);
    auto ups = ofType(EventType::leftMouseUp);
    ASSERT_EQ(downs.size(), 1u) << log();
    ASSERT_EQ(ups.size(), 1u) << log();
    EXPECT_FALSE(ofType(EventType::leftMouseDragged).empty());
    EXPECT_EQ(ups[0].location(), downs[0].location());
    EXPECT_EQ(order(), before);

    // Nothing can be made at all: nothing is posted.
    sim::eventFaults(*mac).eventCreationFailures = -1;
    EXPECT_EQ(moveItem("Alpha", MenuBarZone::hidden), Result::eventCreationFailed);
    sim::eventFaults(*mac) = {};
    EXPECT_TRUE(mouseEvents().empty()) << log();
}

TEST_F(MoverTest, ImpossibleMovesAreRefusedWithTheirReason) {
    startPlain();
    auto g = geometry();

    // The divide so far left that the drop would land off the screen.
    auto farLeft = g;
    farLeft.controlFrame = Rect(20, farLeft.controlFrame.minY(), 24, 24);
    farLeft.spacerFrame.reset();
    EXPECT_EQ(moveItem("Alpha", MenuBarZone::hidden, farLeft), Result::invalidGeometry);
    auto noControl = g;
    noControl.controlFrame.size.width = 0;
    EXPECT_EQ(moveItem("Alpha", MenuBarZone::hidden, noControl), Result::invalidGeometry);
    EXPECT_TRUE(mouseEvents().empty());

    const MenuBarItemSnapshot alpha = snapshotOf("Alpha");
    mac->setTrusted(false);
    EXPECT_EQ(MenuBarItemMover::move(alpha, MenuBarZone::hidden, g), Result::accessibilityDenied);
    mac->setTrusted(true);

    const MenuBarItemSnapshot gamma = snapshotOf("Gamma");
    mac->quit(mac->pidOf("com.example.Gamma"));
    mac->runUntilIdle();
    EXPECT_EQ(MenuBarItemMover::move(gamma, MenuBarZone::visible, geometry()), Result::itemUnavailable);
}

TEST_F(MoverTest, ItemsPushedOffTheScreenAreMovedThroughTheirWindow) {
    startPlain();
    // A wide spacer pushes everything left of it off the screen, as collapsing does.
    mac->setOwnStatusItemLength(spacer, 4000);
    mac->runUntilIdle();
    ASSERT_EQ(mac->itemPlacement(itemNamed("Gamma")), sim::ItemPlacement::offscreen);
    const MenuBarItemSnapshot gamma = snapshotOf("Gamma");

    withoutWindowServerBridge();
    EXPECT_EQ(MenuBarItemMover::move(gamma, MenuBarZone::visible, geometry()), Result::itemOffscreen);
    mac->faults().missingPrivateSymbols.clear();

    sim::clearEventLog(*mac);
    cursorBefore = sim::cursorLocation(*mac);
    EXPECT_EQ(MenuBarItemMover::move(gamma, MenuBarZone::visible, geometry()), Result::eventsPosted);
    mac->runUntilIdle();
    EXPECT_EQ(mac->itemPlacement(itemNamed("Gamma")), sim::ItemPlacement::visible) << mac->menuBarPicture();
    EXPECT_FALSE(isHidden("Gamma"));
    expectPointerRestored();
    // The press went to Gamma's window from outside every screen, with Command.
    auto downs = ofType(EventType::leftMouseDown);
    ASSERT_FALSE(downs.empty());
    EXPECT_EQ(downs[0].location(), (Point{20000, 20000}));
    EXPECT_TRUE(downs[0].windowAddressed);
    EXPECT_EQ(downs[0].targetItem, itemNamed("Gamma"));
}

// The notch gap of the laptop ends at 856.
TEST_F(MoverTest, AHiddenSideDropBesideTheNotchLandsInTheLaneLeftOfTheDivide) {
    // The usual drop, 62 pt left of the divide, lies in the housing, but some 20 pt of lane are left
    // of the control: a plain drag drops the item there, just right of the housing, with a spacer of
    // some width and with an expanded bar's spacer of none, and needs no window-addressed move.
    for (const double spacerWidth : {5.0, 0.0}) {
        SCOPED_TRACE(spacerWidth);
        start(
            profile({app("Alpha", 100), app("Filler", 120, 410), app("Beta", 200), app("Gamma", 300)}, true));
        addControl(150, spacerWidth);
        ASSERT_GE(geometry().boundaryX(), 856 + 20);
        withoutWindowServerBridge();
        EXPECT_EQ(moveItem("Alpha", MenuBarZone::hidden), Result::eventsPosted);
        EXPECT_TRUE(isHidden("Alpha")) << mac->menuBarPicture();
        const auto ups = ofType(EventType::leftMouseUp);
        ASSERT_FALSE(ups.empty()) << log();
        EXPECT_EQ(ups.front().location().x, 857);
        EXPECT_FALSE(ups.front().windowAddressed);
        expectPointerRestored();
    }
}

TEST_F(MoverTest, WithNoLaneLeftOfTheDivideADragNeverCrossesTheNotch) {
    // An expanded bar with the control flush against the housing: the divide has no point of the
    // lane left of it, and its spacer no width a window-addressed move could aim at.
    start(profile({app("Alpha", 100), app("Filler", 120, 435), app("Beta", 200), app("Gamma", 300)}, true));
    addControl(150, 0.0);
    ASSERT_LT(geometry().boundaryX(), 856 + 4);
    const auto before = order();
    for (const bool bridge : {false, true}) {
        if (!bridge)
            withoutWindowServerBridge();
        else
            mac->faults().missingPrivateSymbols.clear();
        EXPECT_EQ(moveItem("Alpha", MenuBarZone::hidden), Result::blockedByNotch) << bridge;
        EXPECT_TRUE(mouseEvents().empty()) << log(); // no drag through the housing
        EXPECT_EQ(order(), before);
    }
}

TEST_F(MoverTest, AnItemInsideTheNotchGapHasNoGrabPoint) {
    startNotched();
    withoutWindowServerBridge();
    // Carried across, Gamma would push the control behind the notch: it is not moved at all.
    EXPECT_EQ(moveItem("Gamma", MenuBarZone::visible), Result::noRoom);
    // With room in the lane it still cannot be pressed anywhere.
    auto roomy = geometry();
    roomy.controlFrame = roomy.controlFrame.offsetBy(40, 0);
    EXPECT_EQ(moveItem("Gamma", MenuBarZone::visible, roomy), Result::blockedByNotch);
    EXPECT_TRUE(mouseEvents().empty());
}

TEST_F(MoverTest, AVisibleSideItemPartlyUnderTheNotchIsNotPlacedAndGoesThroughItsWindowFirst) {
    // Control behind the notch, Beta right of it but reaching 4 pt into the gap.
    start(profile({app("Alpha", 100), app("Filler", 120, 470), app("Beta", 130)}, true));
    addControl(150);
    ASSERT_EQ(axFrame(itemNamed("Beta")), Rect(830, 0, 30, 37));
    auto g = geometry();
    ASSERT_LT(g.boundaryX(), axFrame(itemNamed("Beta")).midX());
    g.visibleNeighborAccessibilityFrame = axFrame(itemNamed("Filler"));

    EXPECT_EQ(moveItem("Beta", MenuBarZone::visible, g), Result::eventsPosted);
    // Pressed from outside every screen, released on the neighbour's left edge; no drag steps.
    auto downs = ofType(EventType::leftMouseDown);
    ASSERT_FALSE(downs.empty()) << log();
    EXPECT_TRUE(downs[0].windowAddressed);
    EXPECT_EQ(downs[0].location(), (Point{20000, 20000}));
    EXPECT_EQ(ofType(EventType::leftMouseUp).front().location(), (Point{860, 18.5}));
    EXPECT_TRUE(ofType(EventType::leftMouseDragged).empty());
}

// The pointer rests on the item for 60 ms before the press. An application quitting or the screen
// changing size in that time slides other items under it: the press must not pick them up (least of
// all Corvane's own control), and the move answers that the item is not there to be moved.
TEST_F(MoverTest, WhatSlidesUnderThePointerBeforeThePressIsNeverDragged) {
    enum class Change { movedApplicationQuits, applicationRightOfItQuits, screenNarrows };
    struct Case {
        const char* name;
        Change change;
        int ms;
    };
    std::vector<Case> cases;
    for (int ms : {10, 30, 60}) {
        cases.push_back({"the moved application quits", Change::movedApplicationQuits, ms});
        cases.push_back({"the application right of it quits", Change::applicationRightOfItQuits, ms});
        cases.push_back({"the screen narrows", Change::screenNarrows, ms});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(c.ms) + " ms");
        // Right to left: Control Center, Clock, Delta, Alpha | control, spacer | Beta, Gamma.
        start(profile({app("Alpha", 100), app("Delta", 50), app("Beta", 200), app("Gamma", 300)}));
        addControl(150, 10);
        const MenuBarItemSnapshot alpha = snapshotOf("Alpha");
        const auto g = geometry();
        std::map<std::string, std::optional<double>> positions;
        for (sim::ItemID id : mac->menuBarOrder())
            positions[mac->itemName(id)] = mac->preferredPosition(id);
        sim::clearEventLog(*mac);
        cursorBefore = sim::cursorLocation(*mac);

        mac->loop().postAfter(rt::milliseconds(c.ms), [&] {
            switch (c.change) {
            case Change::movedApplicationQuits:
                mac->quit(mac->pidOf("com.example.Alpha"));
                break;
            case Change::applicationRightOfItQuits:
                mac->quit(mac->pidOf("com.example.Delta"));
                break;
            case Change::screenNarrows: // Delta slides into Alpha's place
                mac->setScreenFrame(0, Rect(0, 0, 1890, 1080));
                break;
            }
        });
        // Detached, as the manager runs it, so the change lands while the pointer rests.
        const Result r =
            blocking(*mac, [&] { return MenuBarItemMover::move(alpha, MenuBarZone::hidden, g); });
        mac->runUntilIdle();

        const auto downs = ofType(EventType::leftMouseDown);
        if (c.ms < 60) {
            EXPECT_EQ(r, Result::itemUnavailable) << log();
            EXPECT_TRUE(downs.empty()) << log();
            expectPointerRestored();
        }
        // A change at the very instant of the press may come just after it: then the press took
        // Alpha itself, and Alpha alone may have moved. Nothing else is ever picked up.
        bool alphaPressed = false;
        for (const auto& down : downs) {
            EXPECT_EQ(mac->itemName(down.targetItem), "Alpha") << log();
            alphaPressed = true;
        }
        for (sim::ItemID id : mac->menuBarOrder()) {
            if (alphaPressed && mac->itemName(id) == "Alpha") continue;
            EXPECT_EQ(mac->preferredPosition(id), positions[mac->itemName(id)]) << mac->itemName(id);
        }
    }
}

// Every road that drags (the activator, the tray's retry, the hosted arrangement, the control pin,
// the synced order's replay) goes through the one Command-drag, which looks before it presses: the
// planned item must still stand where it was planned and be the element under the grab point. A plan
// made from an older scan or frame read, or a change while the pointer rests, presses nothing.
TEST_F(MoverTest, TheCommandDragPressesOnlyThePlannedItem) {
    enum class Plan { withElement, fromScan, staleFrame, anotherProcess, controlPin };
    enum class Change { none, plannedQuits, neighbourQuits, screenNarrows };
    struct Case {
        const char* name;
        Plan plan;
        Change change;
        bool pressed;
    };
    const Case cases[] = {
        {"planned with its element, nothing changes", Plan::withElement, Change::none, true},
        {"planned from a scan, nothing changes", Plan::fromScan, Change::none, true},
        {"Corvane's control, planned as its own", Plan::controlPin, Change::none, true},
        {"planned from a frame read before the bar moved", Plan::staleFrame, Change::none, false},
        {"planned for another process's item at that place", Plan::anotherProcess, Change::none, false},
        {"with its element, its application quits", Plan::withElement, Change::plannedQuits, false},
        {"with its element, its right neighbour quits", Plan::withElement, Change::neighbourQuits, false},
        {"from a scan, its application quits", Plan::fromScan, Change::plannedQuits, false},
        {"from a scan, the screen narrows", Plan::fromScan, Change::screenNarrows, false},
        {"the control, the screen narrows", Plan::controlPin, Change::screenNarrows, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Right to left: Control Center, Clock, Delta, Alpha | control, spacer | Beta, Gamma.
        start(profile({app("Alpha", 100), app("Delta", 50), app("Beta", 200), app("Gamma", 300)}));
        addControl(150, 10);
        const sim::ItemID planned = c.plan == Plan::controlPin ? control : itemNamed("Alpha");
        const MenuBarItemSnapshot alpha = snapshotOf("Alpha");
        MenuBarDragItem target{alpha.processIdentifier, axFrame(planned), std::nullopt};
        if (c.plan == Plan::withElement) target.element = AccessibilityMenuBarScanner::resolveElement(alpha);
        if (c.plan == Plan::staleFrame) target.frame = target.frame.offsetBy(30, 0);
        if (c.plan == Plan::anotherProcess) target.processIdentifier = mac->pidOf("com.example.Delta");
        if (c.plan == Plan::controlPin) target.processIdentifier = mac->ownPid();
        const Rect f = axFrame(planned);
        const Point from{f.midX(), f.midY()}, to{f.minX() - 60, f.midY()};
        sim::clearEventLog(*mac);
        cursorBefore = sim::cursorLocation(*mac);
        mac->loop().postAfter(rt::milliseconds(30), [&] {
            switch (c.change) {
            case Change::none:
                break;
            case Change::plannedQuits:
                mac->quit(mac->pidOf("com.example.Alpha"));
                break;
            case Change::neighbourQuits:
                mac->quit(mac->pidOf("com.example.Delta"));
                break;
            case Change::screenNarrows:
                mac->setScreenFrame(0, Rect(0, 0, 1890, 1080));
                break;
            }
        });
        const auto r =
            blocking(*mac, [&] { return MenuBarItemMover::postCommandDrag(target, from, to, false); });
        mac->runUntilIdle();
        expectPointerRestored();
        const auto downs = ofType(EventType::leftMouseDown);
        if (c.pressed) {
            EXPECT_EQ(r, MenuBarCommandDragResult::posted) << log();
            ASSERT_EQ(downs.size(), 1u) << log();
            EXPECT_EQ(downs[0].targetItem, planned) << log();
        } else {
            EXPECT_EQ(r, MenuBarCommandDragResult::itemMoved) << log();
            EXPECT_TRUE(downs.empty()) << log();
        }
    }
}

// A button the user holds is theirs: held before the drag, the pointer is not even moved; pressed
// while the pointer rests on the item, the press is held back. Either way nothing is pressed.
TEST_F(MoverTest, ACommandDragNeverPressesOrMovesThePointerUnderTheUsersButton) {
    const Point desktop{600, 600};
    for (const bool heldBefore : {true, false}) {
        SCOPED_TRACE(heldBefore ? "held before the drag" : "pressed while the pointer rests");
        const MenuBarDragItem target = alphaWithPointerAt(desktop);
        const Rect f = target.frame;
        auto press = [&] { sim::userMouse(*mac, EventType::leftMouseDown, desktop); };
        if (heldBefore)
            press();
        else
            mac->loop().postAfter(rt::milliseconds(30), press);
        const auto r = blocking(*mac, [&] {
            return MenuBarItemMover::postCommandDrag(target, {f.midX(), f.midY()}, {f.minX() - 60, f.midY()},
                                                     false);
        });
        mac->runUntilIdle();
        EXPECT_EQ(r, MenuBarCommandDragResult::itemMoved) << log();
        EXPECT_EQ(ofType(EventType::leftMouseDown).size(), 1u) << log(); // the user's own
        if (heldBefore) EXPECT_TRUE(ofType(EventType::mouseMoved).empty()) << log();
        EXPECT_EQ(sim::pressedMouseButtons(*mac), 1u) << log();
        sim::userMouse(*mac, EventType::leftMouseUp, desktop);
        mac->runUntilIdle();
    }
}

// The user's hand coming down at each moment of a Command-drag's timeline (pointer settling 60 ms,
// press held 80 ms, eight 15 ms steps, release, 180 ms settle): before the press nothing is
// pressed; between press and release the drag ends quietly and says so; after the release the drop
// stands. Nothing of Corvane's ends or moves the user's press, and the pointer stays under the hand.
TEST_F(MoverTest, AHandThatComesDownDuringACommandDragEndsItQuietly) {
    struct Case {
        int ms;
        MenuBarCommandDragResult result;
    };
    using R = MenuBarCommandDragResult;
    const Case cases[] = {{20, R::itemMoved},  {50, R::itemMoved},  {80, R::cutByUser}, {130, R::cutByUser},
                          {170, R::cutByUser}, {230, R::cutByUser}, {300, R::posted},   {420, R::posted}};
    const Point desktop{600, 600};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ms) + " ms");
        const MenuBarDragItem target = alphaWithPointerAt(desktop);
        const Rect f = target.frame;
        mac->loop().postAfter(rt::milliseconds(c.ms),
                              [&] { sim::userMouse(*mac, EventType::leftMouseDown, desktop); });
        const auto r = blocking(*mac, [&] {
            return MenuBarItemMover::postCommandDrag(target, {f.midX(), f.midY()}, {f.minX() - 80, f.midY()},
                                                     false);
        });
        mac->runUntilIdle();
        EXPECT_EQ(r, c.result) << log();
        EXPECT_EQ(log().find("never released"), std::string::npos) << log();
        // After the hand came down, nothing more of Corvane's went out but the cursor shown again.
        bool handDown = false;
        for (const auto& e : sim::eventLog(*mac)) {
            if (e.kind == sim::EventLogEntry::Kind::event && e.route == sim::EventRoute::hardware)
                handDown = true;
            else if (handDown && c.result != R::posted)
                EXPECT_EQ(e.kind, sim::EventLogEntry::Kind::cursorShown) << sim::describe(e) << "\n" << log();
        }
        EXPECT_EQ(sim::postedHeldMouseButtons(*mac), 0u) << log();
        EXPECT_EQ(sim::userHeldMouseButtons(*mac), 1u) << log();
        EXPECT_TRUE(sim::cursorVisible(*mac)) << log();
        EXPECT_EQ(sim::cursorLocation(*mac), desktop) << log();
        EXPECT_EQ(isHidden("Alpha"), c.result == R::posted) << mac->menuBarPicture();
        sim::userMouse(*mac, EventType::leftMouseUp, desktop);
        mac->runUntilIdle();
    }
}

TEST_F(MoverTest, AFrameThatReadsAPointOffNowAndThenStillMoves) {
    startPlain();
    mac->setItemJitters(itemNamed("Alpha"), true);
    EXPECT_EQ(moveItem("Alpha", MenuBarZone::hidden), Result::eventsPosted) << log();
    EXPECT_TRUE(isHidden("Alpha")) << mac->menuBarPicture();
}

} // namespace
