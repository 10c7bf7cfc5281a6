#include "Sources/hiding/ConfigurationApplyRules.hpp"
#include "Sources/hiding/ConfiguredHiddenRules.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

MenuBarItem item(std::string id, std::string bundle, MenuBarZone zone, bool movable = true,
                 std::string name = "") {
    MenuBarItem i;
    i.snapshot.id = std::move(id);
    i.snapshot.bundleIdentifier = std::move(bundle);
    i.snapshot.name = name.empty() ? i.snapshot.id : std::move(name);
    i.snapshot.zone = zone;
    i.snapshot.isMovable = movable;
    return i;
}

using enum MenuBarZone;

TEST(ConfigurationApplyRulesTest, MovesToTheHiddenSideComeFirstEachGroupInScanOrder) {
    const std::vector<MenuBarItem> items = {
        item("a", "com.a", hidden),                  // wanted visible: move
        item("b", "com.b", visible),                 // wanted hidden: move
        item("c", "com.c", hidden),                  // wanted hidden: in place
        item("d", "com.d", hidden),                  // wanted visible: move
        item("e", "com.e", visible),                 // wanted hidden: move
        item("clock", "com.apple.x", hidden, false), // unmovable items never move
    };
    const auto moves = ConfigurationApplyRules::moveList(items, {"b", "c", "e", "clock"});
    const std::vector<PlannedMove> expected = {{"b", hidden}, {"e", hidden}, {"a", visible}, {"d", visible}};
    EXPECT_EQ(moves, expected);
    EXPECT_TRUE(ConfigurationApplyRules::moveList(items, {"c", "e", "b"}).size() == 4);
    EXPECT_TRUE(ConfigurationApplyRules::moveList({item("x", "com.x", visible)}, {}).empty());
}

TEST(ConfigurationApplyRulesTest, MoveFailureDetails) {
    using enum MenuBarMoveResult;
    using ConfigurationApplyRules::moveFailureDetail;
    EXPECT_EQ(moveFailureDetail(eventsPosted, hidden), std::nullopt);
    EXPECT_EQ(moveFailureDetail(alreadyPlaced, visible), std::nullopt);
    EXPECT_EQ(moveFailureDetail(accessibilityDenied, visible), "Accessibility access is required.");
    EXPECT_EQ(moveFailureDetail(itemUnavailable, hidden),
              "the item is no longer available; refresh and try again.");
    EXPECT_EQ(
        moveFailureDetail(itemOffscreen, hidden),
        "the item is outside the rendered menu bar; temporarily quit a few menu bar apps, then refresh.");
    EXPECT_EQ(moveFailureDetail(itemOffscreen, visible),
              "macOS no longer renders the item in the native row; it will remain available in the tray.");
    EXPECT_EQ(
        moveFailureDetail(blockedByNotch, hidden),
        "the item cannot be reached without dragging through the notch; temporarily free menu bar space, "
        "then refresh.");
    EXPECT_EQ(moveFailureDetail(blockedByNotch, visible),
              "no selectable part is visible beside the notch; it will remain available in the tray.");
    EXPECT_EQ(moveFailureDetail(invalidGeometry, hidden),
              "the visible lane is not ready; wait a moment, refresh, and try again.");
    EXPECT_EQ(moveFailureDetail(eventCreationFailed, visible),
              "macOS did not accept the drag; close any open menu and try again.");
}

// Only a move into view that macOS cannot make at all is overflow; every other refusal of a show
// leaves the user's choice undone, and the run names it.
TEST(ConfigurationApplyRulesTest, OnlyShowsMacOSCannotMakeAreOverflow) {
    using enum MenuBarMoveResult;
    using ConfigurationApplyRules::leavesOverflow;
    for (const auto result : {noRoom, blockedByNotch, itemOffscreen}) {
        EXPECT_TRUE(leavesOverflow(result, visible)) << static_cast<int>(result);
        EXPECT_FALSE(leavesOverflow(result, hidden)) << static_cast<int>(result);
    }
    for (const auto result : {eventCreationFailed, accessibilityDenied, itemUnavailable, invalidGeometry,
                              cancelled, buttonHeld, cutByUser, eventsPosted, alreadyPlaced})
        for (const auto zone : {visible, hidden})
            EXPECT_FALSE(leavesOverflow(result, zone)) << static_cast<int>(result);
}

TEST(ConfigurationApplyRulesTest, FailureSummary) {
    using ConfigurationApplyRules::failureSummary;
    EXPECT_EQ(failureSummary({{"Dropbox", hidden, "macOS kept it on the visible side."}}),
              "Couldn’t apply 1 change:\nHide Dropbox: macOS kept it on the visible side.");
    EXPECT_EQ(failureSummary({{"Dropbox", hidden, "macOS kept it in its original position."},
                              {"Slack", visible, "the menu bar control was unavailable."}}),
              "Couldn’t apply 2 changes:\nHide Dropbox: macOS kept it in its original position.\n"
              "Show Slack: the menu bar control was unavailable.");
}

