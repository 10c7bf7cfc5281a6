/*
 * Checks the decisions taken from wanted and actual zones, and the record that tells a first run
 * from a later one. The policy tests pass assignments in and compare the lists or the relayout
 * action that come out. The first-run tests work through a defaults store handed to FirstRunState:
 * recording a layout writes the keys that isFreshInstall later reads, so the order of those calls
 * matters. Choosing what to hide on a first run needs only the detected items and the
 * application's own identifier.
 */
#include <gtest/gtest.h>

#include "Platform/runtime/UserDefaults.hpp"
#include "Sources/items/VarnholtPolicy.hpp"

namespace {

constexpr auto hidden = MenuBarZone::hidden;
constexpr auto visible = MenuBarZone::visible;

// Keeps the order of the assignments, because the callers compare order as well as content.
std::vector<std::string> identifiers(const std::vector<MenuBarItemAssignment>& assignments) {
    std::vector<std::string> out;
    for (const auto& a : assignments)
        out.push_back(a.itemIdentifier);
    return out;
}

// The two zones of a row decide its list: hidden then visible is a pending move, visible then
// hidden is tray overflow, and equal zones land in neither. "hide-me-2" stands before "hide-me-1"
// so that a sorted result would fail.
TEST(VarnholtPolicy, PendingMovesAndTrayOverflowKeepTheManagersOrder) {
    const VarnholtPolicy policy{{
        {"hide-me-2", hidden, visible},
        {"placed-hidden", hidden, hidden},
        {"show-me", visible, hidden},
        {"placed-visible", visible, visible},
        {"hide-me-1", hidden, visible},
    }};
    EXPECT_EQ(identifiers(policy.pendingMoves()), (std::vector<std::string>{"hide-me-2", "hide-me-1"}));
    EXPECT_EQ(identifiers(policy.trayOverflow()), (std::vector<std::string>{"show-me"}));
    EXPECT_TRUE(VarnholtPolicy{}.pendingMoves().empty());
}

TEST(HiddenChangeRelayout, Decisions) {
    const std::vector<MenuBarItemAssignment> misplaced{{"a", hidden, hidden}, {"b", hidden, visible}};
    const std::vector<MenuBarItemAssignment> placed{{"a", hidden, hidden}, {"b", visible, visible}};
    struct Case {
        MenuBarRuntimeMode mode;
        bool collapsed;
        std::vector<MenuBarItemAssignment> assignments;
        HiddenChangeRelayout::Case expected;
    };
    // Native visibility is reapplied whatever the assignments say, even with none. With the
    // divider, one item out of place is enough to act, as "b" is in `misplaced`, and `collapsed`
    // then picks between applyCollapsed and applyThenExpand.
    const Case cases[] = {
        {MenuBarRuntimeMode::nativeVisibility, false, placed, HiddenChangeRelayout::reapplyNative},
        {MenuBarRuntimeMode::nativeVisibility, true, {}, HiddenChangeRelayout::reapplyNative},
        {MenuBarRuntimeMode::divider, true, {}, HiddenChangeRelayout::noChange},
        {MenuBarRuntimeMode::divider, false, {}, HiddenChangeRelayout::noChange},
        {MenuBarRuntimeMode::divider, true, placed, HiddenChangeRelayout::noChange},
        {MenuBarRuntimeMode::divider, true, misplaced, HiddenChangeRelayout::applyCollapsed},
        {MenuBarRuntimeMode::divider, false, misplaced, HiddenChangeRelayout::applyThenExpand},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HiddenChangeRelayout::action(c.mode, c.collapsed, c.assignments), c.expected)
            << int(c.mode) << " collapsed=" << c.collapsed << " assignments=" << c.assignments.size();
    }
}

TEST(FirstRunState, FreshUntilALayoutIsRecordedEvenAnEmptyOne) {
    rt::UserDefaults defaults("com.brimloft.corvane");
    FirstRunState state(defaults);
    EXPECT_TRUE(state.isFreshInstall());

    // An empty layout is still written as an empty list, so a user who hides nothing is not taken
    // for a new one at the next start.
    state.recordDefaultLayout({});
    EXPECT_FALSE(state.isFreshInstall());
    EXPECT_EQ(defaults.stringArray("Varnholt.hiddenItemIdentifiers"), std::vector<std::string>{});
    EXPECT_EQ(defaults.boolValue("Varnholt.didPresentInitialConfiguration"), true);
}

TEST(FirstRunState, EitherStoredSignMeansNotFresh) {
    rt::UserDefaults presented("a");
    presented.set("Varnholt.didPresentInitialConfiguration", true);
    EXPECT_FALSE(FirstRunState(presented).isFreshInstall());

    // For this key the value counts, not its presence: a stored false leaves the install fresh.
    rt::UserDefaults notPresented("b");
    notPresented.set("Varnholt.didPresentInitialConfiguration", false);
    EXPECT_TRUE(FirstRunState(notPresented).isFreshInstall());

    // Whatever is stored under the hidden set counts, even a value of the wrong kind.
    rt::UserDefaults odd("c");
    odd.set("Varnholt.hiddenItemIdentifiers", "not a list");
    EXPECT_FALSE(FirstRunState(odd).isFreshInstall());
}

TEST(FirstRunState, RecordsTheLayoutSorted) {
    rt::UserDefaults defaults("com.brimloft.corvane");
    // The order is by character code, so the capital "B" (66) comes before "a" (97).
    FirstRunState(defaults).recordDefaultLayout({"b", "a", "B"});
    EXPECT_EQ(defaults.stringArray("Varnholt.hiddenItemIdentifiers"),
              (std::vector<std::string>{"B", "a", "b"}));
}

// Sets only the three snapshot fields that the first-run choice is tested on; the rest keep their
// defaults.
MenuBarItem item(std::string id, std::string bundle, bool movable) {
    MenuBarItem item;
    item.snapshot.id = std::move(id);
    item.snapshot.bundleIdentifier = std::move(bundle);
    item.snapshot.isMovable = movable;
    return item;
}

// Movability decides, not the owner: the clock drops out as immovable, while the Wi-Fi item of the
// same system owner stays. The own identifier is compared with its case, so the variant with
// capitals is hidden like a stranger's. The result keeps the order of detection.
TEST(FirstRunState, FirstRunHidesEveryOtherMovableItem) {
    const std::vector<MenuBarItem> detected{
        item("com.apple.controlcenter::identifier:com.apple.menuextra.clock", "com.apple.controlcenter",
             false),
        item("com.example.b", "com.example.b", true),
        item("com.brimloft.corvane", "com.brimloft.corvane", true),
        item("com.apple.controlcenter::identifier:com.apple.menuextra.controlcenter",
             "com.apple.controlcenter", false),
        item("com.apple.controlcenter::identifier:com.apple.menuextra.wifi", "com.apple.controlcenter", true),
        item("com.Brimloft.Corvane", "com.Brimloft.Corvane", true), // not exactly the own identifier
    };
    std::vector<std::string> ids;
    for (const auto& i : FirstRunState::itemsToHide(detected, "com.brimloft.corvane"))
        ids.push_back(i.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"com.example.b",
                                             "com.apple.controlcenter::identifier:com.apple.menuextra.wifi",
                                             "com.Brimloft.Corvane"}));
}

} // namespace
