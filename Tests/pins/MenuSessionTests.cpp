/*
 * Drives menu sessions against a simulated player application: opening a status item's menu,
 * pressing a path of titles in it, and closing it again, then the same for an application's menu
 * bar. MenuKnobs and the item's spec make the application slow, deaf or stubborn, and the checks
 * read the simulator's event log, its record of menu actions and its clock. Session calls run
 * inside rt::runBlocking on the simulated loop, so their waits pass in simulated time. A session
 * is opened before it is pressed and closed afterwards by whoever opened it.
 */
#include "Sources/pins/MenuSessions.hpp"

#include "Platform/runtime/Detached.hpp"
#include "Platform/sim/Mac.hpp"
#include "Platform/sim/MenuKnobs.hpp"
#include "Platform/sim/SimEvents.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using F = PinnedRunFailure;
using Titles = std::vector<std::string>;

// The steps carry titles only, with no identifier, so each must be found by its title.
std::vector<PinnedMenuStep> steps(std::initializer_list<const char*> titles) {
    std::vector<PinnedMenuStep> path;
    for (const char* title : titles)
        path.push_back({title, std::nullopt});
    return path;
}

class MenuSessionTest : public ::testing::Test {
  protected:
    // The loop runs until idle before the lookups, as the process and its item must exist by then.
    // Both lookups are kept for the whole test.
    MenuSessionTest() : mac("pins") {
        mac.runUntilIdle();
        player = mac.pidOf("com.lanternfly.player");
        item = *mac.findItem("Lanternfly");
    }

    sim::MenuKnobs& knobs() { return mac.service<sim::MenuKnobs>(); }
    sim::StatusItem& spec() { return *mac.statusItem(item); }

    // Fetches the item afresh on the loop. at(0) throws when the player has no item, rather than
    // handing a test an empty one.
    LiveStatusItem live() {
        return rt::runBlocking(mac.loop(),
                               [] { return LiveStatusItems::items("com.lanternfly.player").at(0); });
    }

    // Counts mouse-down events alone, so a click with its press and release counts once. The kind
    // is tested before type() is asked for. The log keeps growing until it is cleared.
    std::size_t clicks() {
        const auto& log = sim::eventLog(mac);
        return std::size_t(std::count_if(log.begin(), log.end(), [](const sim::EventLogEntry& e) {
            return e.kind == sim::EventLogEntry::Kind::event && e.type() == cg::EventType::leftMouseDown;
        }));
    }

    // Opens the menu, presses the path and closes, as a run does; answers the press.
    PinnedPressResult run(const std::vector<PinnedMenuStep>& path) {
        // The lookup comes before the block below because live() runs the loop itself.
        LiveStatusItem found = live();
        return rt::runBlocking(mac.loop(), [&] {
            StatusMenuSession session(found);
            if (!session.open(1.2)) return PinnedPressResult{F{F::MenuDidNotOpen{found.applicationName}}};
            auto result = session.press(path);
            // A menu may close by itself after a press, so it gets 0.4 s to do so and is closed by
            // hand only after that. A failed press ends here too, which keeps one run's menu from
            // leaking into the next.
            if (!session.waitUntilMenuCloses(0.4)) session.close();
            return result;
        });
    }

    // Lists what the application really carried out, as opposed to what a press reported.
    std::vector<Titles> actions() const {
        std::vector<Titles> out;
        for (const auto& action : mac.menuActions())
            out.push_back(action.path);
        return out;
    }

    sim::Mac mac;
    sim::Pid player = 0;
    sim::ItemID item = 0;
};

