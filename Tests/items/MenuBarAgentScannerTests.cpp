/*
 * Exercises the scan of the menu bar agent's windows, first the rules for choosing slots on
 * hand-made rectangles, then the whole scan against a simulated Mac. The fixture starts a Mac
 * whose OS has the agent, gathers its running applications by process and hands them to the
 * scanner, whose result holds snapshots, clock frames, a count of Corvane's own items and, on
 * request, raw slot records. Later tests feed those snapshots back to find the live elements
 * again. Expected frames are read from the simulated Mac, so a Mac must be started before anything
 * is scanned or looked up.
 */
#include "ItemsSimSupport.hpp"

#include "Sources/items/MenuBarAgentScanner.hpp"

#include <gtest/gtest.h>

namespace {

using namespace items_test;
using Slot = MenuBarAgentSlot;
using Kind = MenuBarAgentSlot::Kind;
namespace Policy = MenuBarAgentSlotPolicy;

// ---- Which slots stand for an application --------------------------------------------------------

TEST(AgentSlotPolicy, ProxiesCountOnlyOnTheRowOfTheirWindowsLeftmostButtonAndLeftOfIt) {
    // Both buttons share window 0 and the row at y 0, so the one at x 500 is the leftmost and is
    // what a proxy is measured against.
    const Slot button{Kind::button, 0, Rect(500, 0, 30, 24)};
    const Slot secondButton{Kind::button, 0, Rect(540, 0, 30, 24)};
    struct Case {
        const char* name;
        Slot proxy;
        bool representative;
    };
    // The horizontal limit is the proxy's right edge against the button's left edge at 500: 471 +
    // 30 = 501 is within the 1 pt of slack, 472 + 30 = 502 is not. Vertically an offset of 24, the
    // height of the frames, is still accepted and 25 is refused.
    const std::vector<Case> cases = {
        {"left of the button on its row", {Kind::proxy, 0, Rect(460, 0, 30, 24)}, true},
        {"touching it (1 pt of slack)", {Kind::proxy, 0, Rect(471, 0, 30, 24)}, true},
        {"ending right of it", {Kind::proxy, 0, Rect(472, 0, 30, 24)}, false},
        {"in another window", {Kind::proxy, 1, Rect(460, 0, 30, 24)}, false},
        {"a row below", {Kind::proxy, 0, Rect(460, 25, 30, 24)}, false},
        {"half a row below", {Kind::proxy, 0, Rect(460, 24, 30, 24)}, true},
        {"without a size", {Kind::proxy, 0, Rect(460, 0, 0, 24)}, false},
    };
    for (const auto& c : cases) {
        // The button at 540 is passed first and the one at 500 last, so the leftmost button has to
        // be found by position; taking the first button given would let the proxy at 472 through.
        const auto r = Policy::representativeSlots({secondButton, c.proxy, button});
        const bool kept = std::find(r.slots.begin(), r.slots.end(), c.proxy) != r.slots.end();
        EXPECT_EQ(kept, c.representative) << c.name;
        // The two buttons give the base count of 2, and an accepted proxy adds one. A rejected
        // proxy is left out of the slots as well as the count.
        EXPECT_EQ(r.iconCount, c.representative ? 3 : 2) << c.name;
        EXPECT_FALSE(r.isProxyOnly()) << c.name;
        EXPECT_EQ(r.slots.front(), secondButton) << c.name; // buttons first, in order
        // An accepted proxy stands left of both buttons and so leads; otherwise the lead falls to
        // the button at 500, although the one at 540 comes first in the list.
        EXPECT_EQ(r.leading, c.representative ? c.proxy : button) << c.name;
    }
}

// With no button to measure against, neither window nor row excludes a proxy: all three slots are
// kept, though one lies in window 1. The sizeless slot at 100 is the farthest left but neither
// leads nor adds to the icon count, so the lead goes to 200 and the count is 2.
TEST(AgentSlotPolicy, WithoutButtonsEverySlotCountsAndTheLeftmostWithASizeLeads) {
    const Slot sizeless{Kind::proxy, 0, Rect(100, 0, 0, 0)};
    const Slot right{Kind::proxy, 0, Rect(300, 0, 20, 24)};
    const Slot left{Kind::proxy, 1, Rect(200, 0, 20, 24)};
    auto r = Policy::representativeSlots({sizeless, right, left});
    EXPECT_EQ(r.slots.size(), 3u);
    EXPECT_EQ(r.leading, left);
    EXPECT_EQ(r.iconCount, 2);
    EXPECT_TRUE(r.isProxyOnly());

    r = Policy::representativeSlots({sizeless});
    EXPECT_EQ(r.leading, sizeless); // nothing has a size: the first
    // Empty input yields the default value, which is not proxy-only: that answer needs at least
    // one slot and not merely the absence of buttons.
    EXPECT_EQ(Policy::representativeSlots({}), Policy::Representatives{});
    EXPECT_FALSE(Policy::Representatives{}.isProxyOnly());
}

// The accepted range includes zero sizes and negative origins. Width passes at 999 and fails at
// 1000, height passes at 99 and fails at 100, and a negative width, NaN or infinity is refused.
TEST(AgentSlotPolicy, RawFramesMayBeEmptyButNotNonsense) {
    EXPECT_TRUE(Policy::isUsableRawFrame({10, 0}, {0, 0}));
    EXPECT_TRUE(Policy::isUsableRawFrame({-10, 0}, {999, 99}));
    EXPECT_FALSE(Policy::isUsableRawFrame({10, 0}, {1000, 24}));
    EXPECT_FALSE(Policy::isUsableRawFrame({10, 0}, {24, 100}));
    EXPECT_FALSE(Policy::isUsableRawFrame({10, 0}, {-1, 24}));
    EXPECT_FALSE(Policy::isUsableRawFrame({NAN, 0}, {24, 24}));
    EXPECT_FALSE(Policy::isUsableRawFrame({0, INFINITY}, {24, 24}));
}

// ---- Scanning the agent's windows ---------------------------------------------------------------------

class AgentScanTest : public SimTest {
  protected:
    // The version has to be set before start(), which builds the Mac from the profile; 27 is what
    // gives it an agent. A failed ASSERT in this helper ends the helper only, and the calling test
    // runs on.
    void startNative(std::vector<sim::ApplicationSpec> apps,
                     std::vector<sim::StatusItemSpec> systemItems = {}) {
        auto p = profile(std::move(apps));
        p.osMajorVersion = 27;
        p.systemItems = std::move(systemItems);
        start(p);
        ASSERT_NE(mac->menuBarAgentPid(), 0);
    }
    // Keyed by process identifier, which is how the scanner turns the process behind a slot into
    // an application. Corvane's own process is left out, so its slots have no entry here to be
    // named from.
    std::map<std::int32_t, RunningApplicationSnapshot> applications() const {
        std::map<std::int32_t, RunningApplicationSnapshot> apps;
        for (const sim::Process* process : mac->runningProcesses())
            if (process->pid != mac->ownPid())
                apps[process->pid] = {process->spec.bundleIdentifier, process->pid, process->spec.name};
        return apps;
    }
    std::optional<MenuBarAgentScanResult> scan(bool records = false) {
        return MenuBarAgentScanner::scan(mac->menuBarAgentPid(), mac->ownPid(), applications(), records);
    }
    // The pointer reaches into r.items, so the scan result must outlive it. An identifier that
    // isn't there fails the test and gives null.
    const MenuBarItemSnapshot* find(const MenuBarAgentScanResult& r, const std::string& id) {
        for (const auto& s : r.items)
            if (s.id == id) return &s;
        ADD_FAILURE() << "no snapshot " << id;
        return nullptr;
    }
    // Replaces the "com.example." identifier that item() fills in, because a system extra's
    // snapshot id ends in its accessibility identifier, which also decides whether it may be
    // moved.
    static sim::StatusItemSpec systemItem(const std::string& identifier, const std::string& name,
                                          double position) {
        auto s = item(name, position);
        s.identifier = identifier;
        return s;
    }
};

// Both groups come out sorted by id, applications ahead of system extras, whatever their places in
// the bar. The clock and Control Center appear although the profile doesn't list them, since the
// simulated Mac supplies them.
TEST_F(AgentScanTest, OneSnapshotPerApplicationAndPerSystemExtraSortedApplicationsFirst) {
    auto parked = app("Parked", {item("ParkedA", 130), item("ParkedB", 131)});
    parked.items[0].parked = parked.items[1].parked = true;
    startNative({app("Zulu", 100), app("Duo", {item("DuoA", 110), item("DuoB", 111)}), parked},
                {systemItem("com.apple.menuextra.battery", "Battery", 10),
                 systemItem("com.apple.menuextra.focusmode", "Focus", 12)});
    auto r = scan();
    ASSERT_TRUE(r);

    std::vector<std::string> ids;
    for (const auto& s : r->items)
        ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "com.example.Duo", "com.example.Parked", "com.example.Zulu",
                       "com.apple.controlcenter::identifier:com.apple.menuextra.battery",
                       "com.apple.controlcenter::identifier:com.apple.menuextra.clock",
                       "com.apple.controlcenter::identifier:com.apple.menuextra.controlcenter",
                       "com.apple.controlcenter::identifier:com.apple.menuextra.focusmode"}));

    // Two items of one application fold into one snapshot whose name carries the count. A higher
    // position lies farther left, so DuoB at 111 and not DuoA at 110 gives the frame.
    const auto* duo = find(*r, "com.example.Duo");
    EXPECT_EQ(duo->name, "Duo \u00B7 2 icons hide together");
    EXPECT_EQ(duo->frame, axFrame(itemNamed("DuoB"))); // the leftmost button
    EXPECT_TRUE(duo->isMovable);
    EXPECT_FALSE(duo->isParked);
    EXPECT_EQ(duo->zone, MenuBarZone::visible);
    EXPECT_EQ(duo->processIdentifier, mac->pidOf("com.example.Duo"));
    EXPECT_EQ(duo->statusItemIndex, 0);

    // Here the application has proxies only, and the leftmost still supplies the frame: ParkedB at
    // 131 is left of ParkedA at 130.
    const auto* held = find(*r, "com.example.Parked");
    EXPECT_TRUE(held->isParked);
    EXPECT_EQ(held->frame, axFrame(itemNamed("ParkedB")));

    const auto* battery = find(*r, "com.apple.controlcenter::identifier:com.apple.menuextra.battery");
    EXPECT_EQ(battery->name, "Battery");
    EXPECT_EQ(battery->applicationName, "macOS");
    EXPECT_EQ(battery->bundleIdentifier, "com.apple.controlcenter");
    // A system extra carries the agent's process identifier even though its bundle identifier is
    // Control Center's, so the two fields don't name the same process.
    EXPECT_EQ(battery->processIdentifier, mac->menuBarAgentPid());
    EXPECT_EQ(battery->accessibilityIdentifier, "com.apple.menuextra.battery");
    EXPECT_TRUE(battery->isMovable);
    // Known but fixed, and not known at all: neither may be moved.
    EXPECT_FALSE(find(*r, "com.apple.controlcenter::identifier:com.apple.menuextra.clock")->isMovable);
    EXPECT_FALSE(find(*r, "com.apple.controlcenter::identifier:com.apple.menuextra.focusmode")->isMovable);
    EXPECT_EQ(find(*r, "com.apple.controlcenter::identifier:com.apple.menuextra.focusmode")->name, "Focus");

    EXPECT_EQ(r->clockFrames, std::vector<Rect>{axFrame(itemNamed("Clock"))});
    EXPECT_EQ(r->ownItemCount, 0);
    EXPECT_TRUE(r->slots.empty());
}

