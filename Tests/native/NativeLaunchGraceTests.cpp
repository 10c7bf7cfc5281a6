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

} // namespace