TEST_F(MenuSessionTest, OpensByEveryRoad) {
    // clicks is the number of real mouse clicks expected. A click is the fallback for a press that
    // brought nothing: none is sent when the press opened a menu or a panel, and just one
    // otherwise.
    struct Case {
        const char* name;
        sim::ClickReaction reaction;
        bool pressIgnored;
        sim::MenuKnobs::Shape shape;
        bool opens;
        std::size_t clicks;
    };
    using S = sim::MenuKnobs::Shape;
    const Case cases[] = {
        {"press", sim::ClickReaction::opensOnPress, false, S::both, true, 0},
        {"menu only as a child", sim::ClickReaction::opensOnPress, false, S::childOnly, true, 0},
        {"menu only as shown", sim::ClickReaction::opensOnPress, false, S::shownOnly, true, 0},
        {"press ignored, click opens", sim::ClickReaction::opensOnPress, true, S::both, true, 1},
        {"a panel instead of a menu", sim::ClickReaction::opensWindow, false, S::both, false, 0},
        {"nothing answers", sim::ClickReaction::never, false, S::both, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one Mac, so each sets the reaction, the ignored press and the menu's
        // shape anew and clears the log. Leaving one out would carry the previous case over.
        spec().spec.reaction = c.reaction;
        knobs().pressIgnored.clear();
        if (c.pressIgnored) knobs().pressIgnored.insert(item);
        knobs().shapes[item] = c.shape;
        sim::clearEventLog(mac);
        LiveStatusItem found = live();
        const bool opened = rt::runBlocking(mac.loop(), [&] {
            StatusMenuSession session(found);
            const bool answer = session.open(0.2);
            // The session holds a menu exactly when open() succeeded. close() is then called in
            // either case, so it has to cope with a session that never opened.
            EXPECT_EQ(answer, session.menu.has_value());
            session.close();
            return answer;
        });
        EXPECT_EQ(opened, c.opens);
        EXPECT_EQ(clicks(), c.clicks);
        EXPECT_FALSE(mac.isMenuOpen(item));
        // The panel case leaves a window behind that closing the session does not count as a menu;
        // it is shut here before the next case.
        mac.closeItemWindow(item);
    }
}

TEST_F(MenuSessionTest, AMenuThatShowsJustAfterTheWaitIsNotClickedShut) {
    spec().spec.reaction = sim::ClickReaction::opensLate;
    // The menu comes after 0.1 s, just as the wait of 0.1 s ends. The session has to notice it
    // before falling back to a click, since a click on an open menu would shut it.
    spec().spec.lateDelay = rt::seconds(0.1);
    LiveStatusItem found = live();
    // The session is a temporary that is gone by the next line, yet the menu is still open
    // afterwards: destroying a session does not close its menu.
    const bool opened = rt::runBlocking(mac.loop(), [&] { return StatusMenuSession(found).open(0.1); });
    EXPECT_TRUE(opened);
    EXPECT_TRUE(mac.isMenuOpen(item));
    EXPECT_EQ(clicks(), 0u);
}

TEST_F(MenuSessionTest, AnItemOffScreenIsNeverClicked) {
    const sim::NodeID node = mac.addAXNode(player, {.role = "AXMenuBarItem",
                                                    .attributes = {{"AXPosition", ax::Value(Point{-300, 0})},
                                                                   {"AXSize", ax::Value(Size{24, 24})}}});
    LiveStatusItem found = live();
    // Only the element is swapped. The stand-alone node spans x from -300 to -276, left of the
    // screen, and has no menu to show, so the click fallback is the road left, and it must not be
    // taken.
    found.element = mac.elementForNode(node);
    const bool opened = rt::runBlocking(mac.loop(), [&] { return StatusMenuSession(found).open(0.2); });
    EXPECT_FALSE(opened);
    EXPECT_EQ(clicks(), 0u);
}

TEST_F(MenuSessionTest, TheShownMenuIsTheFirstMenuChildThatHoldsItems) {
    ASSERT_TRUE(mac.openMenu(item)); // the player shows a menu window
    const sim::NodeID empty = mac.addAXNode(player, {.role = "AXMenu"});
    const sim::NodeID entry = mac.addAXNode(player, {.role = "AXMenuItem"});
    const sim::NodeID menu = mac.addAXNode(player, {.role = "AXMenu", .children = {entry}});
    // The empty menu is put first on purpose: taking the first AXMenu child without looking inside
    // would return it.
    const sim::NodeID bar = mac.addAXNode(player, {.role = "AXMenuBarItem", .children = {empty, menu}});
    const auto shown = rt::runBlocking(
        mac.loop(), [&] { return StatusMenuSession::shownMenu(mac.elementForNode(bar), player); });
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, mac.elementForNode(menu));
    mac.axNode(bar)->children = {empty};
    EXPECT_FALSE(rt::runBlocking(mac.loop(), [&] {
        return StatusMenuSession::shownMenu(mac.elementForNode(bar), player);
    })) << "an empty menu is no menu";
}

