/*
 * Tests the two feature popovers, the views inside them and the energy menu section on a simulated
 * desktop. A test seeds the state directly (pending arrivals, flagged applications), asks the
 * manager or its features object to show something, sends a press, and lets simulated time run
 * before it reads popovers, event monitors and the bar's collapsed state. The view tests resolve a
 * view into a tree of nodes and read its texts and identifiers from there. Flags are seeded
 * together with a matching candidate list, because a flag without a candidate does not last.
 */
#include "Sources/app/AppIconView.hpp"
#include "Sources/app/ConfigureAttentionCards.hpp"
#include "Sources/app/EnergyViews.hpp"
#include "Sources/features/CorvaneFeatureViews.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/MenuBarFeaturesController.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/items/LocalizedText.hpp"
#include "Tests/app/ControlTestSupport.hpp"

#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Logger.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/view/Resolved.hpp"

#include <gtest/gtest.h>

using namespace control_test;
using ui::view::ResolvedNode;
using ui::view::Role;

namespace {

// The id is the lower-cased bundle identifier: "com.example.Baz" is pending under
// "com.example.baz", and that is the form resolveNewArrival is given further down.
NewArrival arrival(const std::string& bundle, const std::string& name, bool autoHidden = true) {
    NewArrival a;
    a.id = LocalizedText::lowercased(bundle);
    a.bundleIdentifier = bundle;
    a.name = name;
    a.wasAutoHidden = autoHidden;
    return a;
}

// Builds the first `count` of five fixed applications, each with a pid and rate of its own:
// flagged(2) gives Ledger as pid 400 at 20% CPU and Quillnote as pid 401 at 21%. The count must
// stay between 0 and 5, the length of the names array.
std::vector<HungryApp> flagged(int count) {
    const char* names[] = {"Ledger", "Quillnote", "Tally", "Sketchbook", "Radio"};
    std::vector<HungryApp> apps;
    for (int i = 0; i < count; ++i)
        apps.push_back(
            {std::string("com.example.") + names[i], names[i], 400 + i, EnergyRate{20.0 + i, 0, 0}});
    return apps;
}

// A null popover counts as not shown, so a test need not know whether closing one drops it or only
// hides it.
bool shown(const std::shared_ptr<ui::Popover>& popover) {
    return popover && popover->isShown();
}

// Every text of a built view, in reading order.
std::vector<std::string> texts(const ui::view::View& view) {
    auto root = ui::view::resolve(view);
    std::vector<std::string> out;
    root->forEach([&](const ResolvedNode& n) {
        if (n.role() == Role::text) out.push_back(n.n().text);
    });
    return out;
}

// Counts the nodes whose id begins with the prefix. Searching backwards from position 0 can match
// only at the very start, so an id that merely contains the prefix is not counted.
int countIdentified(const ui::view::View& view, const std::string& prefix) {
    auto root = ui::view::resolve(view);
    int count = 0;
    root->forEach([&](const ResolvedNode& n) {
        if (n.n().id.rfind(prefix, 0) == 0) ++count;
    });
    return count;
}

bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Adds to the desk the seeding of both kinds of state and presses at chosen screen points.
struct PopoverDesk : Desk {
    void pend(std::vector<NewArrival> arrivals) { features.newArrivals->pending = std::move(arrivals); }
    // Flags applications that the monitor keeps watching (a flag outside its candidates would go at
    // its next reconciliation).
    void flag(int count) {
        // The candidates come from the same list as the flags, so bundle identifier and pid agree
        // for each of them.
        std::vector<HungryCandidate> watched;
        for (const HungryApp& app : flagged(count))
            watched.push_back({app.bundleIdentifier, app.name, app.processIdentifier});
        // The candidates go in before the flags, so whatever reacts to the new flags already finds
        // them watched. The closure keeps its own copy, since the local vector is gone once this
        // method returns.
        features.hungryIcons->candidates = [watched] { return watched; };
        features.hungryIcons->hungryApps = flagged(count);
        // Runs the work that the new list has queued, so callers see the settled state. With a
        // count of 0 this is the way a test clears the flags.
        mac.runUntilIdle();
    }
    // A press and release at a point in top-left screen coordinates.
    void clickAt(Point topLeft, cg::MouseButton button = cg::MouseButton::left) {
        sim::userClick(mac, topLeft, cg::EventFlag::none, button);
        mac.runUntilIdle();
    }
    // The horizontal middle of the first screen, three quarters of the way down and so well below
    // the menu bar: on a screen 1000 points high that starts at 0, y is 750. The frame is
    // converted first because clickAt takes top-left coordinates.
    Point desktop() {
        const Rect f = mac.toAccessibility(ns::screens().front().frame);
        return {f.midX(), f.minY() + f.height() * 0.75};
    }
    // The centre of the popover's window, in the same coordinates as desktop(). The popover must
    // be showing, since its window is used without a check.
    Point insidePopover(const std::shared_ptr<ui::Popover>& popover) {
        const Rect f = mac.toAccessibility(popover->window()->frame());
        return {f.midX(), f.midY()};
    }
};

} // namespace