// addControl() with a spacer width adds two status items, the control and the spacer, hence the
// count of 2.
TEST_F(AgentScanTest, CorvanesOwnItemsAreCountedNeverReported) {
    startNative({app("Alpha", 100)});
    addControl(150, 10);
    auto r = scan();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ownItemCount, 2);
    for (const auto& s : r->items)
        EXPECT_NE(s.bundleIdentifier, sim::corvaneBundleIdentifier);
}

TEST_F(AgentScanTest, RepeatedClocksAndNearlyCoincidentElementsAreReportedOnce) {
    // Two tiny items whose left edges round to the same point, and a second clock.
    startNative({app("Dots", {item("DotA", 1, 0.2), item("DotB", 2, 0.2)})},
                {systemItem("com.apple.menuextra.clock", "Clock2", 15)});
    auto r = scan();
    ASSERT_TRUE(r);
    // One icon is left after the two elements are merged, so the name has no "icons hide together"
    // suffix. The clocks differ: both frames are kept, but their shared id allows one snapshot.
    EXPECT_EQ(find(*r, "com.example.Dots")->name, "Dots");
    EXPECT_EQ(r->clockFrames.size(), 2u);
    std::size_t clocks = 0;
    for (const auto& s : r->items)
        clocks += s.id == "com.apple.controlcenter::identifier:com.apple.menuextra.clock";
    EXPECT_EQ(clocks, 1u);
}

