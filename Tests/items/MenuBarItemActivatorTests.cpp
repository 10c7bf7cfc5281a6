/*
 * Checks how a menu bar item is opened and how the outcome is judged. The first tests take the
 * decision rules alone: reaction states, receipts, step choice and click geometry. The fixtures
 * then run real activations on a simulated Mac: in place, with a wait for the item to settle,
 * through Spotlight's toggle, and through the menu bar agent. An activation compares the state
 * before with the state after, and its receipt keeps both, so later reads can tell whether the
 * opened thing still shows. Timing is measured on the Mac's virtual clock, and clicks are counted
 * from its event log.
 */
#include "ItemsSimSupport.hpp"

#include "Sources/items/MenuBarAgentScanner.hpp"
#include "Sources/items/MenuBarItemActivator.hpp"

#include <gtest/gtest.h>

namespace {

using namespace items_test;
using cg::EventType;
using Kind = MenuBarItemActivationResult::Kind;
namespace Activator = MenuBarItemActivator;

// ---- Reaction states and receipts ---------------------------------------------------------------------

MenuBarItemReactionState state(std::optional<std::uint64_t> menu, bool expanded,
                               std::set<std::uint32_t> windows) {
    // The values fill the fields in declaration order: the shown menu's identifier, the expanded
    // flag, the identifiers of the windows on screen.
    return {menu, expanded, std::move(windows)};
}

TEST(ReactionState, AVisibleTransitionIsANewMenuANewWindowOrTurningExpanded) {
    const auto base = state(std::nullopt, false, {1, 2});
    struct Case {
        const char* name;
        MenuBarItemReactionState now;
        MenuBarItemReactionState since;
        bool transition;
    };
    // Only something appearing counts. Window sets are compared by member, so {1, 2} to {1, 2, 3}
    // is a transition and {1, 2} to {1} is not, and a menu or expanded flag that was already there
    // counts for nothing unless the menu's identifier changes.
    const std::vector<Case> cases = {
        {"nothing changed", base, base, false},
        {"a menu opened", state(7, false, {1, 2}), base, true},
        {"another menu", state(8, false, {1, 2}), state(7, false, {1, 2}), true},
        {"the same menu", state(7, false, {1, 2}), state(7, false, {1, 2}), false},
        {"the menu closed", base, state(7, false, {1, 2}), false},
        {"a window appeared", state(std::nullopt, false, {1, 2, 3}), base, true},
        {"a window went away", state(std::nullopt, false, {1}), base, false},
        {"turned expanded", state(std::nullopt, true, {1, 2}), base, true},
        {"stayed expanded", state(std::nullopt, true, {1, 2}), state(std::nullopt, true, {1, 2}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.now.hasVisibleTransition(c.since), c.transition) << c.name;
}

TEST(ReactionState, AReceiptTellsWhetherWhatOpenedStillShows) {
    const auto base = state(std::nullopt, false, {1});
    // The visible state has a menu, a new window 5 and the expanded flag all at once. The menu
    // takes precedence: once no menu shows, the receipt is over even if window 5 and the flag
    // remain.
    const MenuBarItemActivationReceipt menu{base, state(7, true, {1, 5})};
    EXPECT_TRUE(menu.isInteractionVisible(state(9, false, {}))); // any menu counts
    EXPECT_FALSE(menu.isInteractionVisible(state(std::nullopt, true, {1, 5})));

    // Without a menu the new windows decide, here {1, 5, 6} less the baseline {1}, so 5 and 6. One
    // of them left is enough; window 1 was there before and proves nothing, and the expanded flag
    // is ignored.
    const MenuBarItemActivationReceipt window{base, state(std::nullopt, true, {1, 5, 6})};
    EXPECT_TRUE(window.isInteractionVisible(state(std::nullopt, false, {6})));
    EXPECT_FALSE(window.isInteractionVisible(state(std::nullopt, true, {1})));

    // No menu and no new window leave the expanded flag as the only evidence, so the window set of
    // the later state plays no part.
    const MenuBarItemActivationReceipt expanded{base, state(std::nullopt, true, {1})};
    EXPECT_TRUE(expanded.isInteractionVisible(state(std::nullopt, true, {})));
    EXPECT_FALSE(expanded.isInteractionVisible(state(std::nullopt, false, {1})));

    // Hosted: new windows decide; without them the element's state; unreadable counts as showing.
    EXPECT_TRUE(window.isHostedInteractionVisible({5}, std::nullopt));
    // Window 1 belongs to the baseline, so the new windows 5 and 6 are gone and the answer is no,
    // even though the element reports a menu and an expanded state.
    EXPECT_FALSE(window.isHostedInteractionVisible({1}, state(7, true, {})));
    EXPECT_TRUE(expanded.isHostedInteractionVisible({}, std::nullopt));
    EXPECT_FALSE(expanded.isHostedInteractionVisible({}, state(std::nullopt, false, {})));
}

TEST(ActivationPolicy, StepsAndSpotlight) {
    using Step = MenuBarItemActivationPolicy::HostedActivationStep;
    MenuBarItemSnapshot item;
    item.bundleIdentifier = "com.apple.Spotlight";
    EXPECT_TRUE(MenuBarItemActivationPolicy::isSpotlight(item));
    // Spotlight gets the toggle as its single step and is never pressed. An item of Control Center
    // has one way in, the agent's button, while an ordinary application is first tried through its
    // own menu bar and then through the agent.
    EXPECT_EQ(MenuBarItemActivationPolicy::hostedSteps(item), std::vector<Step>{Step::toggleSpotlight});
    item.bundleIdentifier = "com.apple.controlcenter";
    EXPECT_EQ(MenuBarItemActivationPolicy::hostedSteps(item), std::vector<Step>{Step::pressAgentButton});
    item.accessibilityIdentifier = "com.apple.menuextra.Spotlight";
    EXPECT_TRUE(MenuBarItemActivationPolicy::isSpotlight(item));
    // The item is emptied first because the Spotlight accessibility identifier would otherwise
    // still mark it as Spotlight, whatever its bundle identifier.
    item = {};
    item.bundleIdentifier = "com.example.app";
    EXPECT_FALSE(MenuBarItemActivationPolicy::isSpotlight(item));
    EXPECT_EQ(MenuBarItemActivationPolicy::hostedSteps(item),
              (std::vector<Step>{Step::pressExtrasMenuBarItem, Step::pressAgentButton}));
}

TEST(ActivationGeometry, ClickPointsAndRepositioningDestinations) {
    // The notch spans x 656 to 856 between the two lanes. Lane rectangles count y from the bottom
    // of the screen (945 + 37 = 982) while item frames count from the top, so an item at y 0 lies
    // in the lane and its middle is at 18.5.
    const std::vector<MenuBarScreenGeometry> laptop = {
        {Rect(0, 0, 1512, 982), Rect(0, 945, 656, 37), Rect(856, 945, 656, 37)}};
    // Wholly in the lane: its middle. Partly under the notch: the middle of the part beside it.
    EXPECT_EQ(Activator::safeActivationPoint(Rect(900, 0, 30, 37), laptop, 2), (Point{915, 18.5}));
    // The item covers 840 to 870 and the lane starts at 856, which leaves 856 to 870 and its
    // middle 863. From 827 the item ends at 857, and that 1 pt is below the minimum of 2 passed as
    // the last argument.
    EXPECT_EQ(Activator::safeActivationPoint(Rect(840, 0, 30, 37), laptop, 2), (Point{863, 18.5}));
    EXPECT_EQ(Activator::safeActivationPoint(Rect(827, 0, 30, 37), laptop, 2), std::nullopt);  // 1 pt
    EXPECT_EQ(Activator::safeActivationPoint(Rect(900, 50, 30, 37), laptop, 2), std::nullopt); // below
    EXPECT_EQ(Activator::safeActivationPoint(Rect(900, 0, 30, 37), {}, 2), std::nullopt);

    // Repositioning keeps clear of the lane's left end and of its right 200 pt.
    EXPECT_EQ(Activator::safeRepositioningDestination(Rect(840, 0, 30, 37), laptop), (Point{976, 18.5}));
    EXPECT_EQ(Activator::safeRepositioningDestination(Rect(840, 0, 300, 37), laptop), (Point{1046, 18.5}));
    // From 700 to 730 the item lies wholly under the notch and touches neither lane, so there is
    // no lane to choose a destination in.
    EXPECT_EQ(Activator::safeRepositioningDestination(Rect(700, 0, 30, 37), laptop), std::nullopt);
    // Without a notch the lane is the full 300 pt, and taking 200 off its right leaves too little
    // for an item 100 wide.
    const std::vector<MenuBarScreenGeometry> narrow = {{Rect(0, 0, 300, 200), std::nullopt, std::nullopt}};
    EXPECT_EQ(Activator::safeRepositioningDestination(Rect(10, 0, 100, 24), narrow), std::nullopt);
}

// ---- Activations on the simulated Mac ------------------------------------------------------------

class ActivatorTest : public SimTest {
  protected:
    // One application for each kind of reaction, named after it, so a test picks the behaviour by
    // picking the name.
    void startWithReactions() {
        using R = sim::ClickReaction;
        start(profile({app("Press", 100, 30, R::opensOnPress), app("Click", 110, 30, R::opensOnClick),
                       app("Both", 120, 30, R::opensOnBoth), app("Late", 130, 30, R::opensLate),
                       app("Never", 140, 30, R::never), app("Window", 150, 30, R::opensWindow)}));
    }
    // Presses through Accessibility do nothing visible (or answer with an error); clicks still work.
    void pressesDo(ax::Error answer) {
        mac->setItemActionHandler([answer](sim::ItemID, const std::string&) { return answer; });
    }
    // The snapshot is taken and the log cleared before the activation starts, so downs() and
    // mouseEvents() afterwards describe this attempt alone. The cursor is remembered for
    // expectPointerRestored(), and the final run lets late reactions and events finish before the
    // log is read.
    MenuBarItemActivationResult inPlace(const std::string& name) {
        const auto snapshot = snapshotOf(name);
        sim::clearEventLog(*mac);
        cursorBefore = sim::cursorLocation(*mac);
        auto r = blocking(*mac, [&] { return Activator::activateInPlace(snapshot, screens()); });
        mac->runUntilIdle();
        return r;
    }
    void expectPointerRestored() {
        EXPECT_EQ(sim::pressedMouseButtons(*mac), 0u) << log();
        EXPECT_EQ(sim::cursorLocation(*mac), cursorBefore) << log();
    }
    // Counts left presses, leaving out events routed straight to a process, so the number stands
    // for clicks made and not for deliveries.
    std::size_t downs() {
        std::size_t n = 0;
        for (auto& e : mouseEvents())
            n += e.type() == EventType::leftMouseDown && e.route != sim::EventRoute::process;
        return n;
    }
    Point cursorBefore;
};

TEST_F(ActivatorTest, APressThatOpensSomethingIsEnoughAndItsReceiptFollowsTheMenuOrWindow) {
    startWithReactions();
    for (const char* name : {"Press", "Click", "Both", "Late"}) {
        const auto r = inPlace(name);
        ASSERT_EQ(r.kind, Kind::activated) << name << "\n" << log();
        EXPECT_EQ(downs(), 0u) << name; // no click was needed
        const auto& receipt = *r.receipt;
        EXPECT_EQ(receipt.baselineState.shownMenuIdentifier, std::nullopt) << name;
        EXPECT_TRUE(receipt.visibleState.shownMenuIdentifier) << name;
        const sim::ItemID id = itemNamed(name);
        const auto element = mac->elementForItem(id);
        // Reads the live state afresh on each call, from the same three sources a receipt is made
        // of, so the receipt can be asked before and after the menu closes.
        const auto now = [&] {
            return MenuBarItemReactionState{Activator::shownMenuIdentifier(element),
                                            Activator::isExpanded(element),
                                            Activator::onScreenWindowIdentifiers(mac->statusItem(id)->owner)};
        };
        EXPECT_TRUE(receipt.isInteractionVisible(now())) << name;
        mac->closeMenu(id);
        EXPECT_FALSE(receipt.isInteractionVisible(now())) << name;
    }

    const auto window = inPlace("Window");
    ASSERT_EQ(window.kind, Kind::activated) << log();
    // This item opens a window and no menu, so the evidence is the growth of the window set by
    // exactly one.
    const auto added = window.receipt->visibleState.windowIdentifiers.size() -
                       window.receipt->baselineState.windowIdentifiers.size();
    EXPECT_EQ(added, 1u);
    EXPECT_EQ(window.receipt->visibleState.shownMenuIdentifier, std::nullopt);
}

TEST_F(ActivatorTest, AnItemThatNeverReactsIsPressedThenClickedThenClickedThroughItsWindow) {
    startWithReactions();
    // The terms add up to 3.22 s. The watches take 0.65 + 1.25 + 1.25 = 3.15 of it, and the
    // remaining 0.01 and 0.06 are spent on the two clicks, which is why the tolerance is as small
    // as 0.1.
    const rt::Duration started = mac->uptime();
    const auto r = inPlace("Never");
    EXPECT_EQ(r.kind, Kind::noVisibleReaction);
    EXPECT_EQ(downs(), 2u) << log(); // the plain click, then the window-addressed one
    auto events = mouseEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_FALSE(events.front().windowAddressed);
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](auto& e) { return e.windowAddressed; }));
    expectPointerRestored();
    // 0.65 s for the press, 1.25 s after each click.
    EXPECT_NEAR(rt::toSeconds(mac->uptime() - started), 0.65 + 0.01 + 1.25 + 0.06 + 1.25, 0.1);
}

