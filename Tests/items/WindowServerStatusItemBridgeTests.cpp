/*
 * Checks clicks and moves that are posted to a status item's window in a simulated Mac. A request
 * names a process and an Accessibility frame; the bridge must find exactly one menu bar window for
 * that frame before it posts anything, and otherwise reports the request as unavailable. The
 * fixture starts a bar with two applications and remembers the pointer's place, and the tests then
 * read the result, the event log, the item order and the held buttons. Posting and reacting are
 * separate steps, so tests run the simulation until idle before they look at menus or order.
 */
#include "ItemsSimSupport.hpp"

#include "Sources/items/WindowServerStatusItemBridge.hpp"

#include <gtest/gtest.h>

namespace {

using namespace items_test;
using cg::EventType;
using Bridge = WindowServerStatusItemEventResult;
namespace WSB = WindowServerStatusItemBridge;

// The centre may be off by 3 pt on each axis separately: at (103, 3) it is about 4.2 pt away in a
// straight line and still matches. Size has its own limits, 16 pt in width and 14 pt in height.
// The size rows keep the centre fixed, as 92 + 46/2 = 115 = 100 + 30/2, so that only the size can
// decide.
TEST(WindowMatching, AWindowMatchesOnlyWithinTheTolerancesAndOnlyAlone) {
    const Rect item(100, 0, 30, 24);
    struct Case {
        const char* name;
        Rect window;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"same frame", Rect(100, 0, 30, 24), true},
        {"centre 3 pt off", Rect(103, 3, 30, 24), true},
        {"centre more than 3 pt off", Rect(103.01, 0, 30, 24), false},
        {"16 pt wider around the same centre", Rect(92, 0, 46, 24), true},
        {"17 pt wider", Rect(91.5, 0, 47, 24), false},
        {"14 pt taller", Rect(100, -7, 30, 38), true},
        {"15 pt taller", Rect(100, -7.5, 30, 39), false},
    };
    for (const auto& c : cases) {
        const WindowServerMenuBarWindow w{7, c.window};
        EXPECT_EQ(WSB::matchingWindow(item, {w}), c.matches ? std::optional(w) : std::nullopt) << c.name;
    }
    // Two windows that would both do: no guess.
    const std::vector<WindowServerMenuBarWindow> two = {{1, Rect(100, 0, 30, 24)}, {2, Rect(101, 0, 30, 24)}};
    // The centres lie at x 115 and 116, both within 3 pt of the item's 115. The exact fit of the
    // first window does not make it win.
    EXPECT_EQ(WSB::matchingWindow(item, two), std::nullopt);
    EXPECT_EQ(WSB::matchingWindow(item, {}), std::nullopt);
}

class BridgeTest : public SimTest {
  protected:
    // Also called by hand inside a test that needs a new bar for each case. The log is cleared
    // after the start, so later checks on mouse events see only what the test itself caused.
    void SetUp() override {
        start(profile({app("Alpha", 100), app("Beta", 200, 30, sim::ClickReaction::opensOnClick)}));
        alpha = itemNamed("Alpha");
        beta = itemNamed("Beta");
        sim::clearEventLog(*mac);
        cursorBefore = sim::cursorLocation(*mac);
    }
    sim::Pid pidOf(sim::ItemID id) { return mac->statusItem(id)->owner; }
    Bridge click(sim::ItemID id) { return WSB::postClick(pidOf(id), axFrame(id)); }
    // Without a point of its own the drop goes to the middle of the anchor's left edge, which puts
    // the source to the left of the anchor.
    Bridge moveOnto(sim::ItemID source, sim::ItemID anchor, std::optional<Point> at = std::nullopt) {
        const Rect a = axFrame(anchor);
        return WSB::postCommandMove(pidOf(source), axFrame(source), a,
                                    at.value_or(Point{a.minX(), a.midY()}));
    }
    // Holds only where no hand of the user's is in play; a user's press moves the pointer and
    // keeps a button down.
    void expectPointerRestored() {
        EXPECT_EQ(sim::pressedMouseButtons(*mac), 0u) << log();
        EXPECT_EQ(sim::cursorLocation(*mac), cursorBefore) << log();
    }
    // Keeps the order of the log, so index 0 is the event posted first.
    std::vector<sim::EventLogEntry> ofType(EventType type) {
        std::vector<sim::EventLogEntry> out;
        for (auto& e : mouseEvents())
            if (e.type() == type) out.push_back(e);
        return out;
    }

    sim::ItemID alpha = 0, beta = 0;
    Point cursorBefore;
};

