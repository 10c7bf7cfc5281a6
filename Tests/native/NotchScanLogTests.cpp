/*
 * Pins the exact text of the notch scan log. The first tests pass hand-built screens, slots, item
 * snapshots and latches to the NotchScanLog formatters and compare whole lines. The
 * ExpandedScanLog tests let a launched manager write its report to the shared log sink and read it
 * back. The sink keeps entries from earlier calls, so those tests take the entry count just before
 * the call and look only at what follows it.
 */
#include "Sources/native/NotchScanLog.hpp"

#include "Tests/hiding/ManagerTestSupport.hpp"
#include "Tests/support/ManagerTestAccess.hpp"

#include "Platform/runtime/Logger.hpp"

#include <gtest/gtest.h>

namespace {

using NotchScanLog::Decision;
using Reason = NotchRescuePolicy::TrapReason;

// A 1512 x 982 notched screen in AppKit coordinates, and one without menu bar areas.
const MenuBarScreenGeometry notched{Rect(0, 0, 1512, 982), Rect(0, 950, 656, 32), Rect(856, 950, 656, 32)};
const MenuBarScreenGeometry bare{Rect(1512, 0, 1920, 1080), std::nullopt, std::nullopt};

// Snapshots share pid 42 and the visible zone, so the expected lines differ by id, frame and
// parked state. An empty Rect() is how the cases below give an item without a slot.
MenuBarItemSnapshot item(const std::string& id, Rect frame, bool parked = false) {
    MenuBarItemSnapshot s;
    s.id = id;
    s.bundleIdentifier = NativeVisibilityPolicy::owner(id);
    s.processIdentifier = 42;
    s.frame = frame;
    s.isParked = parked;
    s.zone = MenuBarZone::visible;
    return s;
}

TEST(NotchScanLog, DescribesScreensAndSlots) {
    // The notch is the gap between the two menu bar areas: the left one ends at 0 + 656 = 656 and
    // the right one starts at 856. The lane is the right area.
    EXPECT_EQ(NotchScanLog::describe(notched),
              "frame (0.0, 0.0, 1512.0 x 982.0) notch 656.0...856.0 lane (856.0, 950.0, 656.0 x 32.0)");
    EXPECT_EQ(NotchScanLog::describe(bare), "frame (1512.0, 0.0, 1920.0 x 1080.0) notch none lane none");

    MenuBarAgentSlotRecord full;
    full.windowIndex = 3;
    full.windowFrame = Rect(900, 0, 24, 24);
    // 900.25 is exact in binary, so rounding it to one decimal is a true tie. The expected 900.2
    // is the tie going to the even digit; rounding up would print 900.3 and fail.
    full.frame = Rect(900.25, 0, 24, 24);
    full.isLaidOut = true;
    full.role = "AXMenuBarItem";
    full.subrole = "AXMenuExtra";
    full.identifier = "com.example.a.item";
    full.contentProcessIdentifier = 77;
    full.slotProcessIdentifier = 12;
    full.ownerBundleIdentifier = "com.example.a";
    // Only the window index is set. The other fields keep their defaults and still have to print a
    // word or a zero.
    MenuBarAgentSlotRecord empty;
    empty.windowIndex = 0;
    struct Case {
        MenuBarAgentSlotRecord slot;
        std::string line;
    };
    const Case cases[] = {
        {full,
         "Slot window 3 (900.0, 0.0, 24.0 x 24.0), frame (900.2, 0.0, 24.0 x 24.0), role AXMenuBarItem, "
         "subrole AXMenuExtra, id com.example.a.item, owner com.example.a, pid 77/12"},
        {empty,
         "Slot window 0 none, frame none unsized, role none, subrole none, id none, owner unknown, pid 0/0"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(NotchScanLog::slotLine(k.slot), k.line);
}

TEST(NotchScanLog, ExtrasLinesListEveryFrame) {
    // The count is 3 with two frames given, so it is printed as handed in and not taken from the
    // list. The zero-sized frame is listed too.
    ExtrasMenuBarPresence two{"com.example.Foo", 31, "Foo", 3, {Rect(900, 0, 24, 24), Rect(0, 0, 0, 0)}};
    EXPECT_EQ(NotchScanLog::extrasLine(two),
              "Extras com.example.Foo pid 31: 3 items at [\"(900.0, 0.0, 24.0 x "
              "24.0)\", \"(0.0, 0.0, 0.0 x 0.0)\"]");
    ExtrasMenuBarPresence none{"com.example.Bar", 32, "Bar", 0, {}};
    EXPECT_EQ(NotchScanLog::extrasLine(none), "Extras com.example.Bar pid 32: 0 items at []");
}

TEST(NotchScanLog, ItemLinesTellWhereTheItemStandsAndWhatTheScanDecided) {
    // The lane runs from x 856 to 1512, so an item at 900 is in it and one at 700 falls in the
    // gap. The items have y 0 while the lane rectangle starts at y 950, so the lane answer can't
    // come from plain containment of one rectangle in the other.
    const std::vector<MenuBarScreenGeometry> screens{notched};
    struct Case {
        const char* what;
        MenuBarItemSnapshot snapshot;
        const char* source;
        Decision decision;
        bool inGrace;
        bool held;
        std::string line;
    };
    // Hosted needs a slot and an item that isn't parked: the parked one at x 1000 has a slot and
    // stands in the lane, and still prints hosted no.
    const std::vector<Case> cases = {
        {"in the lane", item("com.example.a", Rect(900, 0, 24, 24)), "scan", Decision::laidOut(), false,
         false,
         "Item com.example.a pid 42 from scan, frame (900.0, 0.0, 24.0 x 24.0), slot yes, parked no, hosted "
         "yes, on menu bar yes, in lane yes, in grace no, held no -> laid out"},
        {"latched without a slot", item("com.example.b", Rect()), "crowded out",
         Decision::trapped(Reason::noSlot), false, true,
         "Item com.example.b pid 42 from crowded out, frame (0.0, 0.0, 0.0 x 0.0), slot no, parked no, "
         "hosted no, "
         "on menu bar no, in lane no, in grace no, held yes -> trapped (noSlot)"},
        {"behind the notch", item("com.example.c", Rect(700, 0, 24, 24)), "scan",
         Decision::trapped(Reason::behindNotch), true, false,
         "Item com.example.c pid 42 from scan, frame (700.0, 0.0, 24.0 x 24.0), slot yes, parked no, hosted "
         "yes, on menu bar yes, in lane no, in grace yes, held no -> trapped (behindNotch)"},
        {"parked", item("com.example.d", Rect(1000, 0, 24, 24), true), "scan", Decision::waitsForSlot(),
         false, false,
         "Item com.example.d pid 42 from scan, frame (1000.0, 0.0, 24.0 x 24.0), slot yes, parked yes, "
         "hosted "
         "no, on menu bar yes, in lane yes, in grace no, held no -> waits for its slot after launch"},
        {"returning", item("com.example.e", Rect()), "scan", Decision::returning(), false, false,
         "Item com.example.e pid 42 from scan, frame (0.0, 0.0, 0.0 x 0.0), slot no, parked no, hosted no, "
         "on "
         "menu bar no, in lane no, in grace no, held no -> returning after expand"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(NotchScanLog::itemLine(k.snapshot, k.source, k.decision, screens, k.inGrace, k.held),
                  k.line)
            << k.what;
}

TEST(NotchScanLog, HeaderAndTrayLatchLinesWithEmptyAndFilledLatches) {
    NativeExpandedRescueLatch empty;
    EXPECT_EQ(
        NotchScanLog::scanHeader(0, 0, false, true, empty.identifiers, {}, {}),
        "Scan: 0 scanned, 0 crowded out, restricted false, release landed true, latched [], watched pids "
        "[], displays []");
    EXPECT_EQ(NotchScanLog::trayLatchLine(empty, {}, {}, false, false, std::nullopt, false),
              "Tray latch: [], confirming [], released []; tray [], latching false (release landed false, "
              "revealing none, eligible false)");

    NativeExpandedRescueLatch filled;
    // The latched identifiers and, below, the pids 40 and 7 are given out of order and expected
    // sorted, so equal states print equal lines. The tray list keeps its given order, com.z before
    // com.a.
    filled.identifiers = {"com.b", "com.a"};
    filled.unconfirmedIdentifiers = {"com.c"};
    EXPECT_EQ(NotchScanLog::scanHeader(12, 3, true, false, filled.identifiers, {40, 7}, {bare}),
              "Scan: 12 scanned, 3 crowded out, restricted true, release landed false, latched [\"com.a\", "
              "\"com.b\"], watched pids [7, 40], displays [\"frame (1512.0, 0.0, 1920.0 x 1080.0) notch none "
              "lane none\"]");
    EXPECT_EQ(
        NotchScanLog::trayLatchLine(filled, {"com.d"}, {"com.z", "com.a"}, true, true, "com.z", true),
        "Tray latch: [\"com.a\", \"com.b\"], confirming [\"com.c\"], released [\"com.d\"]; tray [\"com.z\", "
        "\"com.a\"], latching true (release landed true, revealing com.z, eligible true)");
}

TEST(NotchScanLog, WritesUnderTheFixedSubsystem) {
    // The fixture below filters the sink by these same two strings; if they change here, its reads
    // have to change with them.
    EXPECT_EQ(NotchScanLog::notchLog().subsystem(), "com.brimloft.corvane");
    EXPECT_EQ(NotchScanLog::notchLog().category(), "notch");
}

// The manager's scan report, read back from the log it writes.
struct ExpandedScanLog : ::testing::Test {
    hidingtest::Corvane c{[] {
        // The version is set on a copy of the profile before the manager is built from it.
        auto profile = *sim::builtinProfile("default");
        profile.osMajorVersion = 27;
        return profile;
    }()};
    void SetUp() override {
        c.configure({});
        c.launch();
        c.run(4);
    }
    // The argument is an index into the entries of this subsystem and category, not into the whole
    // sink, so the count has to be taken with the same filter. With 7 entries before and 5
    // written, it returns entries 7 to 11.
    std::vector<std::string> linesAfter(std::size_t before) {
        const auto entries = rt::LogSink::shared().entries("com.brimloft.corvane", "notch");
        std::vector<std::string> lines;
        for (std::size_t k = before; k < entries.size(); ++k)
            lines.push_back(entries[k].text);
        return lines;
    }
};

TEST_F(ExpandedScanLog, AnItemCrowdedOutAndWaitingIsReportedTwiceFromCrowdedOut) {
    const std::vector<MenuBarScreenGeometry> screens{notched};
    const auto crowded = item("com.example.fresh", Rect());
    const auto laid = item("com.example.lane", Rect(900, 0, 24, 24));
    const auto returning = item("com.example.back", Rect(), true);
    MenuBarAgentScanResult scan;
    scan.items = {laid};
    const std::size_t before = rt::LogSink::shared().entries("com.brimloft.corvane", "notch").size();
    // The crowded item is passed in two lists, once as crowded out and once as waiting, and gets a
    // line for each. With the header, the lane item and the returning item that makes five lines,
    // in the order of the arguments.
    c.manager->nativeVisibility().logExpandedScan(scan, screens, true, false, {laid}, {crowded}, {crowded},
                                                  {returning}, ns::systemUptime());
    const auto lines = linesAfter(before);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(
        lines[0].starts_with("Scan: 1 scanned, 1 crowded out, restricted true, release landed false"));
    EXPECT_TRUE(lines[1].starts_with("Item com.example.lane pid 42 from scan,")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("-> laid out"));
    EXPECT_TRUE(lines[2].starts_with("Item com.example.fresh pid 42 from crowded out,")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with("-> trapped (noSlot)"));
    EXPECT_TRUE(lines[3].starts_with("Item com.example.fresh pid 42 from crowded out,")) << lines[3];
    EXPECT_TRUE(lines[3].ends_with("-> waits for its slot after launch"));
    EXPECT_TRUE(lines[4].ends_with("-> returning after expand"));
}

// One latched item holds the other items of an ordinary application, so identifier two is held
// through identifier one. Wi-Fi and battery share the owner com.apple.controlcenter, so matching
// by owner alone would wrongly report battery as held.
TEST_F(ExpandedScanLog, HeldMeansLatchedWholeApplicationsButOnlyTheExactSystemItem) {
    const char* wifi = "com.apple.controlcenter::identifier:com.apple.menuextra.wifi";
    const char* battery = "com.apple.controlcenter::identifier:com.apple.menuextra.battery";
    NativeExpandedRescueLatch latch;
    latch.identifiers = {"com.example.app::identifier:one", wifi};
    // logExpandedScan takes no latch argument, so the latch has to be in the manager before the
    // call.
    MenuBarManager::TestAccess::storeExpandedRescue(*c.manager, latch);
    struct Case {
        MenuBarItemSnapshot snapshot;
        bool held;
    };
    const Case cases[] = {
        {item("com.example.app::identifier:two", Rect()), true},
        {item(wifi, Rect()), true},
        {item(battery, Rect()), false},
        {item("com.example.other", Rect()), false},
    };
    for (const auto& k : cases) {
        // Counted anew for each case, because the two lines of the case before are still in the
        // sink.
        const std::size_t before = rt::LogSink::shared().entries("com.brimloft.corvane", "notch").size();
        c.manager->nativeVisibility().logExpandedScan({}, {notched}, true, true, {k.snapshot}, {}, {}, {},
                                                      ns::systemUptime());
        const auto lines = linesAfter(before);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[1].find(k.held ? "held yes" : "held no"), std::string::npos) << lines[1];
    }
}

} // namespace
