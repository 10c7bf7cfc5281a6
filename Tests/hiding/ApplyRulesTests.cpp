#include "Sources/hiding/ConfigurationApplyRules.hpp"
#include "Sources/hiding/ConfiguredHiddenRules.hpp"

#include <gtest/gtest.h>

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

TEST(ConfigurationApplyRulesTest, FailureSummary) {
    using ConfigurationApplyRules::failureSummary;
    EXPECT_EQ(failureSummary({{"Dropbox", hidden, "macOS kept it on the visible side."}}),
              "Couldn’t apply 1 change:\nHide Dropbox: macOS kept it on the visible side.");
    EXPECT_EQ(failureSummary({{"Dropbox", hidden, "macOS kept it in its original position."},
                              {"Slack", visible, "the menu bar control was unavailable."}}),
              "Couldn’t apply 2 changes:\nHide Dropbox: macOS kept it in its original position.\n"
              "Show Slack: the menu bar control was unavailable.");
}

TEST(ConfiguredHiddenRulesTest, ExpandingBundleRules) {
    const std::vector<MenuBarItem> items = {
        item("com.two::status-item:0", "com.two", visible),
        item("com.two::status-item:1", "com.two", visible),
        item("com.two::status-item:2", "com.two", visible, false),
        item("com.one", "com.one", visible),
    };
    using ConfiguredHiddenRules::expandingBundleRules;
    // A running application with two movable items: the rule becomes their ids.
    EXPECT_EQ(expandingBundleRules({"com.two"}, items),
              (std::set<std::string>{"com.two::status-item:0", "com.two::status-item:1"}));
    // Not running, or its single item is named by the bundle identifier: the rule stays.
    EXPECT_EQ(expandingBundleRules({"com.gone"}, items), (std::set<std::string>{"com.gone"}));
    EXPECT_EQ(expandingBundleRules({"com.one"}, items), (std::set<std::string>{"com.one"}));
    // Item-level rules pass through untouched.
    EXPECT_EQ(expandingBundleRules({"com.two::status-item:1"}, items),
              (std::set<std::string>{"com.two::status-item:1"}));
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
