/*
 * Drives a simulated Mac with posted and user input and checks what the menu bar, the menus, the
 * cursor and the listeners make of it. The fixture builds a small profile of applications, starts
 * a Mac from it and puts that Mac in scope, so the cg calls in a test reach it. Input goes in
 * through the fixture's posting helpers or the simulator's user calls; results are read back from
 * the item order, the stored preferences and the event log. Tests begin with start(), which
 * replaces the Mac and its state, except the one that checks behaviour without any Mac.
 */
#include "Platform/api/Accessibility.hpp"
#include "Platform/api/Events.hpp"
#include "Platform/runtime/Detached.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/HotKeyRegistry.hpp"
#include "Platform/sim/Mac.hpp"
#include "Platform/sim/SimEvents.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using cg::EventField;
namespace EventFlag = cg::EventFlag;
using cg::EventType;
using sim::EventEffect;
using sim::ItemID;

// The name becomes the description and, with "Item" added, the autosave name, so "Alpha" is stored
// under "AlphaItem". The tests that read stored positions spell out that suffix and must change
// along with it.
sim::StatusItemSpec itemSpec(const std::string& name, double position,
                             sim::ClickReaction reaction = sim::ClickReaction::opensOnPress) {
    sim::StatusItemSpec s;
    s.autosaveName = name + "Item";
    s.width = 30;
    s.description = name;
    s.preferredPosition = position;
    s.reaction = reaction;
    // Two rows let the menu test tell which row a release landed on: it releases at the middle of
    // the menu and expects "Second".
    s.menu = {{.title = "First"}, {.title = "Second"}};
    return s;
}

// The bundle identifier built here is also the defaults domain in which the item's position is
// looked up, so app("Gamma", 300) is checked under "com.example.Gamma".
sim::ApplicationSpec app(const std::string& name, double position,
                         sim::ClickReaction reaction = sim::ClickReaction::opensOnPress) {
    sim::ApplicationSpec a;
    a.bundleIdentifier = "com.example." + name;
    a.name = name;
    a.items = {itemSpec(name, position, reaction)};
    return a;
}

// Three applications' items left of the system's fixed ones: Gamma Beta Alpha | Clock Control Center.
sim::Profile profile(bool notched) {
    sim::Profile p;
    p.name = notched ? "events-notch" : "events-plain";
    // With Spotlight off, the fixed items are just Clock and Control Center, which the expected
    // orders in the tests list at their right end.
    p.spotlightItem = false;
    sim::ScreenSpec screen;
    // The plain size is relied on later: a pointer pushed far beyond the lower right corner has to
    // stop at (1919, 1079).
    screen.frame = notched ? Rect(0, 0, 1512, 982) : Rect(0, 0, 1920, 1080);
    screen.notched = notched;
    p.screens = {screen};
    // A larger preferred position stands further left, so 100, 200 and 300 put Gamma first, then
    // Beta, then Alpha.
    p.applications = {app("Alpha", 100), app("Beta", 200), app("Gamma", 300)};
    return p;
}

// Owns the simulated Mac of one test and the scope that makes it current. A table-driven test can
// call start() once per case, which gives that case its own Mac, an unused event log and the
// profile's original positions.
class EventsTest : public ::testing::Test {
  protected:
    void start(bool notched = false) { start(profile(notched)); }
    void start(const sim::Profile& p) {
        // The scope refers to the Mac, so it has to end before the assignment below destroys the
        // previous one. On the first call both pointers are empty and this does nothing.
        scope.reset();
        mac = std::make_unique<sim::Mac>(p);
        scope = std::make_unique<sim::Mac::Scope>(*mac);
        // Lets the pending startup work run, so that a test reads a settled menu bar when it asks
        // for frames and order.
        mac->runUntilIdle();
    }
    // Takes things down in the same order as start(): the scope first, then the Mac it refers to.
    void TearDown() override {
        scope.reset();
        mac.reset();
    }

    // A missing name is recorded as a failure but does not stop the test; the caller goes on with
    // 0, which the tests use as the value for no item.
    ItemID item(const std::string& name) {
        auto id = mac->findItem(name);
        EXPECT_TRUE(id.has_value()) << name;
        return id.value_or(0);
    }
    // An item without a frame gives a null rectangle, so the helper can be used inside an
    // expression without checking an optional first.
    Rect frame(ItemID id) { return mac->itemAccessibilityFrame(id).value_or(Rect::null()); }
    Point center(ItemID id) { return sim::itemCenter(*mac, id).value_or(Point{}); }
    // Names run from left to right, fixed system items included, so the tests compare the complete
    // bar and not just the item they moved.
    std::vector<std::string> order() {
        std::vector<std::string> names;
        for (ItemID id : mac->menuBarOrder())
            names.push_back(mac->itemName(id));
        return names;
    }