TEST_F(ActivatorTest, WhenPressesDoNothingEachReactionIsReachedByAClick) {
    startWithReactions();
    // A press that reports success proves nothing by itself: with no visible change the activation
    // must go on to a click.
    pressesDo(ax::Error::success);
    for (const char* name : {"Press", "Click", "Both", "Late", "Window"}) {
        const auto r = inPlace(name);
        EXPECT_EQ(r.kind, Kind::activated) << name << "\n" << log();
        EXPECT_EQ(downs(), 1u) << name;
        expectPointerRestored();
        // What opened is closed again so that it isn't part of the next item's baseline or in the
        // way of its click.
        mac->closeAllMenus();
        mac->closeItemWindow(itemNamed(name));
    }
}

TEST_F(ActivatorTest, ASlowPressIsWaitedForAndAFailedOneFallsThroughAtOnce) {
    startWithReactions();
    // The application opens its menu but is too slow to confirm the press.
    mac->setItemActionHandler([this](sim::ItemID id, const std::string&) {
        mac->react(id, sim::Mac::Trigger::accessibilityPress);
        // This answer leaves open whether the press took effect, so the activation keeps watching
        // and finds the menu. Clicking at once would have hit an item whose menu was already open.
        return ax::Error::cannotComplete;
    });
    EXPECT_EQ(inPlace("Press").kind, Kind::activated);
    EXPECT_EQ(downs(), 0u);
    mac->closeAllMenus();

    pressesDo(ax::Error::failure);
    const rt::Duration started = mac->uptime();
    EXPECT_EQ(inPlace("Press").kind, Kind::activated);
    ASSERT_EQ(downs(), 1u);
    // The virtual clock moves only while something waits, so an event stamped with the start time
    // shows that no watching came between the failed press and the click.
    EXPECT_EQ(mouseEvents().front().at, started); // clicked without waiting for the press
}