TEST_F(AgentScanTest, SlotRecordsListEveryChildOfEveryWindowWhenAskedFor) {
    auto parked = app("Parked", {item("ParkedA", 130)});
    parked.items[0].parked = true;
    startNative({app("Alpha", 100), parked});
    addControl(150);
    auto r = scan(true);
    ASSERT_TRUE(r);
    // Records are one per laid-out item, without the folding done for snapshots, so Corvane's
    // control, the clock and Control Center are in the count too.
    ASSERT_EQ(r->slots.size(), mac->menuBarOrder().size());
    std::size_t ownRecords = 0;
    for (const auto& record : r->slots) {
        EXPECT_TRUE(record.isLaidOut);
        EXPECT_TRUE(record.frame);
        EXPECT_TRUE(record.windowFrame);
        EXPECT_EQ(record.slotProcessIdentifier, mac->menuBarAgentPid());
        if (record.contentProcessIdentifier == mac->ownPid()) {
            ++ownRecords;
            // Corvane is not among the applications: the slot's process (the agent) names the owner.
            EXPECT_EQ(record.ownerBundleIdentifier, "com.apple.MenuBarAgent");
        }
        // The role tells the two kinds of slot apart: a parked item shows as an image, the proxy,
        // and an ordinary one as a button.
        if (record.ownerBundleIdentifier == "com.example.Parked") {
            EXPECT_EQ(record.role, "AXImage");
        }
        if (record.ownerBundleIdentifier == "com.example.Alpha") {
            EXPECT_EQ(record.role, "AXButton");
            EXPECT_EQ(record.identifier, "com.example.Alpha.status");
        }
    }
    EXPECT_EQ(ownRecords, 1u);
}

