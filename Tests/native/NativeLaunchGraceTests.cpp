#include "Sources/hiding/NotchRescue.hpp"
#include "Sources/native/NotchScanLog.hpp"

#include <gtest/gtest.h>

#include <algorithm>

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

// A 1512 x 982 notched screen: its menu bar is the top 32 points in Accessibility coordinates, the
// lane right of the notch runs from x 852 to the right edge.
const std::vector<MenuBarScreenGeometry> screens = {
    {Rect(0, 0, 1512, 982), Rect(0, 950, 660, 32), Rect(852, 950, 660, 32)}};

// Whether an item waits for its slot is the notch rescue's own judgement of its place: an item with
// a frame is placed unless the rescue finds it off the menu bar, which it does only while another
// item stands on the notched bar.
TEST(NativeLaunchGrace, ItemsOfAFreshLaunchWithoutAPlaceWaitForASlotUnlessHeld) {
    NativeLaunchGrace grace;
    grace.recordLaunch({10}, 100);
    const auto onBar = snapshot("settled", 11, Rect(1400, 0, 24, 32));
    struct Case {
        const char* what;
        std::int32_t pid;
        Rect frame;
        bool anotherOnTheBar;
        double now;
        bool held;
        bool kept;
    };
    const Case cases[] = {
        {"in the lane", 10, Rect(900, 0, 24, 32), true, 102, false, true},
        {"behind the notch: placed, the tray shows it", 10, Rect(700, 0, 24, 32), true, 102, false, true},
        {"no frame", 10, Rect(), true, 102, false, false},
        {"no frame, alone", 10, Rect(), false, 102, false, false},
        {"below the bar's 32 points, inside the old 44-point strip", 10, Rect(900, 34, 24, 8), true, 102,
         false, false},
        {"below the bar with nothing on the bar: not off it", 10, Rect(900, 300, 24, 24), false, 102, false,
         true},
        {"off the screen's right edge", 10, Rect(1600, 0, 24, 32), true, 102, false, false},
        {"no frame, held by the rescue", 10, Rect(), true, 102, true, true},
        {"no frame, 4.9 s into the grace", 10, Rect(), true, 104.9, false, false},
        {"no frame, 5 s into the grace", 10, Rect(), true, 105, false, true},
        {"no frame, not launched lately", 11, Rect(), true, 102, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto item = snapshot("app." + std::to_string(c.pid) + ".new", c.pid, c.frame);
        std::vector<MenuBarItemSnapshot> items{item};
        if (c.anotherOnTheBar) items.push_back(onBar);
        const auto result = grace.withoutUnplacedItems(
            items, screens, c.now, [&](const MenuBarItemSnapshot& s) { return c.held && s.id == item.id; });
        const bool kept =
            std::any_of(result.begin(), result.end(), [&](const auto& s) { return s.id == item.id; });
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(result.size(), items.size() - (c.kept ? 0 : 1)) << "only the waiting item leaves";
    }
}

TEST(NativeLaunchGrace, KeepsTheOrderOfWhatStaysAndEverythingWithoutAGrace) {
    NativeLaunchGrace grace;
    const std::vector<MenuBarItemSnapshot> items = {snapshot("a", 11, Rect(900, 0, 20, 32)),
                                                    snapshot("b", 10, Rect()),
                                                    snapshot("c", 10, Rect(1000, 0, 20, 32))};
    EXPECT_EQ(grace.withoutUnplacedItems(items, screens, 1, {}).size(), 3u);
    grace.recordLaunch({10}, 0);
    const auto result = grace.withoutUnplacedItems(items, screens, 1, {});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].id, "a");
    EXPECT_EQ(result[1].id, "c");
}

// A record stays while its process runs and it is younger than 15 s or its grace is younger than 5 s.
TEST(NativeLaunchGrace, RetainKeepsYoungLaunchesAndOpenGracesOfRunningProcesses) {
    NativeLaunchGrace grace;
    grace.recordLaunch({1, 2, 3, 4}, 100);
    grace.graceStarts[1] = 113; // 3 s old at 116
    grace.graceStarts[2] = 110; // 6 s old at 116
    grace.iconCounts = {{1, 1}, {2, 1}, {4, 2}};
    grace.recordLaunch({5}, 110);
    grace.retain({1, 2, 3, 5}, 116); // 4 quit
    EXPECT_EQ(grace.launchTimes, (std::map<std::int32_t, double>{{1, 100}, {5, 110}}));
    EXPECT_EQ(grace.graceStarts, (std::map<std::int32_t, double>{{1, 113}, {5, 110}}));
    EXPECT_EQ(grace.iconCounts, (std::map<std::int32_t, int>{{1, 1}}));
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

// A launch at 100 whose application never shows an item: checks at 101.5, 103, 104.5, then at the
// grace's end at 105, which alone is due; then every 1.5 s until the watch ends at 115.
TEST(NativeLaunchGrace, WithoutIconsOnlyTheGraceEndIsDue) {
    NativeLaunchGrace grace;
    grace.recordLaunch({10}, 100);
    std::vector<std::pair<double, bool>> checks;
    for (auto next = grace.nextCheck(100); next; next = grace.nextCheck(*next))
        checks.emplace_back(*next, grace.watch({{10, 0}}, *next));
    const std::vector<std::pair<double, bool>> expected = {
        {101.5, false}, {103, false}, {104.5, false}, {105, true},  {106.5, false}, {108, false},
        {109.5, false}, {111, false}, {112.5, false}, {114, false}, {115, false}};
    EXPECT_EQ(checks, expected);
}

TEST(NativeLaunchGrace, AGraceEndsInsideAnIntervalOpenAtItsStart) {
    NativeLaunchGrace grace;
    grace.graceStarts = {{1, 10}, {2, 5}};
    EXPECT_TRUE(grace.didGraceEnd(10, 15));  // 15 is in (10, 15]
    EXPECT_FALSE(grace.didGraceEnd(15, 20)); // 15 is not after 15
    EXPECT_TRUE(grace.didGraceEnd(9, 10));   // the other ends at 10
    EXPECT_FALSE(grace.didGraceEnd(10, 14.9));
}

} // namespace

namespace {

// The line the launch watch writes before it rescans: the watched processes in numeric order, then
// each presence's extras line as a quoted text, frames inside it quoted again.
TEST(NativeLaunchGrace, TheWatchLineListsTheWatchedProcessesAndTheirExtras) {
    EXPECT_EQ(NotchScanLog::launchWatchLine({}, {}), "Launch watch scans; watched pids [], icons: []");
    ExtrasMenuBarPresence empty{"com.example.late", 107, "Late", 1, {}};
    ExtrasMenuBarPresence two{
        "com.example.two", 12, "Two", 2, {Rect(1275, 0, 24, 37), Rect(1245.25, 0, 30, 37)}};
    EXPECT_EQ(
        NotchScanLog::launchWatchLine({107, 12}, {empty, two}),
        "Launch watch scans; watched pids [12, 107], icons: [\"Extras com.example.late pid 107: 1 items "
        "at []\", \"Extras com.example.two pid 12: 2 items at [\\\"(1275.0, 0.0, 24.0 x 37.0)\\\", "
        "\\\"(1245.2, 0.0, 30.0 x 37.0)\\\"]\"]");
}

} // namespace