    // Builds a left-button event without posting it, so that callers can address it to a window or
    // send it to a process first. A null source means the event is created without one.
    cg::Event mouse(EventType type, Point at, cg::EventFlags flags = EventFlag::none,
                    const cg::EventSource* source = nullptr) {
        auto e = cg::createMouseEvent(source, type, at, cg::MouseButton::left);
        EXPECT_TRUE(e.has_value());
        e->setFlags(flags);
        return *e;
    }
    // Goes in at the hid tap unless told otherwise. Even there it counts as posted and not as the
    // user's hand, which the tests on button state depend on.
    void post(EventType type, Point at, cg::EventFlags flags = EventFlag::none,
              cg::EventTapLocation tap = cg::EventTapLocation::hid) {
        cg::postEvent(tap, mouse(type, at, flags));
    }
    // Press and release follow each other with no simulated time between them, so an item that
    // opens late is still shut when this returns.
    void click(Point at) {
        post(EventType::leftMouseDown, at);
        post(EventType::leftMouseUp, at);
    }
    void key(cg::KeyCode code) {
        // Key down comes first, then key up. A test that looks at the last effect after key()
        // therefore also shows that the key up added no effect of its own.
        for (bool down : {true, false})
            cg::postEvent(cg::EventTapLocation::hid, *cg::createKeyboardEvent(nullptr, code, down));
    }
    // The whole sequence a Command-drag posts: move there, hide the cursor, Command press, steps,
    // Command release, show the cursor, put it back.
    void commandDrag(Point from, Point to, int steps = 8) {
        // An event created without a source reports the current pointer location, which is kept
        // here for the final move back.
        const Point before = cg::createEvent(nullptr)->location();
        post(EventType::mouseMoved, from);
        cg::displayHideCursor(cg::mainDisplayID());
        post(EventType::leftMouseDown, from, EventFlag::command);
        // Counting from 1 to steps leaves out the starting point and ends exactly on the target:
        // from x = 100 to x = 180 in 8 steps gives 110, 120 and so on up to 180.
        for (int i = 1; i <= steps; ++i)
            post(EventType::leftMouseDragged,
                 {from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps},
                 EventFlag::command);
        // The drop is judged by this point, so it repeats the target and does not rely on the last
        // drag step.
        post(EventType::leftMouseUp, to, EventFlag::command);
        cg::displayShowCursor(cg::mainDisplayID());
        // Has to come after the release; a move sent while the button was down would belong to the
        // gesture.
        post(EventType::mouseMoved, before);
    }
    // Reduces the log to the effects that events had, in order. Cursor entries and events without
    // an effect drop out, so a test can compare the whole list without naming the moves and drag
    // steps in between.
    std::vector<EventEffect> effects() {
        std::vector<EventEffect> out;
        for (const auto& e : sim::eventLog(*mac))
            if (e.kind == sim::EventLogEntry::Kind::event && e.effect != EventEffect::none)
                out.push_back(e.effect);
        return out;
    }
    // Reads the preference straight from the owner's defaults, independently of what the Mac
    // reports as the item's position. An absent key gives nullopt.
    std::optional<double> storedPosition(const std::string& domain, const std::string& autosaveName) {
        rt::UserDefaults& d = mac->defaults(domain);
        std::string key = std::string(sim::preferredPositionKeyPrefix) + autosaveName;
        // The check comes before the read so that a missing key cannot be mistaken for a stored
        // number.
        if (!d.contains(key)) return std::nullopt;
        return d.doubleValue(key);
    }
    std::string logText() { return sim::eventLogText(*mac); }

    // Declared before the scope, so that members destroyed in reverse order also end the scope
    // before the Mac.
    std::unique_ptr<sim::Mac> mac;
    std::unique_ptr<sim::Mac::Scope> scope;
};

// ---- Command-drag moves ---------------------------------------------------------------------------