// The agent keeps one window per application in bar order, Control Center's (the clock's) behind all
// of them: with twenty applications before it, every reader still finds what stands past the
// sixteenth window, and nothing of the bar is taken for absent.
TEST_F(AgentScanTest, EveryReaderFindsWhatStandsFarDownTheAgentsWindows) {
    std::vector<sim::ApplicationSpec> apps;
    for (int i = 0; i < 20; ++i)
        apps.push_back(app("App" + std::to_string(i), 100 + i));
    startNative(std::move(apps));
    addControl(90);
    const sim::Pid agent = mac->menuBarAgentPid();
    auto r = scan();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->isWhole);
    EXPECT_EQ(r->items.size(), 22u); // twenty applications, the clock and Control Center
    EXPECT_EQ(r->clockFrames, std::vector<Rect>{axFrame(itemNamed("Clock"))});
    EXPECT_EQ(r->ownItemCount, 1);
    EXPECT_EQ(MenuBarAgentScanner::isProcessItemLaidOut(agent, mac->ownPid()), true);
    EXPECT_EQ(MenuBarAgentScanner::isProcessItemLaidOut(agent, 99999), false);

    // App0 at position 100 is the rightmost of the twenty and App19 at 119 the leftmost, so both
    // ends of the row are looked up besides the clock, which lies behind them all.
    for (const std::string id : {"com.example.App0", "com.example.App19",
                                 "com.apple.controlcenter::identifier:com.apple.menuextra.clock"}) {
        const auto* snapshot = find(*r, id);
        ASSERT_TRUE(snapshot) << id;
        const auto found = MenuBarAgentScanner::resolveElement(*snapshot, agent);
        ASSERT_TRUE(found) << id;
        EXPECT_EQ(found->second, snapshot->frame) << id;
        EXPECT_EQ(MenuBarAgentScanner::candidateFrames(*snapshot, agent), std::vector<Rect>{snapshot->frame})
            << id;
    }
}