TEST_F(BridgeTest, AWindowAddressedClickReachesTheItemsWindowAndPutsThePointerBack) {
    const rt::Duration started = mac->uptime();
    EXPECT_EQ(click(beta), Bridge::posted);
    // Press and release back to back, the pointer back at once: no press of the user's can fall
    // between them.
    EXPECT_NEAR(rt::toSeconds(mac->uptime() - started), 0.0, 0.001);
    // The result says only that the events went out; the application opens its menu once the loop
    // runs.
    mac->runUntilIdle();
    EXPECT_TRUE(mac->isMenuOpen(beta)) << log();
    expectPointerRestored();

    // A click is one press and one release through the session tap, while a move sends each of
    // them a second time to the process.
    auto downs = ofType(EventType::leftMouseDown);
    auto ups = ofType(EventType::leftMouseUp);
    ASSERT_EQ(downs.size(), 1u);
    ASSERT_EQ(ups.size(), 1u);
    // All three window fields must name the item's own window, and no modifier may be set, since a
    // press with Command would start a move.
    const std::int64_t window = mac->statusItem(beta)->window;
    for (const auto& e : {downs[0], ups[0]}) {
        EXPECT_EQ(e.route, sim::EventRoute::sessionTap);
        EXPECT_EQ(e.flags(), cg::EventFlag::none);
        EXPECT_EQ(e.field(cg::EventField::eventTargetUnixProcessID), pidOf(beta));
        EXPECT_EQ(e.field(cg::EventField::eventWindowNumber), window);
        EXPECT_EQ(e.field(cg::EventField::mouseEventWindowUnderMousePointer), window);
        EXPECT_EQ(e.field(cg::EventField::mouseEventWindowUnderMousePointerThatCanHandleThisEvent), window);
        EXPECT_EQ(e.field(cg::EventField::mouseEventClickState), 1);
        EXPECT_EQ(e.location(), (Point{axFrame(beta).midX(), axFrame(beta).midY()}));
    }
}

TEST_F(BridgeTest, WithoutAnyOfTheFourEntryPointsBothOperationsAreUnavailable) {
    // One symbol is missing at a time, which shows that each of the four is needed by itself.
    for (const char* symbol : {"CGSMainConnectionID", "CGSGetWindowCount", "CGSGetProcessMenuBarWindowList",
                               "CGSGetScreenRectForWindow"}) {
        mac->faults().missingPrivateSymbols = {symbol};
        EXPECT_EQ(click(beta), Bridge::unavailable) << symbol;
        EXPECT_EQ(moveOnto(beta, alpha), Bridge::unavailable) << symbol;
        EXPECT_TRUE(WSB::currentMenuBarWindows().empty()) << symbol;
    }
    EXPECT_TRUE(mouseEvents().empty()) << log();
    mac->faults().missingPrivateSymbols.clear();
    // A failed lookup is not remembered: once the symbols are back, the next call lists the
    // windows again.
    EXPECT_EQ(WSB::currentMenuBarWindows().size(), mac->menuBarWindows().size());
}

// Each request here breaks one condition: no process, an empty frame, no window near the frame,
// source and anchor in one window, or a point outside the anchor. The anchor shifted by 1 pt still
// matches the source's own window, as that is within the 3 pt tolerance.
TEST_F(BridgeTest, UnusableRequestsAndUntrustworthyWindowsAreUnavailable) {
    const Rect a = axFrame(alpha);
    const Rect b = axFrame(beta);
    EXPECT_EQ(WSB::postClick(0, b), Bridge::unavailable);
    EXPECT_EQ(WSB::postClick(pidOf(beta), Rect(b.minX(), b.minY(), 0, 24)), Bridge::unavailable);
    EXPECT_EQ(WSB::postClick(pidOf(beta), Rect(5, 500, 30, 24)), Bridge::unavailable); // no window there
    // Source and anchor in one window.
    EXPECT_EQ(WSB::postCommandMove(pidOf(beta), b, b.offsetBy(1, 0), Point{b.minX() + 1, b.midY()}),
              Bridge::unavailable);
    // The destination must lie inside the anchor: its edges count, a hair beyond does not.
    EXPECT_EQ(moveOnto(beta, alpha, Point{a.maxX() + 0.01, a.midY()}), Bridge::unavailable);
    EXPECT_EQ(moveOnto(beta, alpha, Point{a.minX(), a.maxY() + 0.01}), Bridge::unavailable);
    EXPECT_TRUE(mouseEvents().empty()) << log();
    // The far corner itself is accepted, so the refusals above come from the extra 0.01 and from
    // nothing else in the request.
    EXPECT_EQ(moveOnto(beta, alpha, Point{a.maxX(), a.maxY()}), Bridge::posted);

    // A window that moves by 1 pt between listing and posting.
    mac->setItemJitters(beta, true);
    EXPECT_EQ(click(beta), Bridge::unavailable);
    // Switched off again so that the refusal below can come only from the length of the list.
    mac->setItemJitters(beta, false);

    // A list longer than 2048 windows is not trusted.
    for (int i = 0; i < 2049; ++i)
        mac->addWindow(pidOf(alpha), Rect(0, 100, 10, 10), 0, "clutter");
    // The whole list is refused, not cut short. The clutter belongs to Alpha's process, yet Beta
    // can no longer be clicked either.
    EXPECT_TRUE(WSB::currentMenuBarWindows().empty());
    EXPECT_EQ(click(beta), Bridge::unavailable);
}