TEST_F(EventsTest, CommandDragTakesItsPlaceByTheReleasePoint) {
    // The neighbour's middle decides the side: a drop 4 points right of it puts the item after the
    // neighbour, 4 points left puts it before. Items are 30 wide, so both points still lie within
    // the neighbour.
    struct Case {
        const char* what;
        const char* dragged;
        const char* neighbour;
        bool rightOfNeighbour; // drop just right of the neighbour's middle, else just left of it
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"leftmost to the right of the rightmost movable",
         "Gamma",
         "Alpha",
         true,
         {"Beta", "Alpha", "Gamma", "Clock", "Control Center"}},
        {"rightmost to the left of the leftmost",
         "Alpha",
         "Gamma",
         false,
         {"Alpha", "Gamma", "Beta", "Clock", "Control Center"}},
        {"middle to the left of its right neighbour (between two)",
         "Gamma",
         "Alpha",
         false,
         {"Beta", "Gamma", "Alpha", "Clock", "Control Center"}},
        {"onto its own place changes nothing",
         "Beta",
         "Beta",
         false,
         {"Gamma", "Beta", "Alpha", "Clock", "Control Center"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new Mac per case, since the moves of the previous case would otherwise change the
        // starting order that is asserted next.
        start();
        ASSERT_EQ(order(), (std::vector<std::string>{"Gamma", "Beta", "Alpha", "Clock", "Control Center"}));
        const ItemID dragged = item(c.dragged);
        // Measured before the drag, while the neighbour is still at its original place; dropping
        // the item shifts the others.
        const Rect n = frame(item(c.neighbour));
        const Point from = center(dragged);
        // Keeps the height of the dragged item's centre, so the drop stays in the menu bar and
        // only the horizontal position decides. For Gamma dropped at Alpha's middle plus 4 the
        // result is Beta, Alpha, Gamma.
        commandDrag(from, {n.midX() + (c.rightOfNeighbour ? 4 : -4), from.y});
        EXPECT_EQ(order(), c.expected) << logText();
        // The release at the end of the drag must leave no button held in any case, including the
        // one where the order stays the same.
        EXPECT_EQ(sim::pressedMouseButtons(*mac), 0u);
    }
}

// Checks both ends of a move: the number written to the application's defaults and the one the Mac
// reports for the item. The exact value is left open; the test asks only that it lies strictly
// between the two neighbours.
TEST_F(EventsTest, MoveStoresThePreferredPositionInTheOwnersDefaults) {
    start();
    const ItemID gamma = item("Gamma");
    const Rect alpha = frame(item("Alpha"));
    const Rect beta = frame(item("Beta"));
    // Between Beta (200) and Alpha (100): the menu bar gives it a position between theirs.
    commandDrag(center(gamma), {(alpha.minX() + beta.maxX()) / 2 + 2, alpha.midY()});
    auto stored = storedPosition("com.example.Gamma", "GammaItem");
    ASSERT_TRUE(stored.has_value()) << logText();
    EXPECT_GT(*stored, 100);
    EXPECT_LT(*stored, 200);
    // The Mac's own answer and the stored preference must agree, or the item could stand somewhere
    // else the next time its position is read.
    EXPECT_EQ(mac->preferredPosition(gamma), stored);
    // Other applications' keys are untouched.
    EXPECT_EQ(storedPosition("com.example.Alpha", "AlphaItem"), std::optional<double>(100));
}

// An item launched without a stored place stands at the left end; once another item is dropped
// right of it, both keep the order the drop made, the launched one at the place it stood.
TEST_F(EventsTest, ADropBesideAnItemWithoutAPlaceKeepsTheOrderItMade) {
    start();
    auto newcomer = app("Delta", 0);
    // The position passed to app() is discarded here, because a stored 0 would be a place like any
    // other and the test needs an item with none.
    newcomer.items.front().preferredPosition.reset();
    mac->launch(newcomer);
    mac->runUntilIdle();
    // Guards the setup: the drop below is aimed at Delta's frame and means what it should only
    // while Delta is leftmost.
    ASSERT_EQ(order().front(), "Delta");
    const Rect delta = frame(item("Delta"));
    // Two points in from Delta's left edge is left of its middle, so by the release rule Alpha
    // lands in front of Delta.
    commandDrag(center(item("Alpha")), {delta.minX() + 2, delta.midY()});
    const auto after = order();
    EXPECT_EQ((std::vector<std::string>(after.begin(), after.begin() + 2)),
              (std::vector<std::string>{"Alpha", "Delta"}))
        << logText();
    // Delta was not dragged, yet it gains a stored position. Without one the order made by the
    // drop would have no number to hold it on Delta's side.
    EXPECT_TRUE(storedPosition("com.example.Delta", "DeltaItem").has_value());
}

// The process's own item is stored twice, once in its own defaults domain and once in the by-host
// global defaults under a different autosave name. The test requires both entries to hold the same
// number.
TEST_F(EventsTest, MovingCorvanesOwnItemWritesTheByHostKeyToo) {
    start();
    // The item goes in after startup and the layout is then run by hand, so that its place and
    // frame can be read at once.
    const ItemID control = mac->addOwnStatusItem("Varnholt.Main.v1", 28);
    mac->layoutNow();
    ASSERT_EQ(order().front(), "Varnholt.Main.v1") << mac->menuBarTable();
    const Rect alpha = frame(item("Alpha"));
    commandDrag(center(control), {alpha.midX() + 4, alpha.midY()});
    EXPECT_EQ(order(), (std::vector<std::string>{"Gamma", "Beta", "Alpha", "Varnholt.Main.v1", "Clock",
                                                 "Control Center"}))
        << logText();
    auto own = storedPosition(sim::corvaneBundleIdentifier, "Varnholt.Main.v1");
    ASSERT_TRUE(own.has_value());
    // The prefix is the same as for the ordinary key; what differs is the autosave name, which the
    // Mac derives for the by-host entry.
    const std::string byHostKey =
        std::string(sim::preferredPositionKeyPrefix) + sim::Mac::byHostAutosaveName("Varnholt.Main.v1");
    ASSERT_TRUE(mac->byHostGlobalDefaults().contains(byHostKey));
    EXPECT_EQ(mac->byHostGlobalDefaults().doubleValue(byHostKey), *own);
    // Numbers fall towards the right, so an item to the right of Alpha at 100 must have less than
    // 100.
    EXPECT_LT(*own, 100);
}

// A refused drop has to leave four things alone or exact: the order, the frame, the stored 300 and
// the log, which shows the move starting and then the reason for its refusal and nothing else.
TEST_F(EventsTest, RefusedDropsLeaveTheItemWhereItWas) {
    struct Case {
        const char* what;
        bool notched;
        EventEffect effect;
        // Where to drop, given the dragged item's frame and the screen's notch gap (if any).
        std::function<Point(const Rect& item, std::optional<std::pair<double, double>> gap)> dropAt;
    };
    const std::vector<Case> cases = {
        {"in the notch gap", true, EventEffect::moveRefusedNotch,
         [](const Rect& f, auto gap) {
             // The middle of the gap between the notch's left and right edges, at the item's own
             // height, so the notch is the sole reason to refuse.
             return Point{(gap->first + gap->second) / 2, f.midY()};
         }},
        {"across the notch, left of it", true, EventEffect::moveRefusedNotch,
         [](const Rect& f, auto gap) {
             // The point is 40 left of the notch's left edge, so the drop is beyond the gap and
             // not in it, yet the same refusal is expected.
             return Point{gap->first - 40, f.midY()};
         }},
        {"below the menu bar", false, EventEffect::moveRefusedOutside,
         [](const Rect& f, auto) {
             // The height alone puts this outside: it is 100 below the item's lower edge. The gap
             // argument goes unused, as this screen has no notch.
             return Point{f.midX() + 200, f.maxY() + 100};
         }},
        {"below the menu bar of a notched screen", true, EventEffect::moveRefusedOutside,
         [](const Rect& f, auto) {
             return Point{f.midX() + 60, f.maxY() + 20};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.notched);
        const std::vector<std::string> before = order();
        const ItemID gamma = item("Gamma");
        // The item must be visible to begin with, since a pointer press over the notch would not
        // reach it and the drag would not start.
        ASSERT_EQ(mac->itemPlacement(gamma), sim::ItemPlacement::visible) << mac->menuBarTable();
        const Rect f = frame(gamma);
        commandDrag(center(gamma), c.dropAt(f, sim::notchGap(*mac)));
        EXPECT_EQ(order(), before);
        EXPECT_EQ(frame(gamma), f);
        EXPECT_EQ(storedPosition("com.example.Gamma", "GammaItem"), std::optional<double>(300));
        EXPECT_EQ(effects(), (std::vector<EventEffect>{EventEffect::moveStarted, c.effect})) << logText();
    }
}

TEST_F(EventsTest, TheSystemCanIgnoreAMoveAndTakeTheNextOne) {
    start();
    // Makes one move have no result. The first drag uses it up, so the second, identical drag
    // succeeds without the test resetting anything.
    mac->faults().ignoredMoves = 1;
    const Rect alpha = frame(item("Alpha"));
    commandDrag(center(item("Gamma")), {alpha.midX() + 4, alpha.midY()});
    EXPECT_EQ(order().front(), "Gamma");
    EXPECT_EQ(storedPosition("com.example.Gamma", "GammaItem"), std::optional<double>(300));
    // An ignored move is logged as such, which tells it apart from a refused drop although the
    // order and the stored 300 look the same.
    EXPECT_EQ(effects().back(), EventEffect::moveIgnored);

    // Alpha's frame from before the first drag can be used again because that drag changed
    // nothing.
    commandDrag(center(item("Gamma")), {alpha.midX() + 4, alpha.midY()});
    EXPECT_EQ(order(), (std::vector<std::string>{"Beta", "Alpha", "Gamma", "Clock", "Control Center"}));
    EXPECT_EQ(effects().back(), EventEffect::moved);
}

// Two different rules meet here: a Command-drag on a fixed item neither moves it nor opens its
// menu, and a Command press on a movable one opens no menu even when it is released where it
// began.
TEST_F(EventsTest, FixedSystemItemsDoNotMoveAndCommandClicksOpenNothing) {
    start();
    const ItemID clock = item("Clock");
    commandDrag(center(clock), center(item("Gamma")));
    EXPECT_EQ(order(), (std::vector<std::string>{"Gamma", "Beta", "Alpha", "Clock", "Control Center"}));
    EXPECT_FALSE(mac->isMenuOpen(clock));
    // A Command press on a movable item starts a move, never a menu.
    commandDrag(center(item("Alpha")), center(item("Alpha")));
    EXPECT_FALSE(mac->isMenuOpen(item("Alpha")));
}

// ---- Interrupted drags --------------------------------------------------------------------------

TEST_F(EventsTest, AnInterruptedDragKeepsTheButtonDownAndMovesNothing) {
    start();
    const Point from = center(item("Gamma"));
    post(EventType::leftMouseDown, from, EventFlag::command);
    post(EventType::leftMouseDragged, {from.x + 150, from.y}, EventFlag::command);
    // Simulated time passes without a release. The checks after it show that no timeout lets go of
    // the button or completes the move.
    mac->runFor(rt::seconds(5));
    // Held in the session state the posted press went through; the user's hand is up.
    EXPECT_EQ(cg::pressedMouseButtons(), 1u);
    // The posted press is held in the combined session state and not in the hardware state, even
    // though it was posted at the hid tap.
    EXPECT_TRUE(
        cg::eventSourceButtonState(cg::EventSourceStateID::combinedSessionState, cg::MouseButton::left));
    EXPECT_FALSE(
        cg::eventSourceButtonState(cg::EventSourceStateID::combinedSessionState, cg::MouseButton::right));
    EXPECT_FALSE(cg::eventSourceButtonState(cg::EventSourceStateID::hidSystemState, cg::MouseButton::left));
    EXPECT_EQ(order().front(), "Gamma");

    // The next press abandons the stale one, which moves nothing, and acts as usual.
    const Point alpha = center(item("Alpha"));
    post(EventType::leftMouseDown, alpha);
    post(EventType::leftMouseUp, alpha);
    // The stale press is noticed when the new one arrives. It is dropped without a move, and the
    // new press with its release then opens Alpha's menu as a plain click would.
    EXPECT_NE(logText().find("never released"), std::string::npos) << logText();
    EXPECT_EQ(cg::pressedMouseButtons(), 0u);
    EXPECT_EQ(order().front(), "Gamma");
    EXPECT_TRUE(mac->isMenuOpen(item("Alpha"))) << logText();
}

// The hand and the posted presses: a press of the user's cuts a posted gesture, whose remaining
// steps and release leave the user's press alone; a posted press under the hand still ends it.
TEST_F(EventsTest, TheUsersHandAndPostedPressesKeepApartStates) {
    start();
    using State = cg::EventSourceStateID;
    // Both helpers take the state as an argument because the test compares what the hardware state
    // and the combined session state say at the same moment.
    auto held = [](State state) { return cg::eventSourceButtonState(state, cg::MouseButton::left); };
    auto downs = [](State state) {
        return cg::eventSourceCounterForEventType(state, EventType::leftMouseDown);
    };
    const Point from = center(item("Gamma"));
    const Point desktop{700, 600};

    post(EventType::leftMouseDown, from, EventFlag::command);
    post(EventType::leftMouseDragged, {from.x + 60, from.y}, EventFlag::command);
    EXPECT_FALSE(held(State::hidSystemState));
    EXPECT_TRUE(held(State::combinedSessionState));

    sim::userMouse(*mac, EventType::leftMouseDown, desktop);
    EXPECT_NE(logText().find("the user's press cut a posted one"), std::string::npos) << logText();
    EXPECT_TRUE(held(State::hidSystemState));
    // The posted press no longer counts as held once the user's press has cut it, although its
    // release has not been posted yet.
    EXPECT_EQ(sim::postedHeldMouseButtons(*mac), 0u);
    EXPECT_FALSE(held(State::privateState));
    // The hardware state has seen just the user's press. The combined state has seen the posted
    // one before it as well, which makes 2.
    EXPECT_EQ(downs(State::hidSystemState), 1u);
    EXPECT_EQ(downs(State::combinedSessionState), 2u);

    // What is left of the cut gesture drops nothing and ends nothing.
    post(EventType::leftMouseDragged, {from.x + 150, from.y}, EventFlag::command);
    post(EventType::leftMouseUp, {from.x + 150, from.y}, EventFlag::command);
    EXPECT_EQ(order().front(), "Gamma");
    // The posted release belongs to the gesture that was cut, so it must not let go of the button
    // the user is still holding.
    EXPECT_TRUE(held(State::hidSystemState));
    EXPECT_NE(logText().find("the user's press holds"), std::string::npos) << logText();
    sim::userMouse(*mac, EventType::leftMouseUp, desktop);
    EXPECT_EQ(cg::pressedMouseButtons(), 0u);

    // Posted events carry their poster; the hand's carry none.
    for (const auto& entry : sim::eventLog(*mac))
        if (entry.kind == sim::EventLogEntry::Kind::event)
            EXPECT_EQ(entry.field(cg::EventField::eventSourceUnixProcessID),
                      entry.route == sim::EventRoute::hardware ? 0 : mac->ownPid())
                << sim::describe(entry);

    // A posted press under the held hand ends the user's press, as a second press does; the hand's
    // own state still reads it down until it lets go.
    sim::clearEventLog(*mac);
    sim::userMouse(*mac, EventType::leftMouseDown, desktop);
    click(center(item("Alpha")));
    EXPECT_NE(logText().find("an earlier press was never released"), std::string::npos) << logText();
    EXPECT_TRUE(held(State::hidSystemState));
    EXPECT_EQ(sim::postedHeldMouseButtons(*mac), 0u);
    // The posted click ended the user's press as a gesture, but the hand still holds the button;
    // this release brings the hardware state back to up.
    sim::userMouse(*mac, EventType::leftMouseUp, desktop);
    EXPECT_EQ(cg::pressedMouseButtons(), 0u);
}

// ---- Clicks and menus ---------------------------------------------------------------------------

TEST_F(EventsTest, AClickOpensTheMenuAsTheItemReacts) {
    // The three flags give the expected state right after the press, right after the release and
    // one second later. opensOnClick is therefore false, true, true, while opensLate turns true
    // only in the last.
    struct Case {
        sim::ClickReaction reaction;
        bool afterPress;
        bool afterRelease;
        bool afterDelay;
        bool window; // a window instead of a menu
    };
    using R = sim::ClickReaction;
    const std::vector<Case> cases = {
        {R::opensOnPress, true, true, true, false}, {R::opensOnClick, false, true, true, false},
        {R::opensOnBoth, true, true, true, false},  {R::opensLate, false, false, true, false},
        {R::never, false, false, false, false},     {R::opensWindow, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reaction));
        sim::Profile p = profile(false);
        // Position 50 puts Delta to the right of Alpha, as the rightmost movable item, with the
        // reaction under test.
        p.applications.push_back(app("Delta", 50, c.reaction));
        start(p);
        const ItemID delta = item("Delta");
        const sim::Pid owner = mac->statusItem(delta)->owner;
        // Looks the status item up again on each call, so it reports the state after the latest
        // event. A window reaction is judged by its window, the others by the open menu.
        auto shows = [&] {
            const sim::StatusItem* s = mac->statusItem(delta);
            return c.window ? s->reactionWindow != 0 : s->menuOpen;
        };
        // Status-level windows are left out because the item itself has one; what remains for this
        // owner is the menu or window that the click opened.
        auto ownerWindows = [&] {
            int n = 0;
            for (const auto& w : cg::copyWindowInfo(cg::WindowListOptions::onScreenOnly, 0))
                if (w.ownerPID == owner && w.layer != cg::WindowLevel::status) ++n;
            return n;
        };
        const Point at = center(delta);
        post(EventType::leftMouseDown, at);
        EXPECT_EQ(shows(), c.afterPress);
        post(EventType::leftMouseUp, at);
        EXPECT_EQ(shows(), c.afterRelease);
        EXPECT_EQ(cg::pressedMouseButtons(), 0u);
        // One second is long enough for the late reaction to run, and it also shows that the
        // earlier ones stay open without further input.
        mac->runFor(rt::seconds(1));
        EXPECT_EQ(shows(), c.afterDelay);
        // What is open shows to Accessibility and in the window list.
        ax::Value expanded;
        ASSERT_EQ(ax::copyAttributeValue(mac->elementForItem(delta), "AXExpanded", expanded),
                  ax::Error::success);
        EXPECT_EQ(expanded.boolean(), std::optional<bool>(c.afterDelay));
        EXPECT_EQ(ownerWindows(), c.afterDelay ? 1 : 0);
        // An item that opens a window is expanded but has no menu to hand out, so the shown-menu
        // attribute is checked only for the others.
        if (!c.window) {
            ax::Value shown;
            ax::Error error =
                ax::copyAttributeValue(mac->elementForItem(delta), "AXShownMenuUIElement", shown);
            EXPECT_EQ(error == ax::Error::success && shown.element().has_value(), c.afterDelay);
        }
    }
}

// Follows one Mac through the ways a menu can close, so the steps depend on each other: each part
// expects the state that the one before left behind.
TEST_F(EventsTest, EscapeAndClicksElsewhereCloseMenus) {
    start();
    const ItemID alpha = item("Alpha");
    const ItemID beta = item("Beta");

    click(center(alpha));
    ASSERT_TRUE(mac->isMenuOpen(alpha));
    key(cg::Key::escape);
    EXPECT_FALSE(mac->isMenuOpen(alpha));
    EXPECT_EQ(effects().back(), EventEffect::menuClosed);

    // A click on another item closes the open menu and opens the other one.
    click(center(alpha));
    click(center(beta));
    EXPECT_FALSE(mac->isMenuOpen(alpha));
    EXPECT_TRUE(mac->isMenuOpen(beta));

    // A click on the desktop closes it; a click on the open item closes it too, and its release
    // does not open it again.
    click({400, 500});
    EXPECT_FALSE(mac->isMenuOpen(beta));
    click(center(beta));
    ASSERT_TRUE(mac->isMenuOpen(beta));
    // These items open on the press, so a click on the open one could easily shut it and open it
    // again. The press closes it and the release must leave it closed.
    click(center(beta));
    EXPECT_FALSE(mac->isMenuOpen(beta));

    // Escape posted to a process closes only that process's menu.
    click(center(alpha));
    // Sent to Beta's owner, which has no menu open, the key must not reach Alpha's menu; the same
    // key sent to Alpha's owner then closes it.
    cg::postEventToPid(mac->statusItem(beta)->owner,
                       *cg::createKeyboardEvent(nullptr, cg::Key::escape, true));
    EXPECT_TRUE(mac->isMenuOpen(alpha));
    cg::postEventToPid(mac->statusItem(alpha)->owner,
                       *cg::createKeyboardEvent(nullptr, cg::Key::escape, true));
    EXPECT_FALSE(mac->isMenuOpen(alpha));
}

TEST_F(EventsTest, APressInsideTheOpenMenuLeavesItOpenAndTheReleaseOnARowRunsIt) {
    start();
    const ItemID alpha = item("Alpha");
    click(center(alpha));
    const sim::Window* menu = mac->window(mac->statusItem(alpha)->menuWindow);
    ASSERT_NE(menu, nullptr);
    // Copied while the menu is open, so the later points do not go through the window pointer.
    const Rect bounds = menu->bounds;
    // The menu's margin is no row: a click there keeps the menu.
    click({bounds.midX(), bounds.minY() + 2});
    EXPECT_TRUE(mac->isMenuOpen(alpha));
    EXPECT_TRUE(mac->menuActions().empty());
    // Press and release are sent separately to show which one acts: the press leaves the menu
    // open, and the release closes it and records one action. The middle of this two-row menu
    // counts as "Second".
    sim::userMouse(*mac, EventType::leftMouseDown, {bounds.midX(), bounds.midY()});
    EXPECT_TRUE(mac->isMenuOpen(alpha));
    sim::userMouse(*mac, EventType::leftMouseUp, {bounds.midX(), bounds.midY()});
    EXPECT_FALSE(mac->isMenuOpen(alpha));
    ASSERT_EQ(mac->menuActions().size(), 1u);
    EXPECT_EQ(mac->menuActions()[0].path, (std::vector<std::string>{"Second"}));
}

TEST_F(EventsTest, AHotKeyTakesEscapeBeforeAnOpenMenu) {
    start();
    const ItemID alpha = item("Alpha");
    // Another application claims Escape without modifiers, so the key is taken on its behalf even
    // though the open menu belongs to Alpha.
    ASSERT_TRUE(
        mac->service<sim::HotKeyRegistry>().claim(mac->statusItem(item("Beta"))->owner, cg::Key::escape, 0));
    click(center(alpha));
    key(cg::Key::escape);
    EXPECT_TRUE(mac->isMenuOpen(alpha));
    EXPECT_EQ(effects().back(), EventEffect::hotKey);
}

// ---- Window-addressed events --------------------------------------------------------------------

cg::Event addressed(cg::Event e, sim::Pid pid, sim::WindowNumber window) {
    // Works on its own copy, so the caller's event stays unaddressed. The three window fields get
    // the same number; the process is set apart from them because a drop can name one
    // application's process and another's window.
    e.setIntegerValueField(EventField::eventTargetUnixProcessID, pid);
    e.setIntegerValueField(EventField::mouseEventWindowUnderMousePointer, window);
    e.setIntegerValueField(EventField::mouseEventWindowUnderMousePointerThatCanHandleThisEvent, window);
    e.setIntegerValueField(EventField::eventWindowNumber, window);
    return e;
}

TEST_F(EventsTest, AWindowAddressedClickReachesAnItemBehindTheNotchAndActsOnce) {
    // Enough items that the leftmost ones end up behind the notch and beyond.
    sim::Profile p = profile(true);
    // Positions 400 to 419 put all twenty fillers to the left of Gamma, which crowds the leftmost
    // items into and past the notch.
    for (int i = 0; i < 20; ++i)
        p.applications.push_back(app("Filler" + std::to_string(i), 400 + i));
    start(p);
    const auto gap = sim::notchGap(*mac);
    ASSERT_TRUE(gap);
    ItemID hidden = 0;
    // The middle of the frame must lie inside the gap, as the placement alone could also fit an
    // item further left. The loop does not stop at a match, so the last one in menu bar order is
    // used.
    for (ItemID id : mac->menuBarOrder())
        if (mac->itemPlacement(id) == sim::ItemPlacement::behindNotch && frame(id).midX() > gap->first &&
            frame(id).midX() < gap->second)
            hidden = id;
    ASSERT_NE(hidden, 0u) << mac->menuBarPicture();
    const sim::StatusItem* s = mac->statusItem(hidden);
    const Rect f = frame(hidden);

    // The pointer over the notch reaches nothing.
    click({f.midX(), f.midY()});
    EXPECT_FALSE(mac->isMenuOpen(hidden));

    // Addressed to the item's window, the click lands wherever the pointer is; the press and the
    // release each arrive twice (session tap, then the process).
    const Point elsewhere{700, 600};
    // Moves the pointer well away from the menu bar before the addressed events go out.
    post(EventType::mouseMoved, elsewhere);
    auto source = cg::createEventSource(cg::EventSourceStateID::hidSystemState);
    for (EventType type : {EventType::leftMouseDown, EventType::leftMouseUp}) {
        cg::Event e =
            addressed(mouse(type, {f.midX(), f.midY()}, EventFlag::none, source.get()), s->owner, s->window);
        // The same event goes out twice, to the session tap and then to the owner. The second copy
        // must be recognised as a duplicate, or the press would open the menu and shut it again.
        cg::postEvent(cg::EventTapLocation::session, e);
        cg::postEventToPid(s->owner, e);
    }
    EXPECT_TRUE(mac->isMenuOpen(hidden)) << logText(); // opened once, not toggled shut again
    EXPECT_EQ(effects(), (std::vector<EventEffect>{EventEffect::menuOpened, EventEffect::duplicate,
                                                   EventEffect::itemPressed, EventEffect::duplicate}))
        << logText();
    EXPECT_EQ(cg::pressedMouseButtons(), 0u);
}

TEST_F(EventsTest, AWindowAddressedCommandMoveDropsTheItemAtTheAnchorOnce) {
    start();
    const ItemID gamma = item("Gamma");
    const ItemID alpha = item("Alpha");
    const sim::StatusItem* source = mac->statusItem(gamma);
    const sim::StatusItem* anchor = mac->statusItem(alpha);
    // Taken before the move, because Alpha's frame may shift once Gamma is dropped.
    const Rect a = frame(alpha);
    // The anchor's left edge lies left of its middle, so the dragged item is expected directly
    // before Alpha.
    const Point destination{a.minX(), a.midY()};

    // The press is placed far off any screen and carries Command; the item is found through the
    // window fields alone.
    cg::Event pressEvent = addressed(mouse(EventType::leftMouseDown, {20000, 20000}, EventFlag::command),
                                     source->owner, source->window);
    // The release names the dragged item's process but the anchor's window, and it carries no
    // Command flag. The move is already under way, so the flag is not needed to finish it.
    cg::Event releaseEvent =
        addressed(mouse(EventType::leftMouseUp, destination), source->owner, anchor->window);
    cg::postEvent(cg::EventTapLocation::session, pressEvent);
    // The press far off screen pins the pointer to the screen's far corner.
    EXPECT_EQ(cg::cursorLocation(), (Point{1919, 1079}));
    // Time passes between the two copies of the press, and the second one must still count as a
    // duplicate and not as a new press.
    mac->runFor(rt::milliseconds(80));
    cg::postEventToPid(source->owner, pressEvent);
    mac->runFor(rt::milliseconds(500));
    cg::postEvent(cg::EventTapLocation::session, releaseEvent);
    // Recorded between the two copies of the release, so the test can show that the first one made
    // the move and the second changed nothing.
    const std::vector<std::string> afterFirst = order();
    cg::postEventToPid(source->owner, releaseEvent);

    EXPECT_EQ(afterFirst, (std::vector<std::string>{"Beta", "Gamma", "Alpha", "Clock", "Control Center"}));
    EXPECT_EQ(order(), afterFirst);
    EXPECT_EQ(effects(), (std::vector<EventEffect>{EventEffect::moveStarted, EventEffect::duplicate,
                                                   EventEffect::moved, EventEffect::duplicate}))
        << logText();
}

TEST_F(EventsTest, AnEventAddressedToAMissingWindowReachesNothing) {
    start();
    const ItemID alpha = item("Alpha");
    // The location is Alpha's centre, where an ordinary click would open the menu. The address
    // wins over the location, so with no such window nothing is reached.
    for (EventType type : {EventType::leftMouseDown, EventType::leftMouseUp})
        cg::postEvent(cg::EventTapLocation::session, addressed(mouse(type, center(alpha)), 1, 99999));
    EXPECT_FALSE(mac->isMenuOpen(alpha));
}

// ---- Cursor ---------------------------------------------------------------------------------------

TEST_F(EventsTest, TheLogShowsTheCursorHiddenOnceShownOnceAndPutBack) {
    start();
    // From here on the name start means this point and hides the fixture's method, so the Mac has
    // to be started first.
    const Point start{800, 500};
    ASSERT_EQ(cg::warpMouseCursorPosition(start), cg::CursorResult::success);
    // Drops the entry-producing steps before the drag, so the counts and the order below describe
    // commandDrag() alone.
    sim::clearEventLog(*mac);
    commandDrag(center(item("Gamma")), center(item("Alpha")));

    const auto& log = sim::eventLog(*mac);
    int hides = 0, shows = 0;
    std::optional<std::size_t> firstHide, lastShow, lastPress, lastRelease;
    for (std::size_t i = 0; i < log.size(); ++i) {
        // value_or() keeps the index of the earliest hide, while the other three indexes are
        // overwritten and end on the latest match.
        if (log[i].kind == sim::EventLogEntry::Kind::cursorHidden) hides++, firstHide = firstHide.value_or(i);
        if (log[i].kind == sim::EventLogEntry::Kind::cursorShown) shows++, lastShow = i;
        if (log[i].kind == sim::EventLogEntry::Kind::event && log[i].type() == EventType::leftMouseDown)
            lastPress = i;
        if (log[i].kind == sim::EventLogEntry::Kind::event && log[i].type() == EventType::leftMouseUp)
            lastRelease = i;
    }
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(shows, 1);
    ASSERT_TRUE(firstHide && lastShow && lastPress && lastRelease) << logText();
    // Hidden before the press and shown after the release: together with the counts of one this
    // means the cursor stays hidden for the whole gesture.
    EXPECT_LT(*firstHide, *lastPress);
    EXPECT_GT(*lastShow, *lastRelease);
    // The last entry must be the move back to where the pointer was, which also shows that the
    // cursor is shown before that move and not after it.
    EXPECT_EQ(log.back().type(), EventType::mouseMoved);
    EXPECT_EQ(log.back().location(), start);
    EXPECT_EQ(log[*lastPress].flags(), EventFlag::command);
    EXPECT_EQ(cg::cursorLocation(), start);
    EXPECT_TRUE(cg::cursorIsVisible());
}

TEST_F(EventsTest, CursorHidingIsCountedAndNeverGoesBelowShown) {
    start();
    const auto display = cg::mainDisplayID();
    // The count stays at 0 here. Were it to drop to -1, the two hides and one show below would end
    // at 0 and leave the cursor visible; as it is they give 1, 2, 1, which is still hidden.
    cg::displayShowCursor(display); // nothing to balance
    EXPECT_TRUE(cg::cursorIsVisible());
    cg::displayHideCursor(display);
    cg::displayHideCursor(display);
    cg::displayShowCursor(display);
    EXPECT_FALSE(cg::cursorIsVisible());
    cg::displayShowCursor(display);
    EXPECT_TRUE(cg::cursorIsVisible());
    EXPECT_EQ(sim::cursorHideCount(*mac), 0);
}

TEST_F(EventsTest, PostingToATapMovesThePointerAndPostingToAProcessDoesNot) {
    start();
    post(EventType::mouseMoved, {300, 400});
    EXPECT_EQ(cg::cursorLocation(), (Point{300, 400}));
    EXPECT_EQ(cg::createEvent(nullptr)->location(), (Point{300, 400}));
    // An event sent to a process carries its own location but leaves the shared pointer at (300,
    // 400).
    cg::postEventToPid(mac->statusItem(item("Alpha"))->owner, mouse(EventType::mouseMoved, {900, 10}));
    EXPECT_EQ(cg::cursorLocation(), (Point{300, 400}));
    // Both coordinates are off the screen to the upper left, so each is held at the edge and the
    // pointer ends at (0, 0).
    post(EventType::mouseMoved, {-500, -20});
    EXPECT_EQ(cg::cursorLocation(), (Point{0, 0}));
}

// ---- Event creation --------------------------------------------------------------------------------

TEST_F(EventsTest, EventsCarryTheirSourceAndCreationCanFail) {
    start();
    auto source = cg::createEventSource(cg::EventSourceStateID::hidSystemState);
    ASSERT_TRUE(source);
    source->setLocalEventsSuppressionInterval(0);
    source->setLocalEventsFilterDuringSuppressionState(cg::EventFilter::permitAllEvents,
                                                       cg::EventSuppressionState::remoteMouseDrag);
    auto e = cg::createMouseEvent(source.get(), EventType::leftMouseDown, {10, 10}, cg::MouseButton::left);
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->source());
    EXPECT_EQ(e->source()->stateID(), cg::EventSourceStateID::hidSystemState);
    EXPECT_EQ(e->source()->localEventsSuppressionInterval(), 0);
    EXPECT_EQ(e->integerValueField(EventField::mouseEventClickState), 1);
    // A key type is not a mouse event, so the call gives no event instead of one with the wrong
    // kind.
    EXPECT_FALSE(cg::createMouseEvent(nullptr, EventType::keyDown, {0, 0}, cg::MouseButton::left));

    // Lets one creation through and fails the next one. The three calls below therefore give an
    // event, nothing, and an event again; the count runs across the different creation functions.
    sim::eventFaults(*mac).eventCreationsBeforeFailure = 1;
    sim::eventFaults(*mac).eventCreationFailures = 1;
    EXPECT_TRUE(cg::createEvent(nullptr));
    EXPECT_FALSE(cg::createKeyboardEvent(nullptr, cg::Key::escape, true));
    EXPECT_TRUE(cg::createKeyboardEvent(nullptr, cg::Key::escape, true));
    sim::eventFaults(*mac).sourceCreationFails = true;
    EXPECT_FALSE(cg::createEventSource(cg::EventSourceStateID::combinedSessionState));
}