TEST_F(ActivatorTest, AMenuAlreadyOpenIsNotClickedShut) {
    startWithReactions();
    pressesDo(ax::Error::success);
    mac->openMenu(itemNamed("Press"));
    // The menu was in the baseline, so it is no new reaction, and the usual click is withheld
    // because it would close what the user has open.
    EXPECT_EQ(inPlace("Press").kind, Kind::noVisibleReaction);
    EXPECT_EQ(downs(), 0u);
    EXPECT_TRUE(mac->isMenuOpen(itemNamed("Press")));
}

TEST_F(ActivatorTest, TheWeatherItemIsClickedThroughItsWindowFirst) {
    auto weather = app("Weather", 100, 30, sim::ClickReaction::opensOnClick);
    weather.bundleIdentifier = "com.apple.weather.menu";
    weather.items[0].identifier = "com.apple.weather.menu";
    start(profile({weather}));
    pressesDo(ax::Error::success);

    auto r = inPlace("Weather");
    EXPECT_EQ(r.kind, Kind::activated) << log();
    ASSERT_EQ(downs(), 1u);
    EXPECT_TRUE(mouseEvents().front().windowAddressed);
    mac->closeAllMenus();

    // Without the window server's help, a plain click follows.
    mac->faults().missingPrivateSymbols = {"CGSGetScreenRectForWindow"};
    r = inPlace("Weather");
    EXPECT_EQ(r.kind, Kind::activated) << log();
    ASSERT_EQ(downs(), 1u);
    EXPECT_FALSE(mouseEvents().front().windowAddressed);
    mac->closeAllMenus();

    // ... and when that shows nothing either, no further click is tried.
    mac->statusItem(itemNamed("Weather"))->spec.reaction = sim::ClickReaction::never;
    EXPECT_EQ(inPlace("Weather").kind, Kind::noVisibleReaction);
    EXPECT_EQ(downs(), 1u);
}