TEST_F(AgentScanTest, EachHostedItemCostsTwoMessagesWhateverTheRecordsAskFor) {
    startNative({app("Alpha", 100), app("Duo", {item("DuoA", 110), item("DuoB", 111)})});
    // Windows: Alpha, Duo, and Control Center's (Control Center and Clock, system extras whose
    // group holds one menu bar item each: one message more for each).
    const std::size_t windows = 3, slots = 5, extras = 2;
    for (bool records : {false, true}) {
        SCOPED_TRACE(records ? "with slot records" : "without slot records");
        // The counters are set back on each turn so that both scans are held to the same total: 1
        // + 3 + 2 * 5 + 2 = 16 messages. Asking for records must not add any.
        mac->resetAccessibilityStats();
        auto r = scan(records);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->items.size(), 4u);
        // "AXWindows" once, then one message per window, two per slot (the slot, its content).
        EXPECT_EQ(mac->accessibilityStats().total, 1 + windows + 2 * slots + extras);
    }
}

// An absent agent gives no result at all, which callers can tell from a bar that was read and
// found empty. The second half starts a Mac with an agent and then quits it.
TEST_F(AgentScanTest, WithoutTheAgentsWindowsThereIsNoResult) {
    start(profile({app("Alpha", 100)})); // OS 26: no agent
    EXPECT_EQ(MenuBarAgentScanner::scan(mac->menuBarAgentPid(), mac->ownPid(), {}, false), std::nullopt);
    startNative({});
    mac->quit(mac->menuBarAgentPid());
    EXPECT_EQ(scan(), std::nullopt);
}

TEST_F(AgentScanTest, HostedItemsAreFoundAgainButProxiesNever) {
    auto parked = app("Parked", {item("ParkedA", 130)});
    parked.items[0].parked = true;
    startNative({app("Duo", {item("DuoA", 110), item("DuoB", 111)}), parked},
                {systemItem("com.apple.menuextra.battery", "Battery", 10)});
    auto r = scan();
    ASSERT_TRUE(r);
    const sim::Pid agent = mac->menuBarAgentPid();

    auto duo = MenuBarAgentScanner::resolveElement(*find(*r, "com.example.Duo"), agent);
    ASSERT_TRUE(duo);
    EXPECT_EQ(duo->second, axFrame(itemNamed("DuoB"))); // the leftmost of the application's buttons
    // The element found belongs to the application's process and not to the agent, although the
    // search went through the agent's windows.
    std::int32_t pid = 0;
    ax::getPid(duo->first, pid);
    EXPECT_EQ(pid, mac->pidOf("com.example.Duo"));

    auto battery = MenuBarAgentScanner::resolveElement(
        *find(*r, "com.apple.controlcenter::identifier:com.apple.menuextra.battery"), agent);
    ASSERT_TRUE(battery);
    EXPECT_EQ(battery->second, axFrame(itemNamed("Battery")));
    EXPECT_EQ(AccessibilityMenuBarScanner::stringAttribute("AXIdentifier", battery->first),
              "com.apple.menuextra.battery");

    // The parked application has a snapshot with a frame, yet no element can be had from it: a
    // proxy is only a picture and offers no button to press.
    EXPECT_EQ(MenuBarAgentScanner::resolveElement(*find(*r, "com.example.Parked"), agent), std::nullopt);
}

} // namespace