TEST_F(EventsTest, SyntheticSuppressionHoldsBackTheUsersOwnInput) {
    start();
    auto source = cg::createEventSource(cg::EventSourceStateID::combinedSessionState);
    // For a quarter of a second after an event from this source the user's own mouse input is held
    // back; the filter below lets the user's keyboard through but not the mouse.
    source->setLocalEventsSuppressionInterval(0.25);
    source->setLocalEventsFilterDuringSuppressionState(cg::EventFilter::permitLocalKeyboardEvents,
                                                       cg::EventSuppressionState::suppressionInterval);
    cg::postEvent(cg::EventTapLocation::session, mouse(EventType::mouseMoved, {100, 100}, 0, source.get()));
    // Arrives with no time passed since the posted move, so it is suppressed and the pointer stays
    // at (100, 100).
    sim::userMouse(*mac, EventType::mouseMoved, {500, 500});
    EXPECT_EQ(effects().back(), EventEffect::suppressed);
    EXPECT_EQ(cg::cursorLocation(), (Point{100, 100}));
    // 300 ms is past the interval of 250 ms, so the same user move now takes effect.
    mac->runFor(rt::milliseconds(300));
    sim::userMouse(*mac, EventType::mouseMoved, {500, 500});
    EXPECT_EQ(cg::cursorLocation(), (Point{500, 500}));
}

