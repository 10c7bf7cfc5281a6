#include "Sources/hiding/CollapseRequestTracker.hpp"
#include "Sources/hiding/HidingPolicy.hpp"
#include "Sources/hiding/HidingTexts.hpp"
#include "Sources/hiding/StatusItemPositionDefaults.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(CollapseRequestTrackerTest, OnlyTheNewestRequestMayCollapse) {
    CollapseRequestTracker t;
    const auto first = t.begin();
    const auto second = t.begin(); // a second toggle while the first still waits
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_FALSE(t.mayCollapse(first));
    EXPECT_TRUE(t.mayCollapse(second));

    t.finish(first); // the stale task ends: it must not clear the newer mark
    EXPECT_EQ(t.pendingRequest, second);
    t.finish(second);
    EXPECT_FALSE(t.isPending());
    EXPECT_EQ(t.latestRequest, 2);
}

TEST(CollapseRequestTrackerTest, ExpandInvalidatesTheRequestInFlight) {
    CollapseRequestTracker t;
    const auto id = t.begin();
    t.invalidateAll();
    EXPECT_FALSE(t.mayCollapse(id));
    EXPECT_FALSE(t.isPending());
    EXPECT_EQ(t.latestRequest, 2);
    EXPECT_EQ(t.begin(), 3); // identifiers only grow
}

TEST(HidingPolicyTest, CollapsedSpacerLength) {
    EXPECT_EQ(HidingPolicy::collapsedSpacerLength({}), 3456);
    EXPECT_EQ(HidingPolicy::collapsedSpacerLength({Rect(0, 0, 200, 100)}), 500);
    EXPECT_EQ(HidingPolicy::collapsedSpacerLength({Rect(0, 0, 1512, 982)}), 3024);
    EXPECT_EQ(HidingPolicy::collapsedSpacerLength({Rect(0, 0, 6016, 3384)}), 10000);
    EXPECT_EQ(HidingPolicy::collapsedSpacerLength({Rect(0, 0, 1512, 982), Rect(1512, 0, 1920, 1080)}), 3840);
}

TEST(HidingPolicyTest, ApplyPassLimit) {
    EXPECT_EQ(HidingPolicy::applyPassLimit(0), 2u);
    EXPECT_EQ(HidingPolicy::applyPassLimit(3), 5u);
    EXPECT_EQ(HidingPolicy::applyPassLimit(62), 64u);
    EXPECT_EQ(HidingPolicy::applyPassLimit(100), 64u);
}

TEST(HidingPolicyTest, GlyphStabilityNeedsThreeAgreeingSamplesInARow) {
    using HidingPolicy::GlyphStabilitySampler;
    const Rect g(1400, 945, 24, 24);

    GlyphStabilitySampler steady(g);
    EXPECT_FALSE(steady.add(g));
    EXPECT_TRUE(steady.add(g));

    // 0.4 pt per sample is within tolerance of the previous one, even though it drifts.
    GlyphStabilitySampler drifting(g);
    EXPECT_FALSE(drifting.add(g.offsetBy(0.4, 0)));
    EXPECT_TRUE(drifting.add(g.offsetBy(0.8, 0)));

    // 0.6 pt restarts the run at 1.
    GlyphStabilitySampler jumping(g);
    EXPECT_FALSE(jumping.add(g.offsetBy(0.6, 0)));
    EXPECT_EQ(jumping.runCount(), 1);
    EXPECT_FALSE(jumping.add(g.offsetBy(0.6, 0)));
    EXPECT_TRUE(jumping.add(g.offsetBy(0.6, 0)));

    // A missing sample resets; the next valid one starts at 1.
    GlyphStabilitySampler gap(std::nullopt);
    EXPECT_EQ(gap.runCount(), 0);
    EXPECT_FALSE(gap.add(g));
    EXPECT_FALSE(gap.add(std::nullopt));
    EXPECT_FALSE(gap.add(g));
    EXPECT_FALSE(gap.add(g));
    EXPECT_TRUE(gap.add(g));
}

TEST(HidingTextsTest, PendingItemsSingularAndPlural) {
    EXPECT_EQ(
        HidingTexts::pendingItems(1),
        "Couldn’t hide yet: 1 configured-hidden item is still on the visible side. Apply the configuration "
        "first.");
    EXPECT_EQ(HidingTexts::pendingItems(2),
              "Couldn’t hide yet: 2 configured-hidden items are still on the visible side. Apply the "
              "configuration first.");
    EXPECT_EQ(HidingTexts::placingProgress("Dropbox", 7), "Placing Dropbox (attempt 7)…");
    EXPECT_EQ(HidingTexts::shortcutUsedByPin("New Note"), "Already used by the pin \"New Note\".");
}