TEST_F(ActivatorTest, AnUnansweredItemBehindTheNotchIsObscured) {
    // The filler's 430 pt use up the lane right of the notch and push Beta, the item farthest
    // left, under it. Beta also never reacts, so the result has to come from its place.
    start(profile(
        {app("Alpha", 100), app("Filler", 120, 430), app("Beta", 200, 30, sim::ClickReaction::never)}, true));
    addControl(150, 5);
    ASSERT_EQ(mac->itemPlacement(itemNamed("Beta")), sim::ItemPlacement::behindNotch);
    const auto beta = snapshotOf("Beta");
    sim::clearEventLog(*mac);
    const auto r = Activator::activate(beta, screens(), 2.5, false, std::nullopt);
    // Being under the notch turns what would be a missing reaction into "obscured", and the
    // window-addressed second click isn't tried.
    EXPECT_EQ(r.kind, Kind::obscured);
    EXPECT_EQ(downs(), 1u) << log(); // the plain click only
}

TEST_F(ActivatorTest, AnItemOutOfViewIsMovedIntoViewOnceAndThenOpened) {
    start(profile({app("Alpha", 100), app("Beta", 200), app("Gamma", 300)}));
    addControl(150, 10);
    // A spacer of 4000 pt is wider than the 1920 pt screen, so the items left of it, Beta and
    // Gamma, are pushed off the screen.
    mac->setOwnStatusItemLength(spacer, 4000);
    mac->runUntilIdle();
    ASSERT_EQ(mac->itemPlacement(itemNamed("Gamma")), sim::ItemPlacement::offscreen);
    const auto gamma = snapshotOf("Gamma");

    auto r = Activator::activate(gamma, screens(), 2.5, true, geometry());
    mac->runUntilIdle();
    EXPECT_EQ(r.kind, Kind::activated) << log();
    EXPECT_EQ(mac->itemPlacement(itemNamed("Gamma")), sim::ItemPlacement::visible);
    EXPECT_TRUE(mac->isMenuOpen(itemNamed("Gamma")));
    mac->closeAllMenus();

    // A move the system ignores: one move only, then the item is reported out of reach.
    const auto beta = snapshotOf("Beta");
    mac->faults().ignoredMoves = -1;
    sim::clearEventLog(*mac);
    r = Activator::activate(beta, screens(), 2.5, true, geometry());
    EXPECT_EQ(r.kind, Kind::obscured);
    EXPECT_EQ(downs(), 1u) << log(); // the one window-addressed move
    EXPECT_FALSE(mac->isMenuOpen(itemNamed("Beta")));
}