// ---- Who hears about events -------------------------------------------------------------------------

TEST_F(EventsTest, CorvanesOwnClicksGoToItsHandlerAndOthersToGlobalMonitors) {
    start();
    const ItemID control = mac->addOwnStatusItem("Varnholt.Main.v1", 28);
    mac->layoutNow();
    std::vector<sim::OwnInput> own;
    std::vector<cg::Event> global;
    sim::setOwnProcessInputHandler(*mac, [&](const sim::OwnInput& input) { own.push_back(input); });
    // The mask asks for presses alone, so one click adds one event here, while the handler above
    // receives both the press and the release.
    auto monitor = sim::addGlobalEventMonitor(*mac, cg::eventMaskBit(EventType::leftMouseDown),
                                              [&](const cg::Event& e) { global.push_back(e); });

    click(center(control));
    click(center(item("Alpha")));
    EXPECT_TRUE(own.empty()) << "delivered on the next turn, not inside the post";
    // Input for the process itself waits in the loop until this runs; the check before it depends
    // on nothing having been delivered yet.
    mac->runUntilIdle();
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].event.type(), EventType::leftMouseDown);
    EXPECT_EQ(own[0].item, control);
    EXPECT_EQ(own[1].event.type(), EventType::leftMouseUp);
    // One and not two: the press on the process's own item goes to its handler and is not passed
    // to the global monitor, which hears just the one on Alpha.
    ASSERT_EQ(global.size(), 1u);
    EXPECT_EQ(global[0].location(), center(item("Alpha")));
    EXPECT_FALSE(mac->isMenuOpen(control));

    // After the cancellation a press on another application's item must no longer be heard, so the
    // count stays at 1.
    monitor.cancel();
    click(center(item("Beta")));
    mac->runUntilIdle();
    EXPECT_EQ(global.size(), 1u);
}

