/*
 * Drives NativeExpandedRescueLatch and NotchRescueTracker through hand-made scans and checks which
 * menu bar items are held. update() latches what two latching scans in a row find crowded out, and
 * records the lane as frontier once nothing new appears. releaseFitting() measures the room from
 * that frontier to the current lane edge, lets one fitting unit go and leaves a pending release,
 * which a later update() confirms or takes back, so call order and times matter. pendingItems()
 * and presenting() turn held items into placeholders without a frame.
 */
#include "Sources/native/NativeExpandedRescueLatch.hpp"
#include "Sources/tray/NotchRescueTracker.hpp"

#include <gtest/gtest.h>

namespace {

using Lane = NotchRescuePolicy::LaneLayout;
using Ids = std::set<std::string>;

const Rect screenFrame(0, 0, 1512, 982);
// Room is the distance from the frontier's leading edge to this one: with a frontier at 900,
// lane(920) offers 20 pt. The count comes before the spacing here but after it in LaneLayout.
Lane lane(double leadingEdge, int count = 5, double spacing = 4) {
    return {screenFrame, leadingEdge, spacing, count};
}

// Control Center and com.gone are absent: the first must be kept without being listed, the second
// counts as stopped.
const Ids running{"com.a", "com.b", "com.c"};
const std::string a1 = "com.a::status-item:0";
const std::string a2 = "com.a::status-item:1";
const std::string b = "com.b";
const std::string wifi = "com.apple.controlcenter::identifier:wifi";

// Starts hidden and parked, so a placeholder that comes back visible and not parked proves that
// both fields were rewritten.
MenuBarItemSnapshot snapshot(const std::string& id, const std::string& bundle,
                             Rect frame = Rect(900, 5, 20, 24)) {
    MenuBarItemSnapshot s;
    s.id = id;
    s.bundleIdentifier = bundle;
    s.frame = frame;
    s.zone = MenuBarZone::hidden;
    s.isParked = true;
    return s;
}

// One scan fed to the latch: what it found crowded out, whether it may latch, and when.
struct Scan {
    Ids trapped;
    bool latching = true;
    double time = 0;
    std::optional<Lane> lane = std::nullopt;
};

// The latch is taken by value, so several runs can branch from one prepared state without
// disturbing it.
NativeExpandedRescueLatch run(const std::vector<Scan>& scans, NativeExpandedRescueLatch latch = {}) {
    for (const auto& s : scans)
        latch.update(s.trapped, running, s.latching, false, s.lane, s.time);
    return latch;
}

TEST(NativeExpandedRescueLatch, AdmitsOnlyWhatTwoLatchingScansInARowSee) {
    struct Case {
        const char* what;
        std::vector<Scan> scans;
        Ids latched;
    };
    // All these scans have time 0, so admission depends on scans in a row, not on elapsed time. In
    // the non-latching case a1 is seen three times, but the middle scan breaks the row and the
    // third starts again at one.
    const Case cases[] = {
        {"one scan", {{{a1}}}, {}},
        {"two scans", {{{a1}}, {{a1}}}, {a1}},
        {"a clean scan between", {{{a1}}, {{}}, {{a1}}}, {}},
        {"a non-latching scan between", {{{a1}}, {{a1}, false}, {{a1}}}, {}},
        {"another item of a latched application is not new", {{{a1}}, {{a1}}, {{a2}}, {{a2}}}, {a1}},
        {"a stopped application leaves", {{{a1, "com.gone"}}, {{a1, "com.gone"}}}, {a1}},
        {"a system item is always running", {{{wifi}}, {{wifi}}}, {wifi}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.scans).identifiers, c.latched) << c.what;
}

TEST(NativeExpandedRescueLatch, UpdateTellsWhetherTheLatchedSetChanged) {
    NativeExpandedRescueLatch latch;
    // The first sighting leaves a1 unconfirmed, the second admits it and the third finds it
    // already held. A change in the unconfirmed items alone does not return true.
    EXPECT_FALSE(latch.update({a1}, running, true, false, std::nullopt, 0));
    EXPECT_TRUE(latch.update({a1}, running, true, false, std::nullopt, 1));
    EXPECT_FALSE(latch.update({a1}, running, true, false, std::nullopt, 2));
    // Narrowing to what is crowded out now drops the application that no longer is.
    EXPECT_TRUE(latch.update({}, running, true, true, std::nullopt, 3));
    EXPECT_TRUE(latch.identifiers.empty());
    // An application that stopped loses its failed rooms and unconfirmed items too.
    latch.failedReleaseRooms = {{"com.gone", 10}, {"com.a", 10}};
    latch.unconfirmedIdentifiers = {"com.gone::status-item:0"};
    latch.update({}, running, false, false, std::nullopt, 4);
    EXPECT_EQ(latch.failedReleaseRooms, (std::map<std::string, double>{{"com.a", 10}}));
    EXPECT_TRUE(latch.unconfirmedIdentifiers.empty());
}

TEST(NativeExpandedRescueLatch, FrontierRecordsTheLeftmostLaneWhileNothingNewIsCrowdedOut) {
    auto latch = run({{{a1}, true, 0, lane(900)}, {{a1}, true, 1, lane(900)}});
    EXPECT_FALSE(latch.frontier.has_value()); // a1 was newly crowded out in both
    // a1 is latched by now and no longer new, so 880 is recorded; the later 920 lies further right
    // and doesn't replace it.
    latch = run({{{a1}, true, 2, lane(880)}, {{a1}, true, 3, lane(920)}}, latch);
    ASSERT_TRUE(latch.frontier.has_value());
    EXPECT_EQ(latch.frontier->leadingEdge, 880);
    Lane elsewhere = lane(950);
    // A frontier holds for one screen: a lane with another screen frame replaces it even though
    // 950 is right of 880.
    elsewhere.screenFrame = Rect(1512, 0, 1920, 1080);
    latch = run({{{a1}, true, 4, elsewhere}}, latch);
    EXPECT_EQ(latch.frontier, elsewhere);
}

// A latch holding com.a (one item) with its frontier at 900 and `count` items in the lane.
NativeExpandedRescueLatch heldA(int frontierCount = 5) {
    NativeExpandedRescueLatch latch;
    latch.identifiers = {a1};
    // lane() defaults to 5 items, so a count of 6 here means no margin is asked, while 5 brings
    // the margin in.
    latch.frontier = lane(900, frontierCount);
    return latch;
}

TEST(NativeExpandedRescueLatch, ReleasesAUnitOnlyWhenItFits) {
    const std::vector<MenuBarItemSnapshot> catalog{snapshot(a1, "com.a")};
    const std::map<std::string, double> widths{{a1, 12}};
    struct Case {
        const char* what;
        int frontierCount;
        double laneEdge;
        int laneCount;
        std::map<std::string, double> failed;
        bool released;
    };
    // The item needs 4 spacing + 12 width = 16 pt, and 0.5 pt is forgiven. At 915.5 the room is
    // 15.5, and 15.5 + 0.5 just reaches 16; at 915.4 it reaches only 15.9. After a failure at 30
    // the room must grow by 14, so 43.9 is refused although 16 would fit easily.
    const Case cases[] = {
        {"20 pt of room, fewer items than at the frontier: no margin", 6, 920, 5, {}, true},
        {"20 pt of room, as many items: margin 8 makes 24 > 20.5", 5, 920, 5, {}, false},
        {"needed exactly 0.5 pt beyond the room", 6, 915.5, 5, {}, true},
        {"needed 0.6 pt beyond the room", 6, 915.4, 5, {}, false},
        {"no room", 6, 900, 5, {}, false},
        {"failed at 30, now 43.9", 6, 943.9, 5, {{"com.a", 30}}, false},
        {"failed at 30, now 44", 6, 944, 5, {{"com.a", 30}}, true},
    };
    for (const auto& c : cases) {
        auto latch = heldA(c.frontierCount);
        latch.failedReleaseRooms = c.failed;
        const auto released = latch.releaseFitting(lane(c.laneEdge, c.laneCount), catalog, widths, {}, 7);
        EXPECT_EQ(!released.empty(), c.released) << c.what;
        if (c.released) {
            EXPECT_EQ(released, Ids{a1}) << c.what;
            EXPECT_TRUE(latch.identifiers.empty()) << c.what;
            ASSERT_TRUE(latch.pendingRelease.has_value());
            EXPECT_EQ(latch.pendingRelease->unit, "com.a");
            EXPECT_EQ(latch.pendingRelease->time, 7);
        }
    }
}

TEST(NativeExpandedRescueLatch, ReleasesNothingWhileUnsettled) {
    // Unmeasured, a1 needs 4 + 28 = 32 pt, and the lanes below offer 100 without a margin. Each
    // refusal therefore comes from the state set up for it, not from a lack of room.
    const std::vector<MenuBarItemSnapshot> catalog{snapshot(a1, "com.a")};
    auto unconfirmed = heldA(6);
    unconfirmed.unconfirmedIdentifiers = {b};
    EXPECT_TRUE(unconfirmed.releaseFitting(lane(1000), catalog, {}, {}, 0).empty());
    auto pending = heldA(6);
    pending.pendingRelease = NativeExpandedRescueLatch::PendingRelease{"com.c", {"com.c"}, 40, 0};
    EXPECT_TRUE(pending.releaseFitting(lane(1000), catalog, {}, {}, 0).empty());
    auto noFrontier = heldA(6);
    noFrontier.frontier.reset();
    EXPECT_TRUE(noFrontier.releaseFitting(lane(1000), catalog, {}, {}, 0).empty());
    Lane otherScreen = lane(1000);
    otherScreen.screenFrame = Rect(1512, 0, 1920, 1080);
    EXPECT_TRUE(heldA(6).releaseFitting(otherScreen, catalog, {}, {}, 0).empty());
    EXPECT_TRUE(heldA(6).releaseFitting(std::nullopt, catalog, {}, {}, 0).empty());
}

TEST(NativeExpandedRescueLatch, ReleasesOneUnitPerCallInTheGivenOrderAndSizesUnknownItemsAt28) {
    NativeExpandedRescueLatch latch;
    latch.identifiers = {a1, a2, b, wifi};
    latch.frontier = lane(900, 9);
    // com.a has two catalog items, one unmeasured: 2 × 4 + 10 + 28 = 46; com.b has no catalog item: 32.
    const std::vector<MenuBarItemSnapshot> catalog{snapshot(a1, "com.a"), snapshot(a2, "com.a")};
    const std::map<std::string, double> widths{{a1, 10}};
    auto first = latch;
    // b leads the given order, and its 32 pt fill the room exactly.
    EXPECT_EQ(first.releaseFitting(lane(932), catalog, widths, {b, a1}, 0), Ids{b});
    EXPECT_EQ(first.identifiers, (Ids{a1, a2, wifi}));
    EXPECT_TRUE(first.releaseFitting(lane(1000), catalog, widths, {}, 0).empty()); // one pending already
    // Without an order the sorted identifiers lead: com.a first, and both its items go together.
    auto sorted = latch;
    EXPECT_EQ(sorted.releaseFitting(lane(946), catalog, widths, {}, 0), (Ids{a1, a2}));
    // com.a does not fit in 45 pt, so the next unit in sorted order is tried: the system item, a unit
    // of its own (and sorted before com.b).
    auto skipping = latch;
    // 45 + 0.5 falls short of 46, while the system item, unknown to the catalog, needs only 4 + 28
    // = 32.
    EXPECT_EQ(skipping.releaseFitting(lane(945), catalog, widths, {}, 0), Ids{wifi});
    EXPECT_EQ(skipping.pendingRelease->unit, wifi);
}

TEST(NativeExpandedRescueLatch, AReleaseLandsForASecondAndIsTakenBackWhenItCrowdsSomethingOut) {
    const std::vector<MenuBarItemSnapshot> catalog{snapshot(a1, "com.a")};
    auto released = heldA(6);
    released.unconfirmedIdentifiers.clear();
    // The room is 930 - 900 = 30 against a need of 16, and the release is stamped 10. The three
    // runs below count their seconds from there.
    ASSERT_EQ(released.releaseFitting(lane(930, 5), catalog, {{a1, 12}}, {}, 10), Ids{a1});

    // Within the second: nothing latches and unconfirmed items are forgotten.
    auto early = run({{{b}, true, 10.9}, {{b}, true, 10.95}}, released);
    EXPECT_TRUE(early.identifiers.empty());
    EXPECT_TRUE(early.unconfirmedIdentifiers.empty());
    EXPECT_TRUE(early.pendingRelease.has_value());

    // At 1.0 s the released application is crowded out again: taken back, room remembered, frontier gone.
    auto failed = run({{{a1}, true, 11.0}}, released);
    EXPECT_EQ(failed.identifiers, Ids{a1});
    EXPECT_EQ(failed.failedReleaseRooms, (std::map<std::string, double>{{"com.a", 30}}));
    EXPECT_FALSE(failed.frontier.has_value());
    EXPECT_FALSE(failed.pendingRelease.has_value());

    // A clean scan confirms the release; the lane then becomes the frontier.
    auto stood = run({{{}, true, 11.5, lane(930)}}, released);
    EXPECT_TRUE(stood.identifiers.empty());
    EXPECT_FALSE(stood.pendingRelease.has_value());
    EXPECT_EQ(stood.frontier, lane(900, 6)); // still left of the new lane
}

TEST(NativeExpandedRescueLatch, PendingItemsArePlaceholdersOfHeldItemsTheScanMissed) {
    NativeExpandedRescueLatch latch;
    latch.identifiers = {a1, wifi, "com.gone"};
    // Two placeholders come out of six entries: a2 was scanned, com.b is not held, com.gone is
    // held but not running, and the repeated a1 counts once.
    const std::vector<MenuBarItemSnapshot> catalog{snapshot(a1, "com.a"),
                                                   snapshot(a2, "COM.A"),
                                                   snapshot(b, "com.b"),
                                                   snapshot(wifi, "com.apple.controlcenter"),
                                                   snapshot("com.gone", "com.gone"),
                                                   snapshot(a1, "com.a")};
    const auto pending = latch.pendingItems(catalog, {a2}, running);
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].id, a1);
    EXPECT_EQ(pending[1].id, wifi);
    for (const auto& p : pending) {
        EXPECT_EQ(p.frame, Rect::zero());
        EXPECT_EQ(p.zone, MenuBarZone::visible);
        EXPECT_FALSE(p.isParked);
    }
    // Placeholders are what the tray lists as having no slot.
    const MenuBarScreenGeometry notched{screenFrame, Rect(0, 945, 656, 37), Rect(856, 945, 656, 37)};
    EXPECT_EQ(NotchRescuePolicy::trapReasons(pending, {notched})[0], NotchRescuePolicy::TrapReason::noSlot);
}