TEST_F(BridgeTest, TwoWindowsWithinTheTolerancesAreNotGuessedBetween) {
    auto p = profile({app("Tiny", 100, 2), app("Small", 101, 2)});
    start(p);
    const sim::ItemID tiny = itemNamed("Tiny");
    // Guards the setup: if the two centres were more than 3 pt apart, the frame would fit one
    // window only and the refusal below would test nothing.
    ASSERT_LE(std::abs(axFrame(tiny).midX() - axFrame(itemNamed("Small")).midX()), 3);
    EXPECT_EQ(WSB::postClick(mac->statusItem(tiny)->owner, axFrame(tiny)), Bridge::unavailable);
}

TEST_F(BridgeTest, AWindowAddressedMoveHoldsThePressAndReleasesOnTheAnchor) {
    const rt::Duration started = mac->uptime();
    ASSERT_EQ(order(), (std::vector<std::string>{"Beta", "Alpha", "Clock", "Control Center"}));
    EXPECT_EQ(moveOnto(alpha, beta), Bridge::posted);
    // The waits add up to the whole time: 80 + 500 + 80 + 180 ms = 840 ms.
    EXPECT_NEAR(rt::toSeconds(mac->uptime() - started), 0.84, 0.001);
    mac->runUntilIdle();
    expectPointerRestored();
    // Dropped on Beta's left edge: Alpha now stands left of Beta.
    EXPECT_EQ(order(), (std::vector<std::string>{"Alpha", "Beta", "Clock", "Control Center"})) << log();

    auto downs = ofType(EventType::leftMouseDown);
    auto ups = ofType(EventType::leftMouseUp);
    ASSERT_EQ(downs.size(), 2u);
    ASSERT_EQ(ups.size(), 2u);
    EXPECT_EQ(downs[0].route, sim::EventRoute::sessionTap);
    EXPECT_EQ(downs[1].route, sim::EventRoute::process);
    // The press lies at a point off the screen, so it is the window number, not the location, that
    // ties it to Alpha.
    EXPECT_EQ(downs[0].location(), WSB::offscreenPressPoint);
    // Command is held for the press only; macOS rearranges menu bar items by a drag with Command.
    EXPECT_EQ(downs[0].flags(), cg::EventFlag::command);
    EXPECT_EQ(ups[0].route, sim::EventRoute::sessionTap);
    EXPECT_EQ(ups[1].route, sim::EventRoute::process);
    EXPECT_EQ(ups[0].flags(), cg::EventFlag::none);
    // The release names the anchor's window and the press the source's. Swapping the two would
    // address the wrong item at each end.
    EXPECT_EQ(ups[0].field(cg::EventField::eventWindowNumber), std::int64_t(mac->statusItem(beta)->window));
    EXPECT_EQ(downs[0].field(cg::EventField::eventWindowNumber),
              std::int64_t(mac->statusItem(alpha)->window));
}