TEST_F(EventsTest, KeysGoToCorvaneWhileItIsFrontmostOrShowsAMenu) {
    start();
    std::vector<cg::EventType> own;
    sim::setOwnProcessInputHandler(*mac,
                                   [&](const sim::OwnInput& input) { own.push_back(input.event.type()); });
    const sim::Pid other = mac->statusItem(item("Alpha"))->owner;

    // Puts another application in front, which makes the first key go elsewhere. It stays in front
    // for the menu step, so the menu alone explains why keys arrive there.
    ASSERT_TRUE(mac->activate(other));
    sim::userKey(*mac, cg::Key::returnKey);
    mac->runUntilIdle();
    EXPECT_TRUE(own.empty());

    // Its own status menu takes the keyboard without Corvane becoming frontmost.
    const sim::WindowNumber menu =
        mac->addWindow(mac->ownPid(), Rect(100, 24, 200, 100), cg::WindowLevel::popUpMenu, "");
    sim::userKey(*mac, cg::Key::escape);
    mac->runUntilIdle();
    EXPECT_EQ(own, (std::vector<cg::EventType>{EventType::keyDown, EventType::keyUp}));
    // Removed so that the last step depends on the process being frontmost and not on the menu
    // still being on screen.
    mac->removeWindow(menu);

    own.clear();
    ASSERT_TRUE(mac->activate(mac->ownPid()));
    sim::userKey(*mac, cg::Key::returnKey);
    mac->runUntilIdle();
    EXPECT_EQ(own.size(), 2u);
}

