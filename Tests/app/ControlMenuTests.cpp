/*
 * Checks the menu a right click on the control opens, first as a plan and then on screen. The plan
 * tests feed two attention counts to the planner and compare whole lists of sections, with no desk
 * involved. The menu tests start a simulated desk, click the control, read the open menu back as
 * lines of text and choose entries by title. Each choice follows its own right click, so it acts
 * on a menu built from the state of that moment.
 */
#include "Sources/app/ControlMenuPlan.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/hiding/OwnStatusItems.hpp"
#include "Tests/app/ControlTestSupport.hpp"

#include <gtest/gtest.h>

using namespace control_test;
using K = ControlMenuEntry::Kind;

namespace {

// The sections expected whatever the attention counts are, in menu order, one inner list for each
// stretch between separators. The result is a fresh copy, so a caller can put an attention section
// in front of it.
std::vector<std::vector<ControlMenuEntry>> fixedSections() {
    return {{ControlMenuEntry::of(K::pinnedActions)},
            {ControlMenuEntry::of(K::configureItems), ControlMenuEntry::of(K::toggleHiding)},
            {ControlMenuEntry::of(K::refreshItems)},
            {ControlMenuEntry::of(K::settings)},
            {ControlMenuEntry::of(K::version), ControlMenuEntry::of(K::about),
             ControlMenuEntry::of(K::checkForUpdates), ControlMenuEntry::of(K::automaticUpdates)},
            {ControlMenuEntry::of(K::quit)}};
}

// The open menu as lines: titles, "-" for separators, and the key equivalent after a tab.
std::vector<std::string> menuLines(const ui::Menu& menu) {
    std::vector<std::string> lines;
    for (const auto& item : menu.items()) {
        if (item->isSeparatorItem()) {
            lines.emplace_back("-");
            continue;
        }
        std::string line = item->title();
        // The tab appears only with a key equivalent: the refresh entry reads "Refresh Item
        // List\t⌘R", while "Configure Items…" stays a bare title.
        if (!item->keyEquivalent().empty()) line += "\t" + item->keyEquivalentDescription();
        lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST(ControlMenuPlan, AttentionSectionOnlyWhenSomethingNeedsIt) {
    struct Case {
        ControlMenuAttention attention;
        std::vector<ControlMenuEntry> attentionSection;
    };
    // The first count is new arrivals and the second hungry apps, so {3, 1} expects the review
    // entry for 3 ahead of the hungry entry for 1, both in one section.
    const std::vector<Case> cases = {
        {{0, 0}, {}},
        {{1, 0}, {ControlMenuEntry::reviewNewArrivals(1)}},
        {{0, 2}, {ControlMenuEntry::hungryApps(2)}},
        {{3, 1}, {ControlMenuEntry::reviewNewArrivals(3), ControlMenuEntry::hungryApps(1)}},
    };
    for (const auto& c : cases) {
        auto expected = fixedSections();
        // With {0, 0} nothing is inserted, because an empty list in front would still count as a
        // section and break the comparison. Any other case expects seven sections, the six fixed
        // ones after the attention section.
        if (!c.attentionSection.empty()) expected.insert(expected.begin(), c.attentionSection);
        EXPECT_EQ(ControlMenuPlan::sections(c.attention), expected);
    }
    // Equality has to take in the count as well as the kind, or the table above would accept a
    // plan carrying the wrong number.
    EXPECT_NE(ControlMenuEntry::reviewNewArrivals(1), ControlMenuEntry::reviewNewArrivals(2));
}

TEST(ControlMenuPlan, ReviewTitleCountsArrivals) {
    EXPECT_EQ(ControlMenuPlan::reviewNewArrivalsTitle(1), "Review New Arrival\u2026");
    EXPECT_EQ(ControlMenuPlan::reviewNewArrivalsTitle(2), "Review 2 New Arrivals\u2026");
}

// The whole menu is compared, so an added, dropped or reordered entry fails here. The single
// pinnedActions entry of the plan becomes three lines, and with nothing needing attention the pins
// come first.
TEST(ControlMenu, RightClickOpensTheMenuInPlanOrder) {
    Desk desk;
    desk.clickControl(ui::MouseButton::right);
    auto* menu = desk.driver.openMenu();
    ASSERT_NE(menu, nullptr);
    // No pins yet: the pins section holds its header and the two ways to make one.
    EXPECT_EQ(menuLines(*menu), (std::vector<std::string>{
                                    "Pinned",
                                    "Pin a Menu Item\u2026",
                                    "Record a Pin\u2026",
                                    "-",
                                    "Configure Items\u2026",
                                    "Hide Configured Items",
                                    "-",
                                    "Refresh Item List\t\u2318R",
                                    "-",
                                    "Settings\u2026\t\u2318,",
                                    "-",
                                    AppVersion::display(AppVersion::mainBundleInfo()),
                                    "About Corvane",
                                    "Check for Updates\u2026",
                                    "Automatically Update Corvane",
                                    "-",
                                    "Quit Corvane\t\u2318Q",
                                }));
    // The version line is only there to be read, so it must come out disabled.
    EXPECT_FALSE(
        menu->itemWithTitle(AppVersion::display(AppVersion::mainBundleInfo()))->isEffectivelyEnabled());
    EXPECT_EQ(menu->itemWithTitle("Automatically Update Corvane")->state(), ui::ControlState::off);
    // The menu hangs 4 points below the glyph's left edge.
    const auto glyph = desk.manager->statusItems().controlGlyphScreenFrame();
    ASSERT_TRUE(glyph);
    EXPECT_EQ(desk.app.openMenu()->location.x, glyph->minX());
    // Screen coordinates grow upwards, so minY is the glyph's bottom edge and subtracting 4 moves
    // down.
    EXPECT_EQ(desk.app.openMenu()->location.y, glyph->minY() - 4);
    // A right click never toggles.
    EXPECT_FALSE(desk.manager->isCollapsed.get());
}

TEST(ControlMenu, TitlesAndStatesAreReadWhenTheMenuOpens) {
    Desk desk;
    NewArrival arrival;
    arrival.id = arrival.bundleIdentifier = "com.quillnote.mac";
    arrival.name = "Quillnote";
    // The second arrival shares the first one's name and differs in its identifiers, and both
    // still count towards the title.
    NewArrival second = arrival;
    second.id = second.bundleIdentifier = "com.example.ledger";
    desk.features.newArrivals->pending = std::vector<NewArrival>{arrival, second};
    desk.updates->setAutomatic(true);
    // Collapsing first is what turns the toggle's title from "Hide Configured Items" into "Show
    // All Items".
    ASSERT_TRUE(desk.manager->collapse(false));

    desk.clickControl(ui::MouseButton::right);
    auto* menu = desk.driver.openMenu();
    ASSERT_NE(menu, nullptr);
    const auto lines = menuLines(*menu);
    // Indexes up to 7 are read below, so a shorter menu has to stop the test here.
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Review 2 New Arrivals\u2026");
    EXPECT_EQ(lines[1], "-");
    EXPECT_EQ(lines[2], "Pinned");
    EXPECT_EQ(lines[5], "-");
    EXPECT_EQ(lines[6], "Configure Items\u2026");
    EXPECT_EQ(lines[7], "Show All Items");
    EXPECT_EQ(menu->itemWithTitle("Automatically Update Corvane")->state(), ui::ControlState::on);

    // A change while the menu is open does not retitle it.
    desk.manager->expand(false);
    // The entry is found by position, since a lookup by the old title would find nothing if the
    // entry had been retitled. menuLines gives one line for each item, so this is the entry behind
    // lines[7].
    EXPECT_EQ(menu->item(7)->title(), "Show All Items");
}

// The steps share one desk, so their order matters: "Hide Configured Items" is on offer only while
// the bar is expanded, and Configure is then opened over the bar it collapsed.
TEST(ControlMenu, ActionsReachTheirTargets) {
    Desk desk;
    auto& m = *desk.manager;

    desk.clickControl(ui::MouseButton::right);
    ASSERT_TRUE(desk.driver.chooseMenuItem("Settings\u2026"));
    ASSERT_EQ(desk.settingsRequests.size(), 1u);
    // Opened from the menu, Settings asks for no particular pane.
    EXPECT_EQ(desk.settingsRequests[0], std::nullopt);

    desk.clickControl(ui::MouseButton::right);
    ASSERT_TRUE(desk.driver.chooseMenuItem("Automatically Update Corvane"));
    EXPECT_TRUE(desk.updates->isAutomatic.get());

    desk.clickControl(ui::MouseButton::right);
    ASSERT_TRUE(desk.driver.chooseMenuItem("About Corvane"));
    EXPECT_EQ(desk.app.aboutPanelRequests(), 1);

    desk.clickControl(ui::MouseButton::right);
    ASSERT_TRUE(desk.driver.chooseMenuItem("Hide Configured Items"));
    desk.mac.runFor(rt::seconds(3));
    EXPECT_TRUE(m.isCollapsed.get()) << m.errorMessage.get().value_or("");

    desk.clickControl(ui::MouseButton::right);
    ASSERT_TRUE(desk.driver.chooseMenuItem("Configure Items\u2026"));
    desk.mac.runFor(rt::seconds(2));
    EXPECT_TRUE(desk.isPopoverShown());
    desk.popover()->performClose();
    // Configure was opened on a collapsed bar, so closing it collapses the bar again after a
    // delay. The wait lets that finish before the next right click.
    desk.mac.runFor(rt::seconds(3));

    desk.clickControl(ui::MouseButton::right);
    ASSERT_TRUE(desk.driver.chooseMenuItem("Quit Corvane"));
    EXPECT_EQ(desk.app.terminateRequests(), 1);
}

TEST(ControlMenu, EachFlaggedAppOffersQuitAndIgnoreInItsSubmenu) {
    Desk desk;
    auto& monitor = *desk.features.hungryIcons;
    std::vector<std::int32_t> terminated;
    // Records the process identifier and reports success, so no process is really ended.
    monitor.terminate = [&](std::int32_t pid) {
        terminated.push_back(pid);
        return true;
    };
    HungryApp ledger{"com.example.ledger", "Ledger", 412, EnergyRate{38, 0, 0}};
    HungryApp quill{"com.quillnote.mac", "Quillnote", 977, EnergyRate{25, 0, 0}};
    monitor.hungryApps = std::vector<HungryApp>{ledger, quill};
    const std::string ledgerTitle = "Ledger";
    const std::string quillTitle = "Quillnote";

    desk.clickControl(ui::MouseButton::right);
    ASSERT_NE(desk.driver.openMenu(), nullptr);
    auto* entry = desk.driver.openMenu()->itemWithTitle(ledgerTitle);
    ASSERT_TRUE(entry && entry->hasSubmenu());
    EXPECT_EQ(entry->indentationLevel(), 1);
    // The detail text is computed rather than spelled out, so the test fixes where it appears and
    // not how it is worded.
    EXPECT_EQ(entry->toolTip(), "Ledger: " + energyDetail(ledger.rate));
    EXPECT_EQ(menuLines(*entry->submenu()),
              (std::vector<std::string>{energyDetail(ledger.rate), "-", "Quit Ledger", "Ignore on Battery"}));
    EXPECT_FALSE(entry->submenu()->item(0)->isEffectivelyEnabled());

    // Quit ends the application and drops its flag; Ignore puts it on the ignore list, which drops the flag.
    ASSERT_TRUE(desk.driver.chooseMenuItem({ledgerTitle, "Quit Ledger"}));
    EXPECT_EQ(terminated, (std::vector<std::int32_t>{412}));
    desk.clickControl(ui::MouseButton::right);
    ASSERT_TRUE(desk.driver.chooseMenuItem({quillTitle, "Ignore on Battery"}));
    EXPECT_EQ(terminated, (std::vector<std::int32_t>{412}));
    // Quit dropped Ledger and Ignore dropped Quillnote, which leaves no flagged application.
    EXPECT_TRUE(monitor.hungryApps.get().empty());
    EXPECT_EQ(monitor.ignoredBundleIdentifiers.get(), std::set<std::string>{"com.quillnote.mac"});

    // A choice made from a menu built while the application was flagged does nothing once it is not.
    monitor.hungryApps = std::vector<HungryApp>{ledger};
    desk.clickControl(ui::MouseButton::right);
    // The entry is taken while Ledger is flagged and its action is called directly after the flag
    // is gone. A second termination would show as {412, 412}.
    auto* stale = desk.driver.openMenu()->itemWithTitle(ledgerTitle)->submenu()->itemWithTitle("Quit Ledger");
    monitor.hungryApps = std::vector<HungryApp>{};
    stale->action()(*stale);
    EXPECT_EQ(terminated, (std::vector<std::int32_t>{412}));
}