TEST_F(MenuSessionTest, PressesPathsAndSaysWhy) {
    // The answer holds the titles as the menu has them, not as the path spelled them: "PLAYBACK"
    // comes back as "Playback" and the dots are gone.
    EXPECT_EQ(run(steps({"PLAYBACK", "Stop Playback..."})),
              (PinnedPressResult{Titles{"Playback", "Stop Playback"}}));
    EXPECT_EQ(
        run(steps({"Playback", "Pause"})),
        (PinnedPressResult{F{F::ItemChanged{"Pause", {"Next Track", "Previous Track", "Stop Playback"}}}}));
    // Two entries share this title, and the press is refused with their number instead of taking
    // the first.
    EXPECT_EQ(run(steps({"Open"})), (PinnedPressResult{F{F::Ambiguous{"Open", 2}}}));
    EXPECT_EQ(run(steps({"Shuffle"})),
              (PinnedPressResult{F{F::Excluded{"Shuffle", PinnedActionPolicy::NodeExclusion::toggle}}}));
    // From here on this entry refuses its press, although the path to it resolves.
    knobs().failingEntries.insert({item, "Refresh Now"});
    EXPECT_EQ(run(steps({"Refresh Now"})), (PinnedPressResult{F{F::PressFailed{"Refresh Now"}}}));
    // Of the five runs just the first reached the application; the refused and failed ones left no
    // action behind.
    EXPECT_EQ(actions(), (std::vector<Titles>{{"Playback", "Stop Playback"}}));
    EXPECT_FALSE(mac.isMenuOpen(item));
}

TEST_F(MenuSessionTest, AStubbornMenuClosesWithEscape) {
    knobs().stubbornMenus.insert(item);
    LiveStatusItem found = live();
    const rt::Duration start = mac.uptime();
    rt::runBlocking(mac.loop(), [&] {
        StatusMenuSession session(found);
        // ASSERT returns from the function it stands in, which works because this lambda returns
        // nothing. Lambdas that return a value have to use EXPECT.
        ASSERT_TRUE(session.open(1.2));
        session.close();
    });
    EXPECT_FALSE(mac.isMenuOpen(item));
    // The cancel is waited out (0.4 s) before Escape.
    EXPECT_GE(rt::toSeconds(mac.uptime() - start), 0.4);
    const auto& log = sim::eventLog(mac);
    // Escape goes to the player's own process, not to whichever application is in front.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const sim::EventLogEntry& e) {
        return e.route == sim::EventRoute::process && e.postedToPid == player &&
               e.event.keyCode() == cg::Key::escape;
    }));
}