TEST_F(ActivatorTest, AFrameThatNeverHoldsStillOrNeverShowsRunsOutTheTimeout) {
    start(profile({app("Pusher", 90), app("Shaky", 100), app("Gone", 110)}));
    const auto shaky = snapshotOf("Shaky");
    const auto gone = snapshotOf("Gone");
    // The item to Shaky's right keeps changing its width, so Shaky never stands still. It flips
    // every 10 ms: any two looks 50 ms apart see it differ (a flip every 20 ms, a period of 40 ms,
    // can look the same at three 50 ms looks in a row).
    auto wiggling = std::make_shared<bool>(true);
    // The function holds itself only weakly, since a strong reference would be a cycle that never
    // ends. The callback waiting on the loop holds the strong one, and clearing the shared flag
    // makes the next turn return without posting another.
    auto wiggle = std::make_shared<std::function<void()>>();
    *wiggle = [this, wiggling, weak = std::weak_ptr<std::function<void()>>(wiggle), wide = false]() mutable {
        if (!*wiggling) return;
        wide = !wide;
        // The bar is packed from the right, so a change of 1.5 pt in Pusher shifts Shaky beside it
        // by the same amount.
        mac->setItemWidth(itemNamed("Pusher"), wide ? 31.5 : 30);
        if (auto next = weak.lock()) mac->loop().postAfter(rt::milliseconds(10), [next] { (*next)(); });
    };
    (*wiggle)();
    rt::Duration started = mac->uptime();
    EXPECT_EQ(
        blocking(*mac, [&] { return Activator::activate(shaky, screens(), 1.0, false, std::nullopt); }).kind,
        Kind::obscured);
    EXPECT_NEAR(rt::toSeconds(mac->uptime() - started), 1.0, 0.06);
    EXPECT_FALSE(mac->isMenuOpen(itemNamed("Shaky")));
    *wiggling = false;

    mac->quit(mac->pidOf("com.example.Gone"));
    started = mac->uptime();
    // The snapshot was taken while the application still ran. Its item can't be found now, but
    // activate() keeps looking until the full second is over, and the result differs from that of
    // an item that is there but won't settle.
    EXPECT_EQ(Activator::activate(gone, screens(), 1.0, false, std::nullopt).kind, Kind::itemUnavailable);
    EXPECT_NEAR(rt::toSeconds(mac->uptime() - started), 1.0, 0.06);
    EXPECT_EQ(Activator::activateInPlace(gone, screens()).kind, Kind::itemUnavailable);

    mac->setTrusted(false);
    EXPECT_EQ(Activator::activate(shaky, screens(), 1.0, false, std::nullopt).kind,
              Kind::accessibilityDenied);
    EXPECT_EQ(Activator::activateInPlace(shaky, screens()).kind, Kind::accessibilityDenied);
}