// A change that came about after the apply gave up takes its own line out of the report, and only
// that line: a hide of the same item, a show of another whose name begins the same, and any text
// that is no such report stay as they were.
TEST(ConfigurationApplyRulesTest, SummaryWithoutAChangeThatCameAbout) {
    using ConfigurationApplyRules::failureSummary;
    using ConfigurationApplyRules::summaryWithout;
    const std::string two = failureSummary({{"Dropbox", hidden, "macOS kept it in its original position."},
                                            {"Slack", visible, "macOS kept it in its original position."}});
    struct Case {
        std::string summary;
        MenuBarZone zone;
        std::string name;
        std::optional<std::string> left;
    };
    const std::vector<Case> cases = {
        {two, visible, "Slack",
         "Couldn’t apply 1 change:\nHide Dropbox: macOS kept it in its original position."},
        {two, hidden, "Dropbox",
         "Couldn’t apply 1 change:\nShow Slack: macOS kept it in its original position."},
        {two, hidden, "Slack", std::nullopt},
        {two, visible, "Sla", std::nullopt},
        {failureSummary({{"Slack", visible, "macOS kept it in its original position."}}), visible, "Slack",
         std::string()},
        {failureSummary({{"Slack", visible, "a"}, {"Slack", visible, "b"}, {"Mail", hidden, "c"}}), visible,
         "Slack", "Couldn’t apply 2 changes:\nShow Slack: b\nHide Mail: c"},
        {"Corvane needs Accessibility access to return Slack to the tray.", visible, "Slack", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(summaryWithout(c.summary, c.zone, c.name), c.left) << c.summary << " / " << c.name;
}

// An item as the scan numbers it: its index among its copy's items and the copy's process.
MenuBarItem scanned(std::string id, std::string bundle, std::int64_t index, std::int32_t pid,
                    bool movable = true, std::string name = "") {
    MenuBarItem i = item(std::move(id), std::move(bundle), visible, movable, std::move(name));
    i.snapshot.statusItemIndex = index;
    i.snapshot.processIdentifier = pid;
    return i;
}

using Rules = std::set<std::string>;

// A bare rule alone hides its whole application: every item it has now, and any that comes later
// or comes back, since the set is never narrowed to the items that happen to run.
TEST(ConfiguredHiddenRulesTest, ABareRuleAloneHidesItsWholeApplication) {
    const std::vector<MenuBarItem> items = {
        scanned("com.two::status-item:0", "com.two", 0, 10),
        scanned("com.two::identifier:two.home", "com.two", 1, 10),
        scanned("com.two::status-item:2", "com.two", 0, 11), // a second copy's
        scanned("com.one", "com.one", 0, 13),
    };
    const auto hiddenOf = [](const Rules& rules, const std::vector<MenuBarItem>& shown) {
        Rules hidden;
        for (const auto& i : shown)
            if (ConfiguredHiddenRules::hides(rules, i.snapshot, shown)) hidden.insert(i.id());
        return hidden;
    };
    const std::vector<MenuBarItem> homeAway(items.begin(), items.begin() + 1);
    const struct {
        Rules rules;
        std::vector<MenuBarItem> shown;
        Rules hidden;
    } cases[] = {
        {{"com.two"},
         items,
         {"com.two::status-item:0", "com.two::identifier:two.home", "com.two::status-item:2"}},
        {{"com.two"}, homeAway, {"com.two::status-item:0"}},
        // Beside another rule of its application it names the first place and a copy's only item.
        {{"com.two", "com.two::status-item:0"}, items, {"com.two::status-item:0", "com.two::status-item:2"}},
        {{"com.one"}, items, {"com.one"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hiddenOf(c.rules, c.shown), c.hidden) << *c.rules.rbegin() << " among " << c.shown.size();
}

// An item hidden again (dropped on Hidden where it already is) while its application's bare rule
// hides the whole of it: no rule of its own joins the bare one, which would then name only the
// first place and show the application's other items for as long as it has several.
TEST(ConfiguredHiddenRulesTest, HidingAnItemOfAWhollyHiddenApplicationKeepsTheSet) {
    const std::vector<MenuBarItem> lone = {scanned("com.two", "com.two", 0, 10)};
    const std::vector<MenuBarItem> items = {
        scanned("com.two::status-item:0", "com.two", 0, 10),
        scanned("com.two::status-item:1", "com.two", 1, 10),
        scanned("com.two::identifier:two.home", "com.two", 2, 10),
        scanned("com.two::status-item:3", "com.two", 0, 11), // a second copy's
    };
    const Rules whole{"com.two", "com.x"};
    using namespace ConfiguredHiddenRules;
    for (const auto* shape : {&lone, &items})
        for (const auto& chosen : *shape) {
            const Rules stored = assigning(whole, chosen.snapshot, true, *shape);
            EXPECT_EQ(stored, whole) << chosen.id();
            for (const auto* later : {&lone, &items})
                for (const auto& other : *later)
                    EXPECT_TRUE(hides(stored, other.snapshot, *later))
                        << chosen.id() << " then " << other.id();
        }
}

// Only a set that narrows a bare rule standing alone names places it shows: not one that shows
// the whole application, nor rules added beside a bare rule that hid everything already or that
// stood beside others.
TEST(ConfiguredHiddenRulesTest, ANarrowedBareRuleNamesThePlacesItShows) {
    const std::vector<MenuBarItem> items = {
        scanned("com.two::status-item:0", "com.two", 0, 10),
        scanned("com.two::status-item:1", "com.two", 1, 10),
        scanned("com.one", "com.one", 0, 13),
    };
    const struct {
        const char* name;
        Rules before, after, shown;
    } cases[] = {
        {"second shown", {"com.two"}, {"com.two", "com.two::status-item:0"}, {"com.two::status-item:1"}},
        {"first shown",
         {"com.two", "com.one"},
         {"com.two::status-item:1", "com.one"},
         {"com.two::status-item:0"}},
        {"application shown", {"com.two"}, {}, {}},
        {"only item shown", {"com.one"}, {}, {}},
        {"every item named",
         {"com.two"},
         {"com.two", "com.two::status-item:0", "com.two::status-item:1"},
         {}},
        {"bare rule already narrowed",
         {"com.two", "com.two::status-item:0"},
         {"com.two", "com.two::status-item:0", "com.two::status-item:1"},
         {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConfiguredHiddenRules::shownByNarrowing(c.before, c.after, items), c.shown) << c.name;
}

TEST(ConfiguredHiddenRulesTest, AFurtherCopysItemWithoutARuleFollowsItsTwin) {
    const std::vector<MenuBarItem> items = {
        scanned("com.dup::status-item:0", "com.dup", 0, 10),
        scanned("com.dup::status-item:1", "com.dup", 1, 10),
        scanned("com.dup::status-item:2", "com.dup", 0, 11),
        scanned("com.dup::status-item:3", "com.dup", 1, 11),
        scanned("com.dup::status-item:4", "com.dup", 2, 11), // the first copy has no third item
        scanned("com.one", "com.one", 0, 20),
        scanned("com.one::status-item:1", "com.one", 0, 21),
    };
    const auto hiddenOf = [&](const Rules& rules) {
        Rules hidden;
        for (const auto& i : items)
            if (ConfiguredHiddenRules::hides(rules, i.snapshot, items)) hidden.insert(i.id());
        return hidden;
    };
    EXPECT_EQ(hiddenOf({"com.dup::status-item:1"}),
              (Rules{"com.dup::status-item:1", "com.dup::status-item:3"}));
    EXPECT_EQ(hiddenOf({"com.one"}), (Rules{"com.one", "com.one::status-item:1"}));
    // A rule names a place among each copy's own items: the second copy's third item by its third
    // place, never by the number the scan gave it across the copies.
    EXPECT_EQ(hiddenOf({"com.dup::status-item:2"}), (Rules{"com.dup::status-item:4"}));
    // An earlier version's rule by that number, which no place reaches, still names it.
    EXPECT_EQ(hiddenOf({"com.dup::status-item:4"}), (Rules{"com.dup::status-item:4"}));
    EXPECT_TRUE(ConfiguredHiddenRules::placesHidden({"com.dup::status-item:4"}, items[4].snapshot, items));

    // Hidden by such a rule while its twin is shown, it cannot be placed apart: it goes where the
    // shown twin stands.
    const std::vector<MenuBarItem> pairs(items.begin(), items.begin() + 4);
    const Rules ownRule{"com.dup::status-item:2"};
    EXPECT_TRUE(ConfiguredHiddenRules::hides(ownRule, pairs[2].snapshot, pairs));
    EXPECT_FALSE(ConfiguredHiddenRules::placesHidden(ownRule, pairs[2].snapshot, pairs));
    EXPECT_TRUE(ConfiguredHiddenRules::placesHidden({"com.dup::status-item:0"}, pairs[2].snapshot, pairs));

    // Placing a further copy's item places its twin with it; hidden, through the twin's rule alone.
    EXPECT_EQ(ConfiguredHiddenRules::assigning({}, items[3].snapshot, true, items),
              (Rules{"com.dup::status-item:1"}));
    EXPECT_EQ(ConfiguredHiddenRules::assigning({"com.one"}, items[6].snapshot, false, items), Rules{});
    // Shown, the first copy's item takes the rules of the copies' items at its place along.
    EXPECT_EQ(ConfiguredHiddenRules::assigning(
                  {"com.dup::status-item:0", "com.dup::status-item:2", "com.dup::status-item:3"},
                  items[0].snapshot, false, items),
              (Rules{"com.dup::status-item:3"}));
}

TEST(ConfiguredHiddenRulesTest, ACopyWithMoreItemsThanTheFirstLeavesNoRuleBehind) {
    // The first copy has its only item, named by the bundle identifier; a second copy has two.
    const std::vector<MenuBarItem> items = {
        scanned("com.one", "com.one", 0, 20),
        scanned("com.one::status-item:1", "com.one", 0, 21),
        scanned("com.one::status-item:2", "com.one", 1, 21),
    };
    using namespace ConfiguredHiddenRules;
    // The copy's numbers are not written in, where they would stop the user's rule from reaching
    // the application's own second item once the copy is gone.
    for (const auto& i : items)
        EXPECT_TRUE(hides({"com.one"}, i.snapshot, items)) << i.id();
    EXPECT_FALSE(hides({"com.one", "com.one::status-item:0"}, items[2].snapshot, items));
    // Showing the copy's extra item keeps the first copy's item and its twin hidden.
    const Rules shown = assigning({"com.one"}, items[2].snapshot, false, items);
    EXPECT_EQ(shown, (Rules{"com.one", "com.one::status-item:0"}));
    EXPECT_TRUE(hides(shown, items[0].snapshot, items));
    EXPECT_TRUE(hides(shown, items[1].snapshot, items));
    EXPECT_FALSE(hides(shown, items[2].snapshot, items));
}

TEST(ConfiguredHiddenRulesTest, ShowingAnApplicationTakesTheRulesItsExpansionAdded) {
    const auto one = scanned("com.one", "com.one", 0, 20);
    const std::vector<MenuBarItem> two = {scanned("com.one::status-item:0", "com.one", 0, 20),
                                          scanned("com.one::status-item:1", "com.one", 1, 20)};
    const Rules expanded{"com.one", "com.one::status-item:0", "com.one::status-item:1", "com.x"};
    using ConfiguredHiddenRules::assigning;
    // The only item shown: the numbered rules its items got while they were two go with it.
    EXPECT_EQ(assigning(expanded, one.snapshot, false, {one}), (Rules{"com.x"}));
    // The first of two shown: the bare rule, which names the only item that it is once the other is
    // gone, goes with it; the last one takes the rest along.
    const Rules first = assigning(expanded, two[0].snapshot, false, two);
    EXPECT_EQ(first, (Rules{"com.one::status-item:1", "com.x"}));
    const Rules second = assigning(expanded, two[1].snapshot, false, two);
    EXPECT_EQ(second, (Rules{"com.one", "com.one::status-item:0", "com.x"}));
    EXPECT_EQ(assigning(first, two[1].snapshot, false, two), (Rules{"com.x"}));
    // An item with a stable identifier keeps the numbered rules of its application.
    const auto named = scanned("com.one::identifier:a", "com.one", 0, 20);
    EXPECT_EQ(assigning({"com.one::identifier:a", "com.one::status-item:1"}, named.snapshot, false, {named}),
              (Rules{"com.one::status-item:1"}));
}

// An application whose only item has no identifier has it named by the bundle identifier, and by
// its first place once the application adds a second item. A choice made in either shape holds in
// the other.
TEST(ConfiguredHiddenRulesTest, AnOnlyItemsChoiceHoldsWhileTheApplicationHasASecondItem) {
    const std::vector<MenuBarItem> lone = {scanned("com.one", "com.one", 0, 20)};
    const std::vector<MenuBarItem> two = {scanned("com.one::status-item:0", "com.one", 0, 20),
                                          scanned("com.one::status-item:1", "com.one", 1, 20)};
    const struct {
        Rules rules;
        bool madeAlone; // on the only item, else on the first of two
        bool hidden;
        Rules stored;
        bool alone, first, second; // hidden afterwards: the only item; the first and second of two
    } cases[] = {
        {{}, false, true, {"com.one::status-item:0"}, true, true, false},
        {{}, true, true, {"com.one"}, true, true, true},
        {{"com.one::status-item:1"},
         true,
         true,
         {"com.one", "com.one::status-item:0", "com.one::status-item:1"},
         true,
         true,
         true},
        {{"com.one::status-item:1"},
         false,
         true,
         {"com.one::status-item:0", "com.one::status-item:1"},
         true,
         true,
         true},
        {{"com.one"}, false, false, {"com.one::status-item:1"}, false, false, true},
        {{"com.one", "com.one::status-item:0", "com.one::status-item:1"},
         false,
         false,
         {"com.one::status-item:1"},
         false,
         false,
         true},
        {{"com.one::status-item:0"}, true, false, {}, false, false, false},
        {{"com.one", "com.one::status-item:0"}, false, false, {}, false, false, false},
    };
    using namespace ConfiguredHiddenRules;
    for (const auto& c : cases) {
        const auto& shape = c.madeAlone ? lone : two;
        const Rules stored = assigning(c.rules, shape[0].snapshot, c.hidden, shape);
        const std::string label = (c.rules.empty() ? "{}" : *c.rules.begin()) +
                                  (c.madeAlone ? " alone" : " two") + (c.hidden ? " hidden" : " shown");
        EXPECT_EQ(stored, c.stored) << label;
        EXPECT_EQ(hides(stored, lone[0].snapshot, lone), c.alone) << label;
        EXPECT_EQ(hides(stored, two[0].snapshot, two), c.first) << label;
        EXPECT_EQ(hides(stored, two[1].snapshot, two), c.second) << label;
    }
}

// Items without identifiers are numbered across every running copy; the rules name each by its
// place among its own copy's items, so they read the same whatever copies run in whatever order.
TEST(ConfiguredHiddenRulesTest, ACopysItemIsNamedByItsPlaceInItsOwnCopy) {
    // Copy A has two items, copy B three; each shape lists them as the scan numbers them.
    const std::vector<MenuBarItem> aFirst = {scanned("com.dup::status-item:0", "com.dup", 0, 10, true, "A1"),
                                             scanned("com.dup::status-item:1", "com.dup", 1, 10, true, "A2"),
                                             scanned("com.dup::status-item:2", "com.dup", 0, 11, true, "B1"),
                                             scanned("com.dup::status-item:3", "com.dup", 1, 11, true, "B2"),
                                             scanned("com.dup::status-item:4", "com.dup", 2, 11, true, "B3")};
    const std::vector<MenuBarItem> bFirst = {scanned("com.dup::status-item:0", "com.dup", 0, 11, true, "B1"),
                                             scanned("com.dup::status-item:1", "com.dup", 1, 11, true, "B2"),
                                             scanned("com.dup::status-item:2", "com.dup", 2, 11, true, "B3"),
                                             scanned("com.dup::status-item:3", "com.dup", 0, 10, true, "A1"),
                                             scanned("com.dup::status-item:4", "com.dup", 1, 10, true, "A2")};
    const std::vector<MenuBarItem> bAlone(bFirst.begin(), bFirst.begin() + 3);
    const std::vector<MenuBarItem> aAlone(aFirst.begin(), aFirst.begin() + 2);
    const auto hiddenOf = [](const Rules& rules, const std::vector<MenuBarItem>& items) {
        std::set<std::string> names;
        for (const auto& i : items)
            if (ConfiguredHiddenRules::hides(rules, i.snapshot, items)) names.insert(i.snapshot.name);
        return names;
    };
    using Names = std::set<std::string>;
    const struct {
        std::size_t hiddenInAFirst; // the item the user hides while A started first
        Rules stored;
        Names hidden; // in every shape, as far as the shape runs the items
    } cases[] = {
        {4, {"com.dup::status-item:2"}, {"B3"}},
        {2, {"com.dup::status-item:0"}, {"A1", "B1"}},
        {1, {"com.dup::status-item:1"}, {"A2", "B2"}},
    };
    for (const auto& c : cases) {
        const Rules stored =
            ConfiguredHiddenRules::assigning({}, aFirst[c.hiddenInAFirst].snapshot, true, aFirst);
        EXPECT_EQ(stored, c.stored) << aFirst[c.hiddenInAFirst].snapshot.name;
        for (const auto* shape : {&aFirst, &bFirst, &bAlone, &aAlone}) {
            Names expected;
            for (const auto& i : *shape)
                if (c.hidden.contains(i.snapshot.name)) expected.insert(i.snapshot.name);
            EXPECT_EQ(hiddenOf(stored, *shape), expected) << aFirst[c.hiddenInAFirst].snapshot.name;
        }
        // Shown again in another shape, the rule goes.
        const auto& again = *std::find_if(bFirst.begin(), bFirst.end(), [&](const MenuBarItem& i) {
            return i.snapshot.name == aFirst[c.hiddenInAFirst].snapshot.name;
        });
        EXPECT_EQ(ConfiguredHiddenRules::assigning(stored, again.snapshot, false, bFirst), Rules{});
    }
    // A copy's only item goes by the bare identifier, and one with an identifier of its own by it.
    auto named = scanned("com.dup::status-item:2", "com.dup", 0, 12);
    named.snapshot.accessibilityIdentifier = "com.dup.meter";
    EXPECT_EQ(ConfiguredHiddenRules::placeKey(named.snapshot, {aFirst[0], aFirst[1], named}),
              "com.dup::identifier:com.dup.meter");
    named.snapshot.accessibilityIdentifier.reset();
    EXPECT_EQ(ConfiguredHiddenRules::placeKey(named.snapshot, {aFirst[0], aFirst[1], named}), "com.dup");
    // Hidden, that only item is also named by its first place, so that copy A's second item, which
    // the bare rule would take in as the whole application's, stays shown.
    EXPECT_EQ(ConfiguredHiddenRules::assigning({}, named.snapshot, true, {aFirst[0], aFirst[1], named}),
              (Rules{"com.dup", "com.dup::status-item:0"}));
    // Shown, it takes along no rule of copy A's other items.
    EXPECT_EQ(
        ConfiguredHiddenRules::assigning({"com.dup", "com.dup::status-item:0", "com.dup::status-item:1"},
                                         named.snapshot, false, {aFirst[0], aFirst[1], named}),
        (Rules{"com.dup::status-item:1"}));
    EXPECT_EQ(
        ConfiguredHiddenRules::assigning({"com.dup"}, named.snapshot, false, {aFirst[0], aFirst[1], named}),
        (Rules{"com.dup::status-item:1"}));
}

// A rule an earlier version wrote by the number across copies is written by the item's place while
// the copies still run as then; one whose item keeps its place with a first copy's item, or whose
// number an item's own place reaches, stays.
TEST(ConfiguredHiddenRulesTest, ACopyNumberFromAnEarlierVersionBecomesThePlace) {
    const std::vector<MenuBarItem> items = {scanned("com.dup::status-item:0", "com.dup", 0, 10),
                                            scanned("com.dup::status-item:1", "com.dup", 1, 10),
                                            scanned("com.dup::status-item:2", "com.dup", 0, 11),
                                            scanned("com.dup::status-item:3", "com.dup", 1, 11),
                                            scanned("com.dup::status-item:4", "com.dup", 2, 11),
                                            scanned("com.x", "com.x", 0, 12)};
    const struct {
        Rules rules;
        Rules migrated;
    } cases[] = {
        {{"com.dup::status-item:4", "com.x"}, {"com.dup::status-item:2", "com.x"}},
        {{"com.dup::status-item:3"}, {"com.dup::status-item:3"}},
        {{"com.dup::status-item:2"}, {"com.dup::status-item:2"}},
        {{"com.dup::status-item:9"}, {"com.dup::status-item:9"}},
        {{"com.dup"}, {"com.dup"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConfiguredHiddenRules::migratingCopyNumbers(c.rules, items), c.migrated)
            << *c.rules.begin();
}

// An item as a scan read it, with an identifier of its own or none, and a frame.
MenuBarItem read(std::string id, std::int64_t index, std::int32_t pid, std::optional<std::string> own,
                 std::string name) {
    MenuBarItem i = scanned(std::move(id), "com.gp", index, pid, true, std::move(name));
    i.snapshot.accessibilityIdentifier = std::move(own);
    i.snapshot.frame = Rect(100 + 30 * static_cast<double>(index), 0, 24, 24);
    return i;
}

// Gearpad's shapes: Gear has an identifier of its own; Pad, Pad2 and Tick (whose identifier AppKit
// generated) have none. Each shape lists the items as the scan numbers them.
struct GearpadShapes {
    using Items = std::vector<MenuBarItem>;
    Items gearFirst{read("com.gp::identifier:gear", 0, 10, "gear", "Gear"),
                    read("com.gp::status-item:1", 1, 10, std::nullopt, "Pad")};
    Items padFirst{read("com.gp::status-item:0", 0, 10, std::nullopt, "Pad"),
                   read("com.gp::identifier:gear", 1, 10, "gear", "Gear")};
    Items padAlone{read("com.gp", 0, 10, std::nullopt, "Pad")};
    Items three{read("com.gp::identifier:gear", 0, 10, "gear", "Gear"),
                read("com.gp::status-item:1", 1, 10, std::nullopt, "Pad"),
                read("com.gp::status-item:2", 2, 10, std::nullopt, "Pad2")};
    Items gearBetween{read("com.gp::status-item:0", 0, 10, std::nullopt, "Pad"),
                      read("com.gp::identifier:gear", 1, 10, "gear", "Gear"),
                      read("com.gp::status-item:2", 2, 10, std::nullopt, "Pad2")};
    Items generated{read("com.gp::status-item:0", 0, 10, "_NS:12", "Tick"),
                    read("com.gp::status-item:1", 1, 10, std::nullopt, "Pad")};
    // A second copy after one with Gear and Pad: the scan numbers its items on past the first's.
    Items twoCopies{read("com.gp::identifier:gear", 0, 10, "gear", "Gear"),
                    read("com.gp::status-item:1", 1, 10, std::nullopt, "Pad"),
                    read("com.gp::status-item:2", 0, 11, "gear", "Gear B"),
                    read("com.gp::status-item:3", 1, 11, std::nullopt, "Pad B"),
                    read("com.gp::status-item:4", 2, 11, std::nullopt, "Pad2 B")};
};

// An item without an identifier is keyed by its place among its copy's items without one: an item
// with an identifier of its own that comes, goes or stands elsewhere moves no other item's key.
TEST(ConfiguredHiddenRulesTest, AnItemWithoutAnIdentifierIsKeyedAmongTheItemsWithoutOne) {
    const GearpadShapes shapes;
    const struct {
        const std::vector<MenuBarItem>* shape;
        std::vector<std::string> keys; // in the shape's order
    } cases[] = {
        {&shapes.gearFirst, {"com.gp::identifier:gear", "com.gp::status-item:0"}},
        {&shapes.padFirst, {"com.gp::status-item:0", "com.gp::identifier:gear"}},
        {&shapes.padAlone, {"com.gp"}},
        {&shapes.three, {"com.gp::identifier:gear", "com.gp::status-item:0", "com.gp::status-item:1"}},
        {&shapes.gearBetween, {"com.gp::status-item:0", "com.gp::identifier:gear", "com.gp::status-item:1"}},
        {&shapes.generated, {"com.gp::status-item:0", "com.gp::status-item:1"}},
        {&shapes.twoCopies,
         {"com.gp::identifier:gear", "com.gp::status-item:0", "com.gp::identifier:gear",
          "com.gp::status-item:0", "com.gp::status-item:1"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> keys;
        for (const auto& i : *c.shape)
            keys.push_back(ConfiguredHiddenRules::placeKey(i.snapshot, *c.shape));
        EXPECT_EQ(keys, c.keys) << c.shape->front().id() << " of " << c.shape->size();
    }

    // Pad hidden in any shape with company is hidden in every shape, and nothing else with it but
    // the other copy's Pad at the same place.
    const auto hiddenOf = [](const Rules& rules, const std::vector<MenuBarItem>& items) {
        std::set<std::string> names;
        for (const auto& i : items)
            if (ConfiguredHiddenRules::hides(rules, i.snapshot, items)) names.insert(i.snapshot.name);
        return names;
    };
    const std::vector<const std::vector<MenuBarItem>*> all = {&shapes.gearFirst,   &shapes.padFirst,
                                                              &shapes.padAlone,    &shapes.three,
                                                              &shapes.gearBetween, &shapes.twoCopies};
    for (const auto* made : {&shapes.gearFirst, &shapes.padFirst, &shapes.three, &shapes.gearBetween}) {
        const auto& pad = *std::find_if(made->begin(), made->end(),
                                        [](const MenuBarItem& i) { return i.snapshot.name == "Pad"; });
        const Rules stored = ConfiguredHiddenRules::assigning({}, pad.snapshot, true, *made);
        EXPECT_EQ(stored, Rules{"com.gp::status-item:0"}) << made->front().id();
        for (const auto* shape : all) {
            const std::set<std::string> expected = shape == &shapes.twoCopies
                                                       ? std::set<std::string>{"Pad", "Pad B"}
                                                       : std::set<std::string>{"Pad"};
            EXPECT_EQ(hiddenOf(stored, *shape), expected)
                << made->front().id() << " read in " << shape->size();
        }
        // Shown again in another shape, the rule goes.
        EXPECT_EQ(
            ConfiguredHiddenRules::assigning(stored, shapes.padAlone[0].snapshot, false, shapes.padAlone),
            Rules{});
        EXPECT_EQ(ConfiguredHiddenRules::assigning(stored, shapes.three[1].snapshot, false, shapes.three),
                  Rules{});
    }
    // Pad2's rule stays its own wherever Gear stands.
    const Rules pad2 = ConfiguredHiddenRules::assigning({}, shapes.three[2].snapshot, true, shapes.three);
    EXPECT_EQ(hiddenOf(pad2, shapes.gearBetween), std::set<std::string>{"Pad2"});
}

// A stored set of an earlier version numbered the items without an identifier by their place among
// all of the copy's items. Each such rule is written in today's form once the items tell what it
// named; until then it waits and hides nothing.
TEST(ConfiguredHiddenRulesTest, AnEarlierVersionsPlaceIsWrittenOnceTheItemsTellIt) {
    const GearpadShapes shapes;
    EXPECT_EQ(
        ConfiguredHiddenRules::earlierPlaceRules({"com.gp", "com.gp::status-item:1", "com.gp::identifier:a",
                                                  "com.x::status-item:02", "com.y::status-item:x"}),
        (Rules{"com.gp::status-item:1", "com.x::status-item:02"}));

    auto counted = shapes.gearFirst;
    for (auto& i : counted) // counted by a presence query, never read
        i.snapshot.frame = Rect::zero();
    const std::vector<MenuBarItem> none;
    const struct {
        const char* label;
        Rules earlier;
        const std::vector<MenuBarItem>* shape;
        Rules rules;
        Rules waiting;
    } cases[] = {
        {"Pad after Gear",
         {"com.gp::status-item:1"},
         &shapes.gearFirst,
         {"com.x", "com.gp::status-item:0"},
         {}},
        {"Pad first", {"com.gp::status-item:0"}, &shapes.padFirst, {"com.x", "com.gp::status-item:0"}, {}},
        {"Pad and Pad2 after Gear",
         {"com.gp::status-item:1", "com.gp::status-item:2"},
         &shapes.three,
         {"com.x", "com.gp::status-item:0", "com.gp::status-item:1"},
         {}},
        {"Pad2 past Gear",
         {"com.gp::status-item:2"},
         &shapes.gearBetween,
         {"com.x", "com.gp::status-item:1"},
         {}},
        {"the only item by its first place",
         {"com.gp::status-item:0"},
         &shapes.padAlone,
         {"com.x", "com.gp::status-item:0"},
         {}},
        // Gear stands at the number now: what it named is not there to tell.
        {"Gear at the number",
         {"com.gp::status-item:0"},
         &shapes.gearFirst,
         {"com.x"},
         {"com.gp::status-item:0"}},
        {"second place of an only item",
         {"com.gp::status-item:1"},
         &shapes.padAlone,
         {"com.x"},
         {"com.gp::status-item:1"}},
        {"not running", {"com.gp::status-item:1"}, &none, {"com.x"}, {"com.gp::status-item:1"}},
        {"only counted", {"com.gp::status-item:1"}, &counted, {"com.x"}, {"com.gp::status-item:1"}},
        // A further copy's number is left to the copies' reading (and its own migration).
        {"a copy's number",
         {"com.gp::status-item:4"},
         &shapes.twoCopies,
         {"com.x", "com.gp::status-item:4"},
         {}},
        {"a copy's number with a read place",
         {"com.gp::status-item:1"},
         &shapes.twoCopies,
         {"com.x", "com.gp::status-item:0"},
         {}},
    };
    for (const auto& c : cases) {
        const auto told = ConfiguredHiddenRules::resolvingEarlierPlaces({"com.x"}, c.earlier, *c.shape);
        EXPECT_EQ(told.rules, c.rules) << c.label;
        EXPECT_EQ(told.earlier, c.waiting) << c.label;
    }
    // Read as written, a migrated set hides the item the earlier version hid.
    const auto told =
        ConfiguredHiddenRules::resolvingEarlierPlaces({}, {"com.gp::status-item:1"}, shapes.twoCopies);
    EXPECT_TRUE(ConfiguredHiddenRules::hides(told.rules, shapes.twoCopies[1].snapshot, shapes.twoCopies));
    EXPECT_FALSE(ConfiguredHiddenRules::hides(told.rules, shapes.twoCopies[0].snapshot, shapes.twoCopies));
}

TEST(ConfiguredHiddenRulesTest, MatchedItemsSkipUnknownAndUnmovable) {
    const std::vector<MenuBarItem> items = {
        item("b", "com.b", visible), item("clock", "com.apple", visible, false), item("a", "com.a", visible)};
    const auto matched = ConfiguredHiddenRules::matchedItems({"a", "clock", "nope", "b"}, items);
    ASSERT_EQ(matched.size(), 2u);
    EXPECT_EQ(matched[0].id(), "b"); // detected order, not the order asked
    EXPECT_EQ(matched[1].id(), "a");
    EXPECT_TRUE(ConfiguredHiddenRules::matchedItems({"clock"}, items).empty());
    EXPECT_EQ(ConfiguredHiddenRules::sortedForStorage({"z", "B", "a", "é"}),
              (std::vector<std::string>{"B", "a", "z", "é"}));
}

} // namespace