TEST(StatusItemPositionDefaultsTest, NamesAndVersions) {
    using namespace StatusItemPositionDefaults;
    EXPECT_EQ(controlAutosaveName(1), "Varnholt.Main.v1");
    EXPECT_EQ(spacerAutosaveName(7), "Varnholt.Spacer.v7");
    EXPECT_EQ(separatorAutosaveName(2), "Varnholt.Separator.v2");
    EXPECT_EQ(preferredPositionKey("Varnholt.Main.v1"), "NSStatusItem Preferred Position Varnholt.Main.v1");
    // Beyond what any number of recreations reaches, the stored value is damaged: raising it would
    // overflow.
    for (auto stored :
         {std::optional<std::int64_t>{}, std::optional<std::int64_t>{0}, std::optional<std::int64_t>{-3},
          std::optional<std::int64_t>{1}, std::optional<std::int64_t>{maxAutosaveVersion + 1},
          std::optional<std::int64_t>{std::numeric_limits<std::int64_t>::max()}})
        EXPECT_EQ(effectiveAutosaveVersion(stored), 1);
    EXPECT_EQ(effectiveAutosaveVersion(7), 7);
    EXPECT_EQ(effectiveAutosaveVersion(maxAutosaveVersion), maxAutosaveVersion);
}

TEST(StatusItemPositionDefaultsTest, ByHostNames) {
    using StatusItemPositionDefaults::byHostAutosaveName;
    EXPECT_EQ(byHostAutosaveName("Varnholt.Main.v1"), "Varnholt.Main.v1_v6");
    EXPECT_EQ(byHostAutosaveName("abc"), "abc_v6");
    EXPECT_EQ(byHostAutosaveName("a_Bc"), "a_bc_v6");
    EXPECT_EQ(byHostAutosaveName("a_"), "a__v6");
    EXPECT_EQ(byHostAutosaveName("Item_Foo_Bar"), "Item_foo_Bar_v6"); // only the first "_" splits
}

TEST(StatusItemPositionDefaultsTest, KeyStrippingTriesPrefixesInOrder) {
    using StatusItemPositionDefaults::namePart;
    EXPECT_EQ(namePart("NSStatusItem Preferred Position Varnholt.Main.v1"), "Varnholt.Main.v1");
    EXPECT_EQ(namePart("NSStatusItem Visible Varnholt.Spacer.v1"), "Varnholt.Spacer.v1");
    EXPECT_EQ(namePart("NSStatusItem VisibleCC Varnholt.Main.v3"), "Varnholt.Main.v3");
    EXPECT_EQ(namePart("AppleInterfaceStyle"), std::nullopt);
}

TEST(StatusItemPositionDefaultsTest, SupersededKeysAreOurOldNamesOnly) {
    using StatusItemPositionDefaults::shouldRemoveSupersededKey;
    const std::set<std::string> current = {"Varnholt.Main.v2", "Varnholt.Spacer.v2"};
    struct Case {
        const char* name;
        bool removed;
    };
    const Case cases[] = {
        {"Varnholt.Main.v1", true},     {"Varnholt.Spacer.v1", true},     {"Varnholt.Main.v1_v6", true},
        {"Varnholt.Main.v10", true},    {"Varnholt.Separator.v2", true},  {"Varnholt.Main.v2", false},
        {"Varnholt.Main.v2_v6", false}, {"Varnholt.Spacer.v2_v6", false}, {"com.other.Item", false},
        {"Varnholt.Other.v1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shouldRemoveSupersededKey(c.name, current), c.removed) << c.name;
}

TEST(StatusItemPositionDefaultsTest, SpacerSeedsJustLeftOfTheControl) {
    EXPECT_DOUBLE_EQ(StatusItemPositionDefaults::spacerPosition(std::nullopt), 0.01);
    EXPECT_DOUBLE_EQ(StatusItemPositionDefaults::spacerPosition(120), 120.01);
}

// A control dropped between two items takes a place between theirs, which may lie closer to it than
// the usual step: the spacer made beside it takes the closest place left of it, and a later start
// keeps that place rather than put the spacer back beyond the items in between.
TEST(StatusItemPositionDefaultsTest, SpacerBesideAMovedControlKeepsItsPlace) {
    using StatusItemPositionDefaults::spacerPosition;
    const double control = -0.0001;
    const double beside = StatusItemPositionDefaults::spacerPositionBeside(control);
    EXPECT_GT(beside, control);
    EXPECT_LT(beside, -0.00005); // left of the control, right of an item placed halfway to the next
    EXPECT_DOUBLE_EQ(StatusItemPositionDefaults::spacerPositionBeside(std::nullopt), 0.01);
    struct Case {
        std::optional<double> control, kept;
        double expected;
    };
    const Case cases[] = {
        {control, beside, beside},               // kept beside the control
        {control, std::nullopt, control + 0.01}, // nothing remembered
        {control, control - 1, control + 0.01},  // right of the control: no place for it
        {control, control, control + 0.01},      // the control's own place
        {control, control + 5, control + 0.01},  // beyond the step
        {std::nullopt, 0.005, 0.01},             // no control place to measure from
        {120, 120.004, 120.004},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(spacerPosition(c.control, c.kept), c.expected) << (c.kept ? *c.kept : -1);
}

} // namespace