TEST_F(ActivatorTest, CancellationWinsAndLeavesNoButtonHeld) {
    startWithReactions();
    pressesDo(ax::Error::success);
    const auto never = snapshotOf("Never");
    // While the frame settles, while the press is watched, holding the plain click, watching it,
    // and holding the window-addressed click.
    for (double ms : {0.0, 300.0, 755.0, 1000.0, 1930.0, 2015.0}) {
        sim::clearEventLog(*mac);
        cursorBefore = sim::cursorLocation(*mac);
        const rt::Duration started = mac->uptime();
        const auto r = cancelledAfter(*mac, rt::milliseconds(ms), [&] {
            return Activator::activate(never, screens(), 2.5, false, std::nullopt);
        });
        EXPECT_EQ(r.kind, Kind::cancelled) << ms;
        EXPECT_LE(rt::toSeconds(mac->uptime() - started) - ms / 1000, 0.010) << ms;
        mac->runUntilIdle();
        expectPointerRestored();
    }
}

// ---- Spotlight -------------------------------------------------------------------------------------

class SpotlightTest : public ActivatorTest {
  protected:
    // The snapshot is made by hand from identifiers and a process, with no frame, as the toggle
    // doesn't depend on where the item stands. profile() turns the Spotlight item off, so it is
    // turned on here.
    void SetUp() override {
        auto p = profile({});
        p.spotlightItem = true;
        start(p);
        spotlight.bundleIdentifier = "com.apple.Spotlight";
        spotlight.processIdentifier = mac->spotlightPid();
        spotlight.accessibilityIdentifier = "com.apple.menuextra.spotlight";
    }
    MenuBarItemSnapshot spotlight;
};

