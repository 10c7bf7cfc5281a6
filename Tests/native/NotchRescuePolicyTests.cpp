/*
 * Checks how menu bar items are judged to be trapped on a screen with a notch, and how the lane
 * right of the notch is measured from the items that are not. trapReasons gives one optional
 * reason per item, in the order of the input; trappedItems keeps the items that have one, and
 * laneLayout leaves them out before it works out the leading edge, count and spacing. Items are
 * hand-made snapshots with frames in Accessibility coordinates, where y grows downwards from the
 * top of the screen, while the screen areas are given with y growing upwards.
 */
#include "Sources/hiding/NotchRescue.hpp"

#include <gtest/gtest.h>

namespace {

using NotchRescuePolicy::TrapReason;

// The bundle is the same as the identifier, so items with different ids also belong to different
// applications.
MenuBarItemSnapshot item(const std::string& id, Rect frame, bool parked = false) {
    MenuBarItemSnapshot s;
    s.id = id;
    s.bundleIdentifier = id;
    s.frame = frame;
    s.isParked = parked;
    return s;
}

// A 1512 x 982 screen whose notch runs from 656 to 856; the menu bar is the top 37 points
// (Accessibility y 0 to 37), and the status lane is the area right of the notch.
const MenuBarScreenGeometry notched{Rect(0, 0, 1512, 982), Rect(0, 945, 656, 37), Rect(856, 945, 656, 37)};
const MenuBarScreenGeometry plain{Rect(0, 0, 1512, 982), std::nullopt, std::nullopt};
// Areas that touch: no gap, so no notch.
const MenuBarScreenGeometry touching{Rect(0, 0, 1512, 982), Rect(0, 945, 756, 37), Rect(756, 945, 756, 37)};

// The results run parallel to the items, so index picks the item's own reason. The access is
// unchecked: index has to be below items.size().
std::optional<TrapReason> reasonOf(const std::vector<MenuBarItemSnapshot>& items, std::size_t index,
                                   const std::vector<MenuBarScreenGeometry>& screens = {notched}) {
    return NotchRescuePolicy::trapReasons(items, screens)[index];
}

TEST(NotchRescuePolicy, ReasonsComeInTheirOrderOnANotchedScreen) {
    // Well clear of both the notch's edge at 856 and the second item at 1100, so only the property
    // a case changes can trap it.
    const Rect inLane(1000, 5, 24, 24);
    struct Case {
        const char* what;
        MenuBarItemSnapshot subject;
        std::optional<TrapReason> expected;
    };
    // Limits in numbers: the lane starts at 856 and an item must be at least 1 point inside it, so
    // 856.5 is trapped. At 1488 an item ends at 1512, flush with the screen, and is free; at 1489
    // it ends at 1513 and is not. Stacking needs less than 4 points between the left edges: 1103.9
    // is 3.9 from 1100, 1104 is exactly 4. At y 29.5 an item is 24.5 below the other, more than
    // its height of 24, so it is on another row.
    const Case cases[] = {
        {"in the lane", item("a", inLane), std::nullopt},
        {"behind the notch", item("a", Rect(700, 5, 24, 24)), TrapReason::behindNotch},
        {"straddling the notch's right edge", item("a", Rect(845, 5, 24, 24)), TrapReason::behindNotch},
        {"less than 1 pt inside the lane", item("a", Rect(856.5, 5, 24, 24)), TrapReason::behindNotch},
        {"left of the notch", item("a", Rect(300, 5, 24, 24)), TrapReason::behindNotch},
        // The screen's edge hides nothing: the last item of the bar sits flush with it.
        {"flush with the screen's right edge", item("a", Rect(1488, 5, 24, 24)), std::nullopt},
        {"past the screen's right edge", item("a", Rect(1489, 5, 24, 24)), TrapReason::behindNotch},
        {"parked and behind the notch: the notch wins", item("a", Rect(700, 5, 24, 24), true),
         TrapReason::behindNotch},
        {"parked in the lane", item("a", inLane, true), TrapReason::parked},
        {"no frame", item("a", Rect()), TrapReason::noSlot},
        {"zero width", item("a", Rect(1000, 5, 0, 24)), TrapReason::noSlot},
        {"below the menu bar", item("a", Rect(1000, 300, 24, 24)), TrapReason::offMenuBar},
        {"on the row beside another item", item("a", Rect(1103.9, 5, 24, 24)), TrapReason::stacked},
        {"4 pt from another item", item("a", Rect(1104, 5, 24, 24)), std::nullopt},
        {"under another item, beyond one height", item("a", Rect(1100, 29.5, 24, 24)), std::nullopt},
        // Rect reads a negative size by its magnitude, so this is the frame 1000-1024.
        {"negative width counted by magnitude", item("a", Rect(1024, 5, -24, 24)), std::nullopt},
    };
    for (const auto& c : cases) {
        // A second item on the same row anchors "someone sits on the notched bar" and the stacking.
        const std::vector<MenuBarItemSnapshot> items{c.subject, item("other", Rect(1100, 5, 24, 24))};
        EXPECT_EQ(reasonOf(items, 0), c.expected) << c.what;
    }
}

TEST(NotchRescuePolicy, NothingIsTrappedWithoutANotch) {
    // Parked behind the notch, without a frame, and below the bar: each would have a reason on the
    // notched screen.
    const std::vector<MenuBarItemSnapshot> items{item("a", Rect(700, 5, 24, 24), true), item("b", Rect()),
                                                 item("c", Rect(1000, 300, 24, 24))};
    for (const auto& screens :
         {std::vector<MenuBarScreenGeometry>{}, std::vector{plain}, std::vector{touching}})
        for (const auto& r : NotchRescuePolicy::trapReasons(items, screens))
            EXPECT_FALSE(r.has_value());
}

TEST(NotchRescuePolicy, OffTheMenuBarOnlyWhileSomeItemSitsOnANotchedBar) {
    const auto below = item("a", Rect(1000, 300, 24, 24));
    // The item below the bar is alone, so no item is on the notched bar and it is not called
    // trapped.
    EXPECT_EQ(reasonOf({below}, 0), std::nullopt);
    EXPECT_EQ(reasonOf({below, item("b", Rect())}, 0), std::nullopt); // an empty frame sits nowhere
    EXPECT_EQ(reasonOf({below, item("b", Rect(1200, 5, 24, 24))}, 0), TrapReason::offMenuBar);
}

TEST(NotchRescuePolicy, StackingMarksBothOfAPairButNotOneIdentifierTwice) {
    // The left edges are 2 points apart, under the limit of 4, and each item is marked because of
    // the other.
    const std::vector<MenuBarItemSnapshot> pair{item("a", Rect(1000, 5, 24, 24)),
                                                item("b", Rect(1002, 5, 24, 24))};
    const auto reasons = NotchRescuePolicy::trapReasons(pair, {notched});
    EXPECT_EQ(reasons[0], TrapReason::stacked);
    EXPECT_EQ(reasons[1], TrapReason::stacked);
    const std::vector<MenuBarItemSnapshot> same{item("a", Rect(1000, 5, 24, 24)),
                                                item("a", Rect(1000, 5, 24, 24))};
    EXPECT_TRUE(NotchRescuePolicy::trappedItems(same, {notched}).empty());
    // A zero-height frame still has a row tolerance of 1 pt.
    const std::vector<MenuBarItemSnapshot> flat{item("a", Rect(1000, 17, 24, 0)),
                                                item("b", Rect(1002, 5, 24, 24))};
    // The frames start at y 17 and y 5, which is 12 apart and beyond that 1 point, so b is not
    // stacked although their x positions nearly agree.
    EXPECT_EQ(NotchRescuePolicy::trapReasons(flat, {notched})[1], std::nullopt);
}

TEST(NotchRescuePolicy, TrappedItemsKeepTheScanOrder) {
    const std::vector<MenuBarItemSnapshot> items{item("a", Rect(1000, 5, 24, 24)), item("b", Rect()),
                                                 item("c", Rect(700, 5, 24, 24))};
    const auto trapped = NotchRescuePolicy::trappedItems(items, {notched});
    // Must stop the test on failure, since the next lines index both entries.
    ASSERT_EQ(trapped.size(), 2u);
    EXPECT_EQ(trapped[0].id, "b");
    EXPECT_EQ(trapped[1].id, "c");
}

TEST(NotchRescuePolicy, RawValuesRoundTrip) {
    for (auto r : {TrapReason::behindNotch, TrapReason::parked, TrapReason::noSlot, TrapReason::offMenuBar,
                   TrapReason::stacked})
        EXPECT_EQ(NotchRescuePolicy::trapReason(NotchRescuePolicy::rawValue(r)), r);
    // Raw values are matched with their case, unlike bundle identifiers, so a capital first letter
    // gives no reason.
    EXPECT_EQ(NotchRescuePolicy::trapReason("BehindNotch"), std::nullopt);
    EXPECT_EQ(NotchRescuePolicy::rawValue(TrapReason::noSlot), "noSlot");
}

// Items laid out left to right from x = 900, each 20 wide, with the given gaps between them.
std::vector<MenuBarItemSnapshot> laneWithGaps(const std::vector<double>& gaps) {
    std::vector<MenuBarItemSnapshot> items;
    double x = 900;
    // One item more than there are gaps, hence the <=. Gaps {3, 5} put items at 900, 923 and 948;
    // no gaps at all still give one item.
    for (std::size_t k = 0; k <= gaps.size(); ++k) {
        items.push_back(item("i" + std::to_string(k), Rect(x, 5, 20, 24)));
        if (k < gaps.size()) x += 20 + gaps[k];
    }
    return items;
}

TEST(NotchRescuePolicy, LaneSpacingIsTheUpperMedianOfTheNarrowGaps) {
    struct Case {
        std::vector<double> gaps;
        double spacing;
    };
    // In the first full case 30 is too wide to count, which leaves 2, 4, 6 and the middle one, 4.
    // Of 3 and 5 the upper is taken. With only 30 and 40 no narrow gap remains and the spacing is
    // 0. The gap of -5 counts as 0, so 0, 10, 12 gives 10.
    const Case cases[] = {{{}, 0}, {{2, 4, 30, 6}, 4}, {{3, 5}, 5}, {{30, 40}, 0}, {{-5, 10, 12}, 10}};
    for (const auto& c : cases) {
        auto items = laneWithGaps(c.gaps);
        // Overlap: a negative gap counts as 0.
        const auto lane = NotchRescuePolicy::laneLayout(items, {}, {notched});
        ASSERT_TRUE(lane.has_value());
        EXPECT_EQ(lane->itemSpacing, c.spacing) << c.gaps.size();
        EXPECT_EQ(lane->laidOutCount, static_cast<int>(c.gaps.size() + 1));
        EXPECT_EQ(lane->leadingEdge, 900);
        EXPECT_EQ(lane->screenFrame, notched.frame);
    }
}

TEST(NotchRescuePolicy, LaneLeavesOutTrappedItemsAndTakesExtraFrames) {
    // The trapped item behind the notch and the stacked pair do not count; the control item's frame does.
    const std::vector<MenuBarItemSnapshot> items{
        item("hidden", Rect(700, 5, 24, 24)), item("a", Rect(1000, 5, 20, 24)),
        item("s1", Rect(1200, 5, 20, 24)), item("s2", Rect(1201, 5, 20, 24))};
    // What counts is the extra frame, 960 to 990, and item a at 1000. So the edge is 960, the
    // count 2 and the only gap 1000 - 990 = 10.
    const auto lane = NotchRescuePolicy::laneLayout(items, {Rect(960, 5, 30, 24)}, {notched});
    ASSERT_TRUE(lane.has_value());
    EXPECT_EQ(lane->leadingEdge, 960);
    EXPECT_EQ(lane->laidOutCount, 2);
    EXPECT_EQ(lane->itemSpacing, 10);
    // Without a notch there is no lane to measure, even with items in the bar. The check after it
    // has the notch, but its only item is trapped, so nothing is left to lay out.
    EXPECT_FALSE(NotchRescuePolicy::laneLayout(items, {}, {plain}).has_value());
    EXPECT_FALSE(
        NotchRescuePolicy::laneLayout({item("hidden", Rect(700, 5, 24, 24))}, {}, {notched}).has_value());
}

} // namespace