TEST(NativeExpandedRescueLatch, PresentingTurnsHeldItemsIntoPlaceholdersAndMarksStackedOnesParked) {
    const MenuBarScreenGeometry notched{screenFrame, Rect(0, 945, 656, 37), Rect(856, 945, 656, 37)};
    NativeExpandedRescueLatch latch;
    latch.identifiers = {a1};
    auto free = snapshot("com.c", "com.c", Rect(1300, 5, 20, 24));
    free.isParked = false;
    auto s1 = snapshot("com.b::status-item:0", "com.b", Rect(1000, 5, 20, 24));
    auto s2 = snapshot("com.b::status-item:1", "com.b", Rect(1002, 5, 20, 24));
    s1.isParked = s2.isParked = false;
    // Only a1 is latched, but a2 shares its bundle and becomes a placeholder too. s1 and s2 are 20
    // pt wide and start 2 pt apart, so they overlap and both are marked parked, though neither is
    // held.
    const auto shown = latch.presenting({snapshot(a2, "com.a"), s1, s2, free}, {notched});
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].frame, Rect::zero()); // held through its application
    EXPECT_FALSE(shown[0].isParked);
    EXPECT_TRUE(shown[1].isParked);
    EXPECT_TRUE(shown[2].isParked);
    EXPECT_FALSE(shown[3].isParked);
    EXPECT_EQ(shown[3].frame, free.frame);
}

TEST(NotchRescueTracker, FirstUpdateSetsTheBaseline) {
    NotchRescueTracker tracker;
    // The first set is only remembered, so items crowded out from the start are not announced.
    EXPECT_TRUE(tracker.update({"a", "b"}).empty());
    // b was known, so only c and d are returned; a is forgotten, because the stored set is
    // replaced and not extended.
    EXPECT_EQ(tracker.update({"b", "c", "d"}), (Ids{"c", "d"}));
    EXPECT_EQ(tracker.trappedIdentifiers, (Ids{"b", "c", "d"}));
    EXPECT_TRUE(tracker.hasBaseline);
}

} // namespace