// The one test that skips start(), so no Mac is current. Creation calls then give nothing, and
// posting and button queries must still return without one.
TEST_F(EventsTest, EventsWithoutASimulatedMacDoNothing) {
    EXPECT_EQ(sim::Mac::current(), nullptr);
    EXPECT_FALSE(cg::createEvent(nullptr));
    EXPECT_FALSE(cg::createEventSource(cg::EventSourceStateID::hidSystemState));
    // Constructed directly, because the creation functions have no event to offer here.
    cg::postEvent(cg::EventTapLocation::hid, cg::Event(EventType::leftMouseDown, {1, 1}));
    EXPECT_EQ(cg::pressedMouseButtons(), 0u);
}

} // namespace

namespace {

// Whether the item's menu was open when a global monitor heard each press.
struct PressWitness {
    std::vector<bool> menuOpenAtPress;
};

} // namespace

TEST_F(EventsTest, GlobalMonitorsHearMainThreadPressesBeforeTheTargetReacts) {
    struct Case {
        const char* name;
        bool offMainActor;
        bool menuOpenWhenHeard;
    };
    // The place the press is posted from decides the order. From the main thread the monitor hears
    // it while the menu is still closed; from blocking work the monitor hears it on the next turn,
    // when the menu is already open.
    for (const Case c : {Case{"user input and main-actor posts", false, false},
                         Case{"posted from blocking work, on the next turn", true, true}}) {
        start();
        const ItemID alpha = item("Alpha");
        // Shared with the callback, which holds its own reference, so the record exists for as
        // long as either of them needs it.
        auto witness = std::make_shared<PressWitness>();
        sim::Mac* m = mac.get();
        ns::Observation monitor = sim::addGlobalEventMonitor(
            *mac, cg::eventMaskBit(EventType::leftMouseDown), [witness, m, alpha](const cg::Event&) {
                witness->menuOpenAtPress.push_back(m->isMenuOpen(alpha));
            });
        const Point at = center(alpha);
        if (c.offMainActor)
            rt::runBlocking(mac->loop(), [this, at] {
                post(EventType::leftMouseDown, at);
                return true;
            });
        else
            post(EventType::leftMouseDown, at);
        // Lets the delayed notification run before the release is posted, so that what the monitor
        // saw belongs to the press alone.
        mac->runUntilIdle();
        post(EventType::leftMouseUp, at);
        mac->runUntilIdle();
        EXPECT_TRUE(mac->isMenuOpen(alpha)) << c.name;
        // The size is asserted before the first element is read; it also shows that the monitor
        // heard the press once and not again on the later turn.
        ASSERT_EQ(witness->menuOpenAtPress.size(), 1u) << c.name;
        EXPECT_EQ(witness->menuOpenAtPress[0], c.menuOpenWhenHeard) << c.name;
    }
}
