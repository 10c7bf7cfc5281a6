/*
 * Runs MenuTreeReader's press on menus built in a simulated Mac and checks the outcome, along with
 * the wording of each kind of failure tried. A test builds its menu from the leaves up and hands
 * the root to the fixture's press, which lets the reader take fresh snapshots of the tree. The
 * result holds either the titles pressed or a PinnedRunFailure. Waits are recorded in pauses
 * instead of slept, so that list also shows whether a parent was pressed to fill an empty level,
 * and it is cleared between runs that share a test.
 */
#include "Sources/pins/MenuTreeReader.hpp"

#include "Platform/sim/Mac.hpp"

#include <gtest/gtest.h>

namespace {

using F = PinnedRunFailure;

TEST(PinnedRunFailure, Messages) {
    // Nine choices go in and the message names the first six, A to F. With no choices the whole
    // "Current choices" sentence is dropped.
    const std::vector<std::string> nine = {"A", "B", "C", "D", "E", "F", "G", "H", "I"};
    struct Case {
        F failure;
        const char* text;
    };
    const Case cases[] = {
        {{F::AppNotRunning{"Lanternfly"}}, "Lanternfly isn't running. Open it and try again."},
        {{F::StatusItemMissing{"Lanternfly"}},
         "Lanternfly is running but its menu bar item couldn't be found."},
        {{F::MenuDidNotOpen{"Lanternfly"}},
         "Lanternfly's menu didn't open. It may show a panel instead of a menu."},
        {{F::ItemChanged{"Next Track", nine}},
         "This item changed: \"Next Track\" is no longer in the menu. Current choices: A, B, C, D, E, F."},
        {{F::ItemChanged{"Next Track", {}}}, "This item changed: \"Next Track\" is no longer in the menu."},
        {{F::Ambiguous{"Open", 2}}, "2 items are called \"Open\", so Corvane won't guess."},
        {{F::Excluded{"Shuffle", PinnedActionPolicy::NodeExclusion::toggle}},
         "\"Shuffle\" can't run: switches, checkboxes and sliders can't be pinned."},
        {{F::PressFailed{"T"}}, "\"T\" didn't respond to the press."},
        {{F::BehindNotch{"Lanternfly"}},
         "Lanternfly's menu bar item stands behind the notch, where Corvane can't click it. Open it from the "
         "tray under the notch."},
        {{F::AccessibilityDenied{}}, "Corvane needs Accessibility access to open other apps' menus."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.failure.message(), c.text);
}

class MenuPressTest : public ::testing::Test {
  protected:
    // The nodes live under the Control Center's process. "Lanternfly" is only the name handed to
    // the reader for its messages and needs no application behind it.
    MenuPressTest() : mac(*sim::builtinProfile("plain")), scope(mac) { pid = mac.controlCenterPid(); }

    // A submenu is passed as a child made by menu, not as bare entries, so children have to exist
    // before their parent.
    sim::NodeID entry(const std::string& title, std::vector<sim::NodeID> children = {}) {
        return mac.addAXNode(pid, {.role = "AXMenuItem",
                                   .attributes = {{"AXTitle", ax::Value(title)}},
                                   .children = std::move(children),
                                   .actions = {"AXPress", "AXCancel"}});
    }
    sim::NodeID menu(std::vector<sim::NodeID> children) {
        return mac.addAXNode(pid, {.role = "AXMenu", .children = std::move(children)});
    }

    // The tree is read again on every snapshot, so a change made to the simulated menu between two
    // snapshots is seen by the reader.
    PinnedPressResult press(sim::NodeID root, const std::vector<PinnedMenuStep>& path) {
        return reader.press(
            path, "Lanternfly", [&] { return std::optional(reader.read(mac.elementForNode(root))); },
            [&](double seconds) { pauses.push_back(seconds); });
    }

    // The scope is built from mac, so mac has to stay declared first. Destruction runs in reverse
    // and ends the scope before the simulated Mac goes away.
    sim::Mac mac;
    sim::Mac::Scope scope;
    sim::Pid pid = 0;
    MenuTreeReader reader{MenuTreeReader::statusMenuDepth, MenuTreeReader::statusMenuNodes};
    std::vector<double> pauses;
};

TEST_F(MenuPressTest, ResolvesThenPressesOrSaysWhy) {
    const sim::NodeID root = menu({entry("Playback", {menu({entry("Next Track")})}), entry("Open"),
                                   entry("Open"), entry("Sign Out\u2026")});
    // The result carries the titles as the menu spells them, not as the path does: "PLAYBACK"
    // comes back as "Playback".
    EXPECT_EQ(press(root, {{"PLAYBACK", std::nullopt}, {"Next Track...", std::nullopt}}),
              (PinnedPressResult{std::vector<std::string>{"Playback", "Next Track"}}));
    EXPECT_EQ(press(root, {{"Open", std::nullopt}}), (PinnedPressResult{F{F::Ambiguous{"Open", 2}}}));
    EXPECT_EQ(press(root, {{"Gone", std::nullopt}}),
              (PinnedPressResult{F{F::ItemChanged{"Gone", {"Playback", "Open", "Open", "Sign Out\u2026"}}}}));
    // An empty path fails as a change with an empty name and the choices of the top level; nothing
    // is pressed.
    EXPECT_EQ(press(root, {}),
              (PinnedPressResult{F{F::ItemChanged{"", {"Playback", "Open", "Open", "Sign Out\u2026"}}}}));
    EXPECT_TRUE(pauses.empty());

    // The role is that of an ordinary entry; the mark character is what gets this one refused as a
    // toggle.
    const sim::NodeID box = mac.addAXNode(
        pid, {.role = "AXMenuItem",
              .attributes = {{"AXTitle", ax::Value("Shuffle")}, {"AXMenuItemMarkChar", ax::Value("\u2713")}},
              .actions = {"AXPress"}});
    EXPECT_EQ(press(menu({box}), {{"Shuffle", std::nullopt}}),
              (PinnedPressResult{F{F::Excluded{"Shuffle", PinnedActionPolicy::NodeExclusion::toggle}}}));

    // A snapshot without a tree means the menu didn't open, which is a different failure from a
    // menu that lacks the entry.
    const auto none = reader.press(
        {{"X", std::nullopt}}, "Lanternfly", [] { return std::optional<PinnedMenuNode>(); }, [](double) {});
    EXPECT_EQ(none, (PinnedPressResult{F{F::MenuDidNotOpen{"Lanternfly"}}}));
}

TEST_F(MenuPressTest, AnEmptyLevelGetsItsParentPressedAtMostOncePerStep) {
    const sim::NodeID submenu = menu({});
    const sim::NodeID root = menu({entry("File", {submenu})});
    EXPECT_EQ(press(root, {{"File", std::nullopt}, {"Export", std::nullopt}}),
              (PinnedPressResult{F{F::ItemChanged{"Export", {}}}}));
    // Two steps allow two tries, each followed by a pause of 0.3. The level is still empty
    // afterwards, so the failure lists no choices.
    EXPECT_EQ(pauses, (std::vector<double>{0.3, 0.3}));

    // The level fills once the parent was pressed.
    pauses.clear();
    const sim::NodeID lazy = menu({});
    const sim::NodeID lazyRoot = menu({entry("File", {lazy})});
    int snapshots = 0;
    const auto result = reader.press(
        {{"File", std::nullopt}, {"Export\u2026", std::nullopt}}, "Tallowbook",
        [&] {
            // The entry is added just before the second read. The first read finds the level
            // empty, the parent is pressed, and the next read finds the entry, which leaves a
            // single pause.
            if (++snapshots == 2) mac.axNode(lazy)->children.push_back(entry("Export\u2026"));
            return std::optional(reader.read(mac.elementForNode(lazyRoot)));
        },
        [&](double seconds) { pauses.push_back(seconds); });
    EXPECT_EQ(result, (PinnedPressResult{std::vector<std::string>{"File", "Export\u2026"}}));
    EXPECT_EQ(pauses, (std::vector<double>{0.3}));
}

// Only an entry that holds a submenu is pressed to fill it: one the application rebuilt into a
// plain command (its submenu gone) would run. The path fails as changed, nothing pressed.
TEST_F(MenuPressTest, APlainEntryIsNeverPressedToFillIt) {
    const sim::NodeID flat = menu({entry("Playback"), entry("Refresh Now")});
    const sim::NodeID deeper = menu({entry("Playback", {menu({entry("Next Track")})})});
    const sim::NodeID emptySubmenu = menu({entry("Playback", {menu({})})});
    struct Case {
        const char* what;
        sim::NodeID root;
        std::vector<std::string> path;
        std::string missing;
        std::vector<double> pauses;
    };
    // The failure has the same form in all three cases, so the pauses tell them apart: none where
    // the parent is a plain entry, two where it holds an empty submenu. In the second case "Again"
    // is reported because it is the first step not found; "More" is never reached.
    const Case cases[] = {
        {"the parent is a plain entry now", flat, {"Playback", "Next Track"}, "Next Track", {}},
        {"three steps below a plain entry", deeper, {"Playback", "Next Track", "Again", "More"}, "Again", {}},
        {"a submenu still empty after each press",
         emptySubmenu,
         {"Playback", "Next Track"},
         "Next Track",
         {0.3, 0.3}},
    };
    for (const auto& c : cases) {
        pauses.clear();
        std::vector<PinnedMenuStep> path;
        for (const auto& title : c.path)
            path.push_back({title, std::nullopt});
        EXPECT_EQ(press(c.root, path), (PinnedPressResult{F{F::ItemChanged{c.missing, {}}}})) << c.what;
        EXPECT_EQ(pauses, c.pauses) << c.what;
    }
}

// An entry past the node budget of one read was never seen: the run says the menu was too large
// to read, not that the item changed. An entry inside the budget still runs.
TEST_F(MenuPressTest, AnEntryPastTheReadBudgetIsNotAChange) {
    std::vector<sim::NodeID> entries;
    for (int i = 0; i < MenuTreeReader::statusMenuNodes + 50; ++i)
        entries.push_back(entry("Station " + std::to_string(i)));
    const sim::NodeID root = menu(entries);
    // A read cut short is no failure in itself: an entry that was reached can still be pressed.
    EXPECT_EQ(press(root, {{"Station 10", std::nullopt}}),
              (PinnedPressResult{std::vector<std::string>{"Station 10"}}));
    // The number is fixed while the menu grows with the budget. Station 640 exists only if
    // statusMenuNodes is at least 591 and lies past the read only if it is at most 641, so a new
    // budget may need a new number here.
    const auto far = press(root, {{"Station 640", std::nullopt}});
    ASSERT_TRUE(std::holds_alternative<F>(far));
    EXPECT_EQ(std::get<F>(far).message(),
              "Lanternfly's menu is too large to read, so Corvane can't reach this item.");
    EXPECT_EQ(press(menu({entry("A")}), {{"Gone", std::nullopt}}),
              (PinnedPressResult{F{F::ItemChanged{"Gone", {"A"}}}}))
        << "a menu read whole still reports a change";
}

// A run's read reaches as deep and as far as its reader goes, and no further: a path past its
// depth or past its node budget fails saying so, with nothing pressed on the way; a path that just
// fits runs.
TEST_F(MenuPressTest, APathPastTheReadSaysWhyAndPressesNothing) {
    // Counting the root as the first menu, "At Limit" and B stand in the third, "Past Limit" and C
    // in the fourth, and "Leaf3" in the fifth. The third is the last whose entries are read.
    const sim::NodeID b = entry("B", {menu({entry("Past Limit"), entry("C", {menu({entry("Leaf3")})})})});
    const sim::NodeID a = entry("A", {menu({entry("At Limit"), b})});
    const sim::NodeID deep = menu({entry("Nest", {menu({a})})});
    // The first submenu takes the whole budget but for one node: the second submenu's title is
    // read, its entries are not. A menu of exactly the budget is read whole.
    std::vector<sim::NodeID> many;
    // The root, "Big" and its menu take three nodes and these entries the budget less four, which
    // leaves one node for the title "Small".
    for (int i = 0; i < MenuTreeReader::statusMenuNodes - 4; ++i)
        many.push_back(entry("E" + std::to_string(i)));
    const sim::NodeID spent = menu({entry("Big", {menu(many)}), entry("Small", {menu({entry("X")})})});
    std::vector<sim::NodeID> whole;
    // The root takes one node, so the budget less one entries use it up exactly, and the last of
    // them has the number statusMenuNodes - 2.
    for (int i = 0; i < MenuTreeReader::statusMenuNodes - 1; ++i)
        whole.push_back(entry("W" + std::to_string(i)));
    const sim::NodeID exact = menu(whole);
    // menu received its own copy of the list, so this doesn't add to exact. The two menus share
    // the other entries.
    whole.push_back(entry("Over"));
    const sim::NodeID over = menu(whole);
    const std::string last = "W" + std::to_string(MenuTreeReader::statusMenuNodes - 2);

    using Titles = std::vector<std::string>;
    struct Case {
        const char* what;
        sim::NodeID root;
        Titles path;
        PinnedPressResult expected;
    };
    const F tooDeep{F::MenuTooDeep{"Lanternfly"}}, tooLarge{F::MenuTooLarge{"Lanternfly"}};
    // "Gone" is a change although B's submenu lies past the depth limit: what counts is whether
    // the level searched was read whole, not whether the entire menu was.
    const std::vector<Case> cases = {
        {"at the depth limit", deep, {"Nest", "A", "At Limit"}, Titles{"Nest", "A", "At Limit"}},
        {"one submenu past it", deep, {"Nest", "A", "B", "Past Limit"}, tooDeep},
        {"two past it", deep, {"Nest", "A", "B", "C", "Leaf3"}, tooDeep},
        {"a title gone from a level read whole",
         deep,
         {"Nest", "A", "Gone"},
         F{F::ItemChanged{"Gone", {"At Limit", "B"}}}},
        {"a submenu the budget left unread", spent, {"Small", "X"}, tooLarge},
        {"within the budget", spent, {"Big", "E3"}, Titles{"Big", "E3"}},
        {"the budget used exactly", exact, {last}, Titles{last}},
        {"one past it", over, {"Over"}, tooLarge},
    };
    for (const auto& c : cases) {
        pauses.clear();
        std::vector<PinnedMenuStep> path;
        for (const auto& title : c.path)
            path.push_back({title, std::nullopt});
        EXPECT_EQ(press(c.root, path), c.expected) << c.what;
        // A level cut off by a limit yields no entries either, but it must not be taken for an
        // empty one, or its parent would be pressed to fill it.
        EXPECT_TRUE(pauses.empty()) << c.what << ": no parent pressed to fill a level";
    }
}

} // namespace
