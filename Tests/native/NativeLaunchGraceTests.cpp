#include "Sources/native/NotchRescue.hpp"

#include <gtest/gtest.h>

namespace {

MenuBarItemSnapshot snapshot(const std::string& id, std::int32_t pid, Rect frame) {
    MenuBarItemSnapshot s;
    s.id = id;
    s.bundleIdentifier = id;
    s.processIdentifier = pid;
    s.frame = frame;
    s.zone = MenuBarZone::visible;
    s.isMovable = true;
    return s;
}

// A 1512 x 982 notched screen: the menu bar band is the top 44 points in Accessibility coordinates.
const std::vector<MenuBarScreenGeometry> screens = {
    {Rect(0, 0, 1512, 982), Rect(0, 950, 660, 32), Rect(852, 950, 660, 32)}};

TEST(NativeLaunchGrace, ItemsOfAFreshLaunchWaitForASlotUnlessHeld) {
    NativeLaunchGrace grace;
    grace.recordLaunch({10}, 100);
    struct Case {
        const char* what;
        std::int32_t pid;
        Rect frame;
        double now;
        bool held;
        bool kept;
    };
    const Case cases[] = {
        {"in grace, in the bar", 10, Rect(900, 0, 24, 24), 102, false, true},
        {"in grace, no frame", 10, Rect(), 102, false, false},
        {"in grace, below the menu bar", 10, Rect(900, 300, 24, 24), 102, false, false},
        {"in grace, off the screen", 10, Rect(1600, 0, 24, 24), 102, false, false},
        {"in grace, no frame, held by the rescue", 10, Rect(), 102, true, true},
        {"grace over", 10, Rect(), 105, false, true},
        {"not launched lately", 11, Rect(), 102, false, true},
    };
    for (const auto& c : cases) {
        const auto item = snapshot("app." + std::to_string(c.pid), c.pid, c.frame);
        const auto result =
            grace.withoutUnplacedItems({item}, screens, c.now, [&](const std::string&) { return c.held; });
        EXPECT_EQ(result.size(), c.kept ? 1u : 0u) << c.what;
    }
}

TEST(NativeLaunchGrace, KeepsTheOrderOfWhatStays) {
    NativeLaunchGrace grace;
    grace.recordLaunch({10}, 0);
    const auto result =
        grace.withoutUnplacedItems({snapshot("a", 11, Rect(800, 0, 20, 24)), snapshot("b", 10, Rect()),
                                    snapshot("c", 10, Rect(900, 0, 20, 24))},
                                   screens, 1, {});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].id, "a");
    EXPECT_EQ(result[1].id, "c");
}

// A launch at 100 is watched until just before 115, whatever the grace does.
TEST(NativeLaunchGrace, WatchesAProcessForFifteenSecondsAfterItsLaunch) {
    NativeLaunchGrace grace;
    grace.recordLaunch({10}, 100);
    grace.recordLaunch({11}, 110);
    EXPECT_EQ(grace.watchedProcesses(110), (std::set<std::int32_t>{10, 11}));
    EXPECT_EQ(grace.watchedProcesses(114.9), (std::set<std::int32_t>{10, 11}));
    EXPECT_EQ(grace.watchedProcesses(115), (std::set<std::int32_t>{11}));
    EXPECT_EQ(grace.watchedProcesses(125), (std::set<std::int32_t>{}));
}

// The watch over a launch at 100: checks about every 1.5 s and at the grace's end; a count that grows
// starts the grace again; due while a grace ended or a watched process shows items.
TEST(NativeLaunchGrace, TheWatchFollowsTheCountsOfAFreshLaunch) {
    NativeLaunchGrace grace;
    grace.recordLaunch({10}, 100);
    EXPECT_EQ(grace.nextCheck(100), 101.5);
    struct Step {
        double at;
        int count;
        bool due;
        std::optional<double> next;
    };
    const Step steps[] = {
        {101.5, 0, false, 103}, // nothing yet; the grace ends at 105
        {103, 1, true, 104.5},  // an item: the grace starts again, ending at 108
        {104.5, 1, true, 106},  // the same count: still due while it shows items
        {106, 2, true, 107.5},  // grew: the grace ends at 111
        {114.9, 2, true, 115},  // the watch ends at 115
    };
    for (const Step& step : steps) {
        EXPECT_EQ(grace.watch({{10, step.count}}, step.at), step.due) << step.at;
        EXPECT_EQ(grace.nextCheck(step.at), step.next) << step.at;
    }
    EXPECT_EQ(grace.lastCheck, 114.9);
    // After the watch: nothing but the grace's end is left, then nothing.
    EXPECT_FALSE(grace.watch({{10, 3}}, 116)); // too old to count
    EXPECT_EQ(grace.nextCheck(116), std::nullopt);
}

TEST(NativeLaunchGrace, AGraceEndsInsideAnIntervalOpenAtItsStart) {
    NativeLaunchGrace grace;
    grace.graceStartedAt = {{1, 10}, {2, 5}};
    EXPECT_TRUE(grace.didGraceEnd(10, 15));  // 15 is in (10, 15]
    EXPECT_FALSE(grace.didGraceEnd(15, 20)); // 15 is not after 15
    EXPECT_TRUE(grace.didGraceEnd(9, 10));   // the other ends at 10
    EXPECT_FALSE(grace.didGraceEnd(10, 14.9));
}

} // namespace