TEST_F(SpotlightTest, TheToggleNotificationOpensThePanel) {
    const auto r = Activator::activateInPlace(spotlight, screens());
    ASSERT_EQ(r.kind, Kind::activated);
    EXPECT_NE(mac->spotlightPanel(), 0u);
    EXPECT_TRUE(r.receipt->visibleState.windowIdentifiers.contains(mac->spotlightPanel()));
    EXPECT_TRUE(mouseEvents().empty());
}

TEST_F(SpotlightTest, APanelThatWasOpenAndWentAwayIsNoReactionAndNothingIsLaunched) {
    // With the panel open beforehand, the toggle closes it. That counts as no reaction, and the
    // time of 0.35 s shows that the further second spent after launching Spotlight as an
    // application didn't follow.
    ns::postDistributedNotification("com.apple.spotlight.toggle");
    ASSERT_NE(mac->spotlightPanel(), 0u);
    const rt::Duration started = mac->uptime();
    EXPECT_EQ(Activator::toggleSpotlight(spotlight).kind, Kind::noVisibleReaction);
    EXPECT_NEAR(rt::toSeconds(mac->uptime() - started), 0.35, 0.06);
    EXPECT_EQ(mac->spotlightPanel(), 0u);
}

TEST_F(SpotlightTest, ASpotlightThatIgnoresTheToggleIsOpenedAsAnApplicationOnce) {
    mac->faults().spotlightIgnoresToggle = true;
    const rt::Duration started = mac->uptime();
    EXPECT_EQ(Activator::toggleSpotlight(spotlight).kind, Kind::noVisibleReaction);
    // The toggle is watched for 0.35 s and the launch for 1.0 s, together 1.35. A second launch
    // would exceed the tolerance.
    EXPECT_NEAR(rt::toSeconds(mac->uptime() - started), 0.35 + 1.0, 0.11);
}

// ---- Items hosted by the menu bar agent (OS 27) ----------------------------------------------------------

class HostedActivationTest : public ActivatorTest {
  protected:
    // Scans the agent once and keeps the snapshots by id, so the tests activate what a real scan
    // reported. A failed ASSERT in SetUp keeps the test body from running.
    void SetUp() override {
        auto p = profile({app("Hosted", 100), app("Bare", 110)});
        p.osMajorVersion = 27;
        p.systemItems = {item("Battery", 10)};
        p.systemItems[0].identifier = "com.apple.menuextra.battery";
        start(p);
        agent = mac->menuBarAgentPid();
        ASSERT_NE(agent, 0);
        std::map<std::int32_t, RunningApplicationSnapshot> apps;
        for (const sim::Process* process : mac->runningProcesses())
            if (process->pid != mac->ownPid())
                apps[process->pid] = {process->spec.bundleIdentifier, process->pid, process->spec.name};
        auto scan = MenuBarAgentScanner::scan(agent, mac->ownPid(), apps, false);
        ASSERT_TRUE(scan);
        for (auto& s : scan->items)
            snapshots[s.id] = s;
    }
    // The set names the processes whose windows are watched for a reaction, which need not be the
    // process in the snapshot. at() throws for an id the scan didn't find.
    MenuBarItemActivationResult hosted(const std::string& id, std::set<std::int32_t> watched) {
        sim::clearEventLog(*mac);
        return Activator::activateHostedItem(snapshots.at(id), agent, watched, 2.0);
    }