TEST_F(BridgeTest, CancellingDuringTheHoldStillReleasesToTheTapAndTheProcess) {
    const auto before = order();
    const rt::Duration started = mac->uptime();
    // At 300 ms the move is in its long hold, which runs from 80 to 580 ms, so the press has
    // already reached both the tap and the process. Both must therefore get a release, or one of
    // them would be left with a button down.
    const Bridge r = cancelledAfter(*mac, rt::milliseconds(300), [&] { return moveOnto(alpha, beta); });
    EXPECT_EQ(r, Bridge::cancelled);
    // Cancelling cuts the hold short: the call returns at about 0.3 s and does not wait out the
    // 0.84 s of a full move.
    EXPECT_NEAR(rt::toSeconds(mac->uptime() - started), 0.3, 0.010);
    mac->runUntilIdle();
    expectPointerRestored();
    auto ups = ofType(EventType::leftMouseUp);
    ASSERT_EQ(ups.size(), 2u) << log();
    EXPECT_EQ(ups[0].route, sim::EventRoute::sessionTap);
    EXPECT_EQ(ups[1].route, sim::EventRoute::process);
    EXPECT_EQ(ups[1].postedToPid, pidOf(alpha));
    // Let go where the menu bar refuses a drop: the item stays where it was.
    EXPECT_EQ(ups[0].location(), WSB::offscreenPressPoint);
    // Unlike the release of a completed move, this one names Alpha's own window and not the
    // anchor's.
    EXPECT_EQ(ups[0].field(cg::EventField::eventWindowNumber), std::int64_t(mac->statusItem(alpha)->window));
    EXPECT_EQ(order(), before) << log();

    // Cancelled before anything went out: nothing is posted.
    sim::clearEventLog(*mac);
    EXPECT_EQ(cancelledAfter(*mac, rt::milliseconds(0),
                             [&] {
                                 // The token is cancelled before the move is even called, so the
                                 // move has to look at it before its first press.
                                 rt::currentContext().token.cancel();
                                 return moveOnto(beta, alpha);
                             }),
              Bridge::cancelled);
    EXPECT_TRUE(mouseEvents().empty());
    EXPECT_EQ(order(), before);
}

// The user's hand coming down at each moment of the window-addressed move (the click goes out
// back to back: no hand falls inside it). The move: press to the tap, 80 ms, to the process,
// 500 ms, release to the tap (the drop), 80 ms, to the process, 180 ms settle. Before the drop the
// gesture ends quietly (`cutByUser`) and drops nothing; after it the drop stands. Nothing of
// Corvane's ends the user's press and the pointer stays under the hand.
TEST_F(BridgeTest, AHandThatComesDownDuringAWindowAddressedGestureEndsItQuietly) {
    struct Case {
        const char* gesture;
        int ms;
        Bridge result;
    };
    // The drop comes at 80 + 500 = 580 ms. A hand at 40 ms falls between the two presses and one
    // at 300 ms into the hold, so both cut the move. At 620 ms the drop is done but the release to
    // the process, due at 660 ms, is not, and 700 ms lies in the settle time.
    const Case cases[] = {{"move", 40, Bridge::cutByUser},
                          {"move", 300, Bridge::cutByUser},
                          {"move", 620, Bridge::posted},
                          {"move", 700, Bridge::posted}};
    const Point desktop{600, 600};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.gesture) + " " + std::to_string(c.ms) + " ms");
        // Each case needs the starting order again, since a move that was posted leaves Alpha in
        // front.
        SetUp();
        const bool move = std::string(c.gesture) == "move";
        // Queued before the move starts, so the press arrives while the move is waiting in the
        // loop.
        mac->loop().postAfter(rt::milliseconds(c.ms),
                              [&] { sim::userMouse(*mac, EventType::leftMouseDown, desktop); });
        const Bridge r = blocking(*mac, [&] { return move ? moveOnto(alpha, beta) : click(beta); });
        mac->runUntilIdle();
        EXPECT_EQ(r, c.result) << log();
        EXPECT_EQ(log().find("never released"), std::string::npos) << log();
        // Posted and user presses are counted apart: the bridge must have released its own button
        // while the user's one stays down.
        EXPECT_EQ(sim::postedHeldMouseButtons(*mac), 0u) << log();
        EXPECT_EQ(sim::userHeldMouseButtons(*mac), 1u) << log();
        // The pointer belongs at the user's press here, not at the place saved before the move.
        EXPECT_EQ(sim::cursorLocation(*mac), desktop) << log();
        if (move)
            EXPECT_EQ(order().front(), c.result == Bridge::posted ? "Alpha" : "Beta") << log();
        else
            EXPECT_FALSE(mac->isMenuOpen(beta) && c.result == Bridge::cutByUser) << log();
        sim::userMouse(*mac, EventType::leftMouseUp, desktop);
        mac->runUntilIdle();
    }
}

TEST_F(BridgeTest, EventsThatCannotBeMadeAreReportedAndNothingIsPosted) {
    sim::eventFaults(*mac).eventCreationFailures = -1;
    EXPECT_EQ(click(beta), Bridge::eventCreationFailed);
    EXPECT_EQ(moveOnto(beta, alpha), Bridge::eventCreationFailed);
    // The first fault is cleared before the second is set, so that each cause is seen to fail by
    // itself.
    sim::eventFaults(*mac) = {};
    sim::eventFaults(*mac).sourceCreationFails = true;
    EXPECT_EQ(click(beta), Bridge::eventCreationFailed);
    sim::eventFaults(*mac) = {};
    // Even the move, which needs several events, sends none, so no press goes out without its
    // release.
    EXPECT_TRUE(mouseEvents().empty()) << log();
}

} // namespace