TEST_F(MenuSessionTest, ABusyApplicationCountsAsPressedAndSoDoesAHungOne) {
    // The application runs the item for 3 s; the press gives up after its 1 s time-out with
    // "cannot complete", which counts as pressed: the item did run.
    knobs().busyAfterPress[item] = rt::seconds(3);
    const rt::Duration start = mac.uptime();
    EXPECT_EQ(run(steps({"Refresh Now"})), (PinnedPressResult{Titles{"Refresh Now"}}));
    EXPECT_GE(rt::toSeconds(mac.uptime() - start), 1.0);
    EXPECT_EQ(actions(), (std::vector<Titles>{{"Refresh Now"}}));

    // Known and kept: a hung application answers the same after the time-out, so a press that
    // never arrived also counts as pressed.
    mac.runFor(rt::seconds(3));
    // The 3 s just passed outlast the busy time, so the player answers again and the menu can be
    // opened.
    LiveStatusItem found = live();
    const auto result = rt::runBlocking(mac.loop(), [&] {
        StatusMenuSession session(found);
        EXPECT_TRUE(session.open(1.2));
        return session.reader.press(
            steps({"Refresh Now"}), found.applicationName,
            [&] {
                // The tree is read while the application still answers and the application falls
                // silent right after. The path therefore resolves, and the press itself is what
                // times out.
                auto tree = session.snapshot();
                mac.setAnswersAccessibility(player, false);
                return tree;
            },
            [](double) {});
    });
    EXPECT_EQ(result, (PinnedPressResult{Titles{"Refresh Now"}}));
    // Still the one action from the first run, so the second press was reported but never carried
    // out.
    EXPECT_EQ(actions().size(), 1u);
}

TEST_F(MenuSessionTest, PressesInABackgroundApplicationsMenuBar) {
    struct Case {
        double activationDelay;
        bool activeAfter;
    };
    // With a delay of 0.2 s the application becomes active within the 0.5 s wait. With 1.5 s the
    // wait runs out and the path is pressed all the same, in an application that is still
    // inactive.
    for (const Case c : {Case{0.2, true}, Case{1.5, false}}) {
        SCOPED_TRACE(c.activationDelay);
        sim::ApplicationSpec ledger;
        for (const auto& application : mac.profile().applications)
            if (application.bundleIdentifier == "com.tallowbook.ledger") ledger = application;
        const sim::Pid pid = mac.launch(ledger);
        mac.runUntilIdle();
        knobs().activationDelay = rt::seconds(c.activationDelay);
        const auto application = *ns::runningApplication(pid);
        const rt::Duration start = mac.uptime();
        // "File" fills its menu only once opened: the empty level gets its title pressed, then
        // a fresh read finds "Export…".
        bool activeAfter = false;
        const auto result = rt::runBlocking(mac.loop(), [&] {
            auto pressed = AppMenuBarSession(application).press(steps({"File", "Export..."}));
            activeAfter = ns::runningApplication(pid)->isActive;
            return pressed;
        });
        EXPECT_EQ(result, (PinnedPressResult{Titles{"File", "Export…"}}));
        EXPECT_EQ(activeAfter, c.activeAfter);
        // At most 0.5 s of waiting for the application, then one 0.3 s pause for the empty level.
        EXPECT_LE(rt::toSeconds(mac.uptime() - start), 0.5 + 0.3 + 0.05);
        EXPECT_EQ(mac.menuActions().back().path, (Titles{"File", "Export…"}));
        // False means there was no open menu left to close.
        EXPECT_FALSE(sim::closeMenuBarMenu(mac, pid));
        // The application is quit and given a second to go, so that the next case launches it
        // afresh and inactive.
        mac.quit(pid);
        mac.runFor(rt::seconds(1));
    }
}

TEST_F(MenuSessionTest, AMenuBarPathThatFailsLeavesNoMenuOpen) {
    const auto application = *ns::runningApplication(player);
    const auto result = rt::runBlocking(mac.loop(), [&] {
        return AppMenuBarSession(application).press(steps({"Lanternfly", "Gone"}));
    });
    // The failure names the missing title and the titles found on that level, so the first step
    // was followed before the second failed.
    EXPECT_EQ(result,
              (PinnedPressResult{F{F::ItemChanged{"Gone", {"About Lanternfly", "Quit Lanternfly"}}}}));
    EXPECT_FALSE(sim::closeMenuBarMenu(mac, player));
}

} // namespace