    sim::Pid agent = 0;
    std::map<std::string, MenuBarItemSnapshot> snapshots;
};

TEST_F(HostedActivationTest, AnApplicationsItemIsPressedInItsOwnMenuBarAndTheSystemsThroughTheAgent) {
    const sim::Pid hostedPid = mac->pidOf("com.example.Hosted");
    auto r = hosted("com.example.Hosted", {hostedPid});
    ASSERT_EQ(r.kind, Kind::activated);
    EXPECT_TRUE(mac->isMenuOpen(itemNamed("Hosted")));
    const auto& receipt = *r.receipt;
    EXPECT_TRUE(
        Activator::isHostedInteractionVisible(receipt, snapshots.at("com.example.Hosted"), {hostedPid}));
    mac->closeAllMenus();
    EXPECT_FALSE(
        Activator::isHostedInteractionVisible(receipt, snapshots.at("com.example.Hosted"), {hostedPid}));

    // The battery's snapshot comes from the agent, but the process to watch is Control Center.
    r = hosted("com.apple.controlcenter::identifier:com.apple.menuextra.battery", {mac->controlCenterPid()});
    ASSERT_EQ(r.kind, Kind::activated);
    EXPECT_TRUE(mac->isMenuOpen(itemNamed("Battery")));
    mac->closeAllMenus();

    // Without an element in its own menu bar the application's item is pressed through the agent.
    sim::AXNodeSpec empty;
    empty.role = "AXMenuBar";
    mac->setExtrasMenuBarOverride(mac->pidOf("com.example.Bare"),
                                  mac->addAXNode(mac->pidOf("com.example.Bare"), empty));
    r = hosted("com.example.Bare", {mac->pidOf("com.example.Bare")});
    ASSERT_EQ(r.kind, Kind::activated);
    EXPECT_TRUE(mac->isMenuOpen(itemNamed("Bare")));
}

TEST_F(HostedActivationTest, NothingToPressIsUnavailableAndAPressWithoutEffectIsNoReaction) {
    const sim::Pid hostedPid = mac->pidOf("com.example.Hosted");
    pressesDo(ax::Error::success);
    const rt::Duration started = mac->uptime();
    // The two watches alone make 2 * 0.8 = 1.6 s, so a shorter time would mean that one of the
    // ways was skipped.
    EXPECT_EQ(hosted("com.example.Hosted", {hostedPid}).kind, Kind::noVisibleReaction);
    // Both ways were tried, each watched for 0.8 s after its press; the agent's button had to settle.
    EXPECT_GE(rt::toSeconds(mac->uptime() - started), 1.6);

    mac->quit(hostedPid);
    mac->runUntilIdle();
    // Once the application has quit neither way finds an element, and that is reported as
    // unavailable and not as a press without effect.
    EXPECT_EQ(hosted("com.example.Hosted", {hostedPid}).kind, Kind::itemUnavailable);

    // A receipt without new windows and an item that cannot be found counts as still showing.
    const MenuBarItemActivationReceipt expanded{state(std::nullopt, false, {}),
                                                state(std::nullopt, true, {})};
    EXPECT_TRUE(Activator::isHostedInteractionVisible(expanded, snapshots.at("com.example.Hosted"), {}));
}

} // namespace