// One press while a feature popover shows, by where it lands and what was shown: a press outside
// closes both popovers; a left press on the control item also swallows its own release and, when
// the energy popover was shown, toggles the bar once; a right press lets the menu open.
TEST(FeaturePopovers, APressCloses) {
    enum class Where { controlLeft, controlRight, desktop, inside };
    struct Case {
        const char* name;
        bool arrivals, energy;
        Where where;
        // What must hold after the press: `closes` that neither popover is left, `collapses` that
        // the bar, expanded at the start, ends collapsed, `menuOpens` that the menu is up.
        bool closes, collapses, menuOpens;
    };
    const std::vector<Case> cases = {
        {"arrivals, control", true, false, Where::controlLeft, true, false, false},
        {"energy, control", false, true, Where::controlLeft, true, true, false},
        {"both, control", true, true, Where::controlLeft, true, true, false},
        {"arrivals, right press", true, false, Where::controlRight, true, false, true},
        {"energy, right press", false, true, Where::controlRight, true, false, true},
        {"both, desktop", true, true, Where::desktop, true, false, false},
        {"arrivals, inside", true, false, Where::inside, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a desk of its own, so no popover, event monitor or collapsed bar carries
        // over from the case before.
        PopoverDesk desk;
        auto& m = *desk.manager;
        if (c.energy) desk.flag(2);
        if (c.arrivals) {
            desk.pend({arrival("com.example.Baz", "Baz")});
            m.showNewArrivals();
        }
        if (c.energy) m.features().showHungryApps();
        // Without these checks a popover that failed to open would pass as one that the press had
        // closed.
        ASSERT_EQ(shown(m.newArrivalsPopover()), c.arrivals);
        ASSERT_EQ(shown(m.hungryAppsPopover()), c.energy);
        ASSERT_FALSE(m.isCollapsed.get());
        // Drops what the setup logged, so the search for the routing line below sees only the
        // effects of this press.
        rt::LogSink::shared().clear();
        switch (c.where) {
        case Where::controlLeft:
            desk.clickControl();
            break;
        case Where::controlRight:
            desk.clickControl(ui::MouseButton::right);
            break;
        case Where::desktop:
            desk.clickAt(desk.desktop());
            break;
        case Where::inside:
            // Aims at the arrivals popover, so a case that presses inside must have arrivals set.
            desk.clickAt(desk.insidePopover(m.newArrivalsPopover()));
            break;
        }
        // Leaves time for the closing and the collapse to finish before anything is read.
        desk.mac.runFor(rt::seconds(2));
        // Where `closes` is false, one popover still showing is enough; in that case only the
        // arrivals one was opened.
        EXPECT_EQ(!shown(m.newArrivalsPopover()) && !shown(m.hungryAppsPopover()), c.closes);
        EXPECT_EQ(m.isCollapsed.get(), c.collapses);
        EXPECT_EQ(desk.app.isMenuOpen(), c.menuOpens);
        // The release of a left press that closed a popover does not reach the click routing.
        if (c.where == Where::controlLeft) {
            EXPECT_FALSE(rt::LogSink::shared().contains("Control click routed to"));
        }
        // Both popovers share two event monitors, which go once neither popover is left: 2 after
        // the press inside, 0 after the others.
        EXPECT_EQ(m.features().notificationPopoverMonitorCount(), c.closes ? 0u : 2u);
        if (desk.app.isMenuOpen()) desk.driver.dismissMenu();
    }
}

// Follows the event monitors through a whole round: reopening one popover or adding the other
// leaves two, closing both removes them, and a later popover installs them again.
TEST(FeaturePopovers, TheWatchKeepsOneMonitorOfEachKindAndComesBack) {
    PopoverDesk desk;
    auto& m = *desk.manager;
    // The desk may have event monitors of its own, so the totals are compared with this number and
    // not with zero.
    const std::size_t before = desk.app.monitorCount();
    desk.flag(1);
    desk.pend({arrival("com.example.Baz", "Baz")});
    m.showNewArrivals();
    // Holds on to the first popover, so it can still be asked whether it shows after the manager
    // has replaced it.
    auto first = m.newArrivalsPopover();
    EXPECT_EQ(m.features().notificationPopoverMonitorCount(), 2u);
    // Opening it again replaces the popover; the watch stays as it was.
    m.showNewArrivals();
    EXPECT_FALSE(first->isShown());
    EXPECT_NE(m.newArrivalsPopover(), first);
    m.features().showHungryApps();
    EXPECT_EQ(m.features().notificationPopoverMonitorCount(), 2u);
    EXPECT_EQ(desk.app.monitorCount(), before + 2);
    // One press on the desktop closes both popovers, and the two monitors go with them.
    desk.clickAt(desk.desktop());
    desk.mac.runFor(rt::seconds(1));
    EXPECT_EQ(m.features().notificationPopoverMonitorCount(), 0u);
    EXPECT_EQ(desk.app.monitorCount(), before);
    m.features().showHungryApps();
    EXPECT_EQ(m.features().notificationPopoverMonitorCount(), 2u);
    EXPECT_EQ(desk.app.monitorCount(), before + 2);
}

TEST(FeaturePopovers, RevealingTheHungryAppsOpensThePopoverOnlyWithTheBarExpandedAndNoTray) {
    struct Case {
        const char* name;
        bool collapsed, tray, opens;
    };
    // Collapsed, the click expands first and then shows it: feature_popovers.scenario, where the flag
    // survives the expansion's reconciliation because the application runs behind a hidden icon.
    for (const Case& c :
         std::vector<Case>{{"expanded", false, false, true}, {"tray shown", false, true, false}}) {
        SCOPED_TRACE(c.name);
        PopoverDesk desk;
        auto& m = *desk.manager;
        if (c.collapsed) {
            m.toggleCollapse();
            desk.mac.runFor(rt::seconds(2));
            ASSERT_TRUE(m.isCollapsed.get());
        }
        desk.flag(1);
        // The flag is set directly, without opening a tray. The reveal then leaves the popover
        // shut although an application is flagged.
        m.isTrayVisible = c.tray;
        m.revealHungryApps();
        EXPECT_FALSE(m.isCollapsed.get());
        EXPECT_EQ(shown(m.hungryAppsPopover()), c.opens);
        m.isTrayVisible = false;
    }
}

TEST(FeaturePopovers, ClearedFlagsCloseTheEnergyPopoverAndTheArrivalsOneOnlyWithNothingPending) {
    PopoverDesk desk;
    auto& m = *desk.manager;
    desk.flag(1);
    desk.pend({arrival("com.example.Baz", "Baz")});
    m.showNewArrivals();
    m.features().showHungryApps();
    // Publishes an empty list and drains the loop, so the energy popover is gone by the next line.
    // Baz is still pending, which keeps the arrivals popover open.
    desk.flag(0);
    EXPECT_FALSE(shown(m.hungryAppsPopover()));
    EXPECT_TRUE(shown(m.newArrivalsPopover()));

    // Deciding the last arrival with nothing flagged closes it, and the watch ends.
    m.resolveNewArrival("com.example.baz", NewArrivalDecision::keepHidden);
    desk.mac.runUntilIdle();
    // Null, not merely hidden: the manager has let go of the popover.
    EXPECT_FALSE(m.newArrivalsPopover());
    EXPECT_EQ(m.features().notificationPopoverMonitorCount(), 0u);
}

TEST(FeaturePopovers, TheArrivalsPopoverShowsItsCardsAndAToggleTitleFixedAtOpening) {
    PopoverDesk desk;
    auto& m = *desk.manager;
    // One arrival was hidden automatically and the other was not, so both wordings of the status
    // line are on screen at once.
    desk.pend({arrival("com.example.Baz", "Baz", true), arrival("com.example.Qux", "Qux", false)});
    m.showNewArrivals();
    for (const char* text :
         {"New arrival", "Baz", "Corvane tucked its icon away.", "Its icon is in your menu bar.",
          "Make Visible", "Keep Hidden", "Corvane tucks new menu bar icons away until you choose.",
          "Hide Configured Items"})
        EXPECT_TRUE(desk.driver.find(ui::Query::byText(text))) << text;
    // The toggle closes the popover and toggles the bar.
    ASSERT_TRUE(desk.driver.press(ui::Query::byText("Hide Configured Items")));
    desk.mac.runFor(rt::seconds(2));
    EXPECT_FALSE(m.newArrivalsPopover());
    EXPECT_TRUE(m.isCollapsed.get());
    // Neither arrival has been decided, so the popover can open again. The bar is now collapsed,
    // and the toggle takes the opposite title.
    m.showNewArrivals();
    EXPECT_TRUE(desk.driver.find(ui::Query::byText("Show All Items")));
    EXPECT_EQ(m.newArrivalsPopover()->frameOnScreen().width(), 340);
}

// The energy views for 0, 1, 2 and 5 flagged applications: the card lists every one, the banner
// counts every one but lists the first three, and its quit-all reaches all of them.
TEST(FeatureViews, EnergyCardAndBannerFollowTheCount) {
    PopoverDesk desk;
    HungryIconsMonitor& monitor = *desk.features.hungryIcons;
    std::vector<std::int32_t> terminated;
    // Records the pids instead of ending anything. Returning true reports that the request was
    // made.
    monitor.terminate = [&](std::int32_t pid) {
        terminated.push_back(pid);
        return true;
    };
    struct Case {
        int count;
        const char* card;
        const char* banner;
        int bannerRows;
    };
    // Only a count of 1 takes the singular wording; 0 takes the plural. Five goes past the
    // banner's limit: its title says 5 while 3 rows are listed.
    for (const Case& c : std::vector<Case>{
             {0, "0 hidden apps are draining your battery", "0 hidden apps using high battery", 0},
             {1, "A hidden app is draining your battery", "1 hidden app using high battery", 1},
             {2, "2 hidden apps are draining your battery", "2 hidden apps using high battery", 2},
             {5, "5 hidden apps are draining your battery", "5 hidden apps using high battery", 3}}) {
        SCOPED_TRACE(c.count);
        desk.flag(c.count);
        // The card is built from the monitor and the banner from a list taken out of it, so both
        // are built anew for each count.
        const auto card = HungryAppsCard(monitor);
        EXPECT_TRUE(contains(texts(card), c.card));
        EXPECT_EQ(countIdentified(card, "hungry:"), c.count);
        int quitAll = 0;
        const auto banner = HungryAppsBanner(monitor.hungryApps.get(), {}, [&] { ++quitAll; });
        EXPECT_TRUE(contains(texts(banner), c.banner));
        EXPECT_TRUE(contains(texts(banner), "Quit the hungry ones"));
        EXPECT_EQ(countIdentified(banner, "hungry:"), c.bannerRows);
    }
    // The energy popover's quit-all reaches all five, not only the three it lists.
    terminated.clear();
    // The five flags of the last case are still set, with pids 400 to 404, so the popover opens on
    // all of them.
    desk.manager->features().showHungryApps();
    ASSERT_TRUE(desk.driver.press(ui::Query::byText("Quit the hungry ones")));
    EXPECT_EQ(terminated.size(), 5u);
    EXPECT_TRUE(monitor.hungryApps.get().empty());
}

TEST(FeatureViews, IgnoringFromTheCardStoresTheIdentifierLowerCasedAndDropsTheRow) {
    PopoverDesk desk;
    HungryIconsMonitor& monitor = *desk.features.hungryIcons;
    desk.flag(2);
    desk.pend({arrival("com.example.Baz", "Baz")});
    desk.manager->showNewArrivals();
    // The arrivals popover carries the energy card too, with one such button for each flagged
    // application. The first button belongs to Ledger, the first flag in the list.
    auto buttons = desk.driver.findAll(ui::Query::byText("Ignore on Battery").andRole(Role::button));
    ASSERT_EQ(buttons.size(), 2u);
    ASSERT_TRUE(desk.driver.press(buttons.front()));
    // The flag's identifier is "com.example.Ledger". It is stored in lower case, so a comparison
    // with this set needs the other side lower-cased too.
    EXPECT_EQ(monitor.ignoredBundleIdentifiers.get(), std::set<std::string>{"com.example.ledger"});
    ASSERT_EQ(monitor.hungryApps.get().size(), 1u);
    EXPECT_EQ(monitor.hungryApps.get().front().name, "Quillnote");
}

TEST(FeatureViews, TheArrivalsPopoverHoldsOnlyWhatThereIs) {
    PopoverDesk desk;
    auto& features = desk.features;
    // Reduces the popover to the kinds of its parts from top to bottom. It builds the view again
    // on each call, so the result follows the pending arrivals and flags of that moment.
    auto outline = [&] {
        auto root = ui::view::resolve(
            NewArrivalsPopoverView(*features.newArrivals, *features.hungryIcons, "Show All Items", {}, {}));
        // The cards stand in a scroll view of their own above the footer.
        std::vector<const ResolvedNode*> children;
        for (const auto& child : root->children) {
            if (child->role() != Role::scroll) {
                children.push_back(child.get());
                continue;
            }
            // The scroll view's first child is the container of the cards. Its children are lifted
            // to the level of the footer, which gives one flat sequence.
            for (const auto& card : child->children.at(0)->children)
                children.push_back(card.get());
        }
        std::vector<std::string> parts;
        for (const ResolvedNode* child : children) {
            // A part counts as divider or footer until something inside it says otherwise. An
            // unknown part would therefore read as an extra "footer" and fail the comparison.
            std::string kind = child->role() == Role::divider ? "divider" : "footer";
            child->forEach([&](const ResolvedNode& n) {
                if (n.n().id.rfind("arrival:", 0) == 0) kind = "arrival";
                // This piece of the title fits both "A hidden app is draining" and "2 hidden apps
                // are draining".
                if (n.role() == Role::text && n.n().text.find("draining your battery") != std::string::npos)
                    kind = "energy";
            });
            parts.push_back(kind);
        }
        return parts;
    };
    desk.pend({arrival("com.example.Baz", "Baz")});
    EXPECT_EQ(outline(), (std::vector<std::string>{"arrival", "divider", "footer"}));
    desk.flag(1);
    EXPECT_EQ(outline(), (std::vector<std::string>{"arrival", "divider", "energy", "divider", "footer"}));
    // With no arrival left, the arrivals part goes together with its divider, and the list starts
    // with the energy card.
    desk.pend({});
    EXPECT_EQ(outline(), (std::vector<std::string>{"energy", "divider", "footer"}));
}

TEST(FeatureViews, AnApplicationWithoutAnIconShowsTheAppSymbol) {
    PopoverDesk desk;
    auto root = ui::view::resolve(AppIconView("com.example.nowhere", 18));
    bool symbol = false;
    // The symbol may sit at any depth of the view, so the whole tree is searched for an image of
    // that name.
    root->forEach([&](const ResolvedNode& n) {
        if (n.role() == Role::image && n.n().image && n.n().image->name() == "app") symbol = true;
    });
    EXPECT_TRUE(symbol);
    EXPECT_TRUE(root->accessibilityHidden);
}

// The energy menu section: "Quit the Hungry Ones", then one indented item per application named
// after it, whose submenu quits or ignores it by bundle identifier.
TEST(FeatureMenu, TheEnergySectionListsEachApplicationByName) {
    PopoverDesk desk;
    desk.flag(3);
    // The menu starts empty, so the indexes are those of the section itself: 0 is the quit-all
    // item and 1 to 3 are the applications.
    auto menu = ui::Menu::make();
    desk.manager->appendHungryApps(*menu);
    ASSERT_EQ(menu->numberOfItems(), 4u);
    EXPECT_EQ(menu->item(0)->title(), "Quit the Hungry Ones");
    ASSERT_TRUE(menu->item(0)->image());
    for (std::size_t i = 1; i < 4; ++i) {
        const auto* item = menu->item(i);
        EXPECT_EQ(item->indentationLevel(), 1);
        ASSERT_TRUE(item->hasSubmenu());
        EXPECT_EQ(item->submenu()->numberOfItems(), 4u);
    }
    EXPECT_EQ(menu->item(1)->title(), "Ledger");
    // Ledger has 20% CPU and nothing else, and the tool tip leaves out wakeups and power when they
    // are zero.
    EXPECT_EQ(menu->item(1)->toolTip(), "Ledger: 20% CPU");

    // Upper-case letters in the identifier: stored lower-cased, and the flag goes at once.
    desk.features.hungryIcons->hungryApps =
        std::vector<HungryApp>{{"com.Example.LOUD", "Loud", 7, EnergyRate{30, 0, 0}}};
    // This application is not among the candidates that flag() installed. Its flag holds because
    // the menu is built before a reconciliation would drop it.
    desk.mac.runUntilIdle();
    auto again = ui::Menu::make();
    desk.manager->appendHungryApps(*again);
    auto* ignore = again->item(1)->submenu()->itemWithTitle("Ignore on Battery");
    ASSERT_TRUE(ignore);
    // Runs the item's action directly, with the item as its sender, so no menu has to be opened.
    ignore->action()(*ignore);
    EXPECT_TRUE(desk.features.hungryIcons->ignoredBundleIdentifiers.get().contains("com.example.loud"));
    EXPECT_TRUE(desk.features.hungryIcons->hungryApps.get().empty());
}
