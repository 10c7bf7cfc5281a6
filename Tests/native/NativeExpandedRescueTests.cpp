/*
 * Runs a whole simulated menu bar manager and checks how it keeps items that do not fit beside the
 * notch out of the expanded bar. A scan puts crowded-out items into a latch; the latch shapes the
 * expanded plan, the plan becomes the system's allow list, the tray lists what is latched, and the
 * latched set is saved in the defaults. The tests follow that path with simulated time, or copy
 * the latch, edit the copy and store it back to reach one state directly. Configuration and launch
 * come before reading the latch, and time must run before effects such as the allow list or a
 * rescan are checked. Further tests cover giving items back when room opens, and the conditions
 * under which nothing is latched or restricted.
 */
#include "Sources/native/NativeVisibilityController.hpp"
#include "Tests/hiding/ManagerTestSupport.hpp"
#include "Tests/support/ManagerTestAccess.hpp"

#include "Platform/api/Workspace.hpp"
#include "Sources/tray/MenuBarTrayEntry.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using hidingtest::Corvane;
using Access = MenuBarManager::TestAccess;

// The saved latch lives under this key as a sorted array of texts. Reading it also removes the
// older key below, whose contents are not carried over.
constexpr const char* storedKey = "Varnholt.rescuedItemIdentifiers.v2";
constexpr const char* legacyKey = "Varnholt.rescuedItemIdentifiers";
constexpr const char* ottertype = "com.ottertype.input";
constexpr const char* saltmarsh = "com.saltmarsh.cloud";
constexpr const char* wrenfield = "com.wrenfield.timer";
constexpr const char* foxglove = "org.foxglove.meter";
// An item identifier rather than a bare bundle: the owning bundle, then "::identifier:", then the
// item's own name. The latch holds both forms side by side.
constexpr const char* wifi = "com.apple.controlcenter::identifier:com.apple.menuextra.wifi";

// The notched laptop where four applications' items land behind the notch once expanded.
sim::Profile laptop(int os = 27) {
    // The dereference copies the built-in profile, so changing the version here does not leak into
    // other tests.
    auto profile = *sim::builtinProfile("default");
    profile.osMajorVersion = os;
    return profile;
}

sim::Profile plainDesk() {
    auto profile = *sim::builtinProfile("plain");
    profile.osMajorVersion = 27;
    return profile;
}

// A std::set orders its texts by bytes, so iteration gives ottertype, saltmarsh, wrenfield,
// foxglove ("com." before "org."), whatever order is written here. The tests compare the saved
// array with exactly this iteration order.
const std::set<std::string> crowdedOut = {foxglove, ottertype, saltmarsh, wrenfield};

// An absent value and one that is not an array of texts both read as empty, so an empty result
// alone does not prove that an empty array was written.
std::vector<std::string> stored(Corvane& c) {
    return c.defaults().stringArray(storedKey).value_or(std::vector<std::string>{});
}

// Corvane on the laptop at OS 27, nothing configured hidden, started expanded unless asked.
struct ExpandedRescue : ::testing::Test {
    Corvane c{laptop()};

    // The settle time is in simulated seconds and lets the launch scans latch the crowded items
    // before a test looks. The function must return void, because ASSERT_EQ leaves it with a bare
    // return.
    void start(bool collapsed = false, double settle = 3) {
        c.configure({}, collapsed);
        c.launch();
        c.run(settle);
        ASSERT_EQ(c.manager->runtimeMode(), MenuBarRuntimeMode::nativeVisibility);
    }
    Access::NativeState& native() { return Access::native(*c.manager); }
    // Returns a reference to the manager's latch for reading. To arrange a state, tests copy it,
    // change the copy and hand that to Access::storeExpandedRescue.
    const NativeExpandedRescueLatch& latch() { return c.manager->nativeVisibility().expandedRescue(); }
    double now() { return ns::systemUptime(); }
    // Needs an allow list in force: with no list nothing is restricted and the answer is false.
    // False therefore means either "allowed" or "no restriction", and tests that care check
    // visibilityAllowList() as well.
    bool keptOut(const std::string& bundle) {
        const auto& allow = c.mac.visibilityAllowList();
        return allow && !allow->bundleIdentifiers.count(bundle);
    }
    std::vector<std::string> trayIdentifiers() {
        std::vector<std::string> ids;
        for (const auto& entry : c.manager->trayEntries())
            ids.push_back(entry.id);
        return ids;
    }
    void quit(const std::string& bundle) { c.mac.quit(c.mac.pidOf(bundle)); }
};

// Each case gets its own simulated machine, so no stored value carries over to the next. The older
// key is filled every time to show that its entry reaches none of the results and that the key is
// gone after the read.
TEST(SavedRescuedItemIdentifiers, ReadsOnlyAnArrayOfTextsAndDropsTheOlderKey) {
    struct Case {
        const char* what;
        std::optional<rt::PlistValue> value;
        std::set<std::string> expected;
    };
    // The result is a set, so {"b", "a", "b"} gives {"a", "b"}. In the mixed array the number 3
    // and the value true are skipped one by one, and "a" and "c" survive; a wrong element does not
    // discard the whole array.
    const std::vector<Case> cases = {
        {"absent", std::nullopt, {}},
        {"a text, not an array", rt::PlistValue("com.example.a"), {}},
        {"an array of texts", rt::PlistValue(std::vector<std::string>{"b", "a", "b"}), {"a", "b"}},
        {"other elements skipped",
         rt::PlistValue(rt::PlistValue::Array{rt::PlistValue("a"), rt::PlistValue(std::int64_t(3)),
                                              rt::PlistValue(true), rt::PlistValue("c")}),
         {"a", "c"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        test_support::HostedMac mac{laptop()};
        auto& defaults = mac.mac.defaults("com.brimloft.corvane");
        defaults.set(legacyKey, std::vector<std::string>{"com.example.old"});
        // For the absent case the key stays unset, so the last check compares two empty optionals
        // and shows that reading does not create the key.
        if (k.value) defaults.set(storedKey, *k.value);
        EXPECT_EQ(MenuBarManager::savedRescuedItemIdentifiers(), k.expected);
        EXPECT_FALSE(defaults.contains(legacyKey));
        // What was stored is left as it was.
        EXPECT_EQ(defaults.object(storedKey), k.value);
    }
}

TEST_F(ExpandedRescue, LatchesWhatTheNotchCrowdsOutAndWritesTheSortedSetOncePerChange) {
    std::vector<std::vector<std::string>> writes;
    // The observer must be in place before start(), or the write made during launch would go
    // uncounted. A removed value is recorded as an empty list, so a removal would also show up as
    // a write.
    auto watching = c.defaults().observe(storedKey, [&](const std::string&, const auto& value) {
        writes.push_back(value ? value->stringArrayValue().value_or(std::vector<std::string>{})
                               : std::vector<std::string>{});
    });
    start();
    EXPECT_EQ(latch().identifiers, crowdedOut);
    EXPECT_TRUE(latch().unconfirmedIdentifiers.empty());
    for (const char* bundle : {ottertype, saltmarsh, wrenfield, foxglove})
        EXPECT_TRUE(keptOut(bundle)) << bundle;
    EXPECT_FALSE(keptOut("com.pebbleclip.clipboard"));
    const auto tray = trayIdentifiers();
    EXPECT_EQ(std::set<std::string>(tray.begin(), tray.end()), crowdedOut);
    // Four items were latched but there is one write: the set is saved as a whole, not item by
    // item.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], std::vector<std::string>(crowdedOut.begin(), crowdedOut.end()));

    // Rescans that confirm the same latch write nothing.
    for (int k = 0; k < 3; ++k)
        c.runTask(c.manager->refreshItemsNow());
    EXPECT_EQ(writes.size(), 1u);

    // Two lane applications quit: one unit comes back, and the smaller set is written once.
    quit("com.pebbleclip.clipboard");
    // Both lane applications leave before time runs again, so the following scans see the combined
    // room rather than two separate steps.
    quit("com.mossgate.vpn");
    c.run(6);
    EXPECT_FALSE(latch().identifiers.contains(ottertype));
    // The release has been confirmed by now. While one is pending, the item is out of the
    // identifiers but could still go back.
    EXPECT_FALSE(latch().pendingRelease);
    EXPECT_FALSE(keptOut(ottertype));
    ASSERT_EQ(writes.size(), 2u);
    // The same byte order as before with ottertype taken out: saltmarsh, wrenfield, then foxglove.
    EXPECT_EQ(writes[1], (std::vector<std::string>{saltmarsh, wrenfield, foxglove}));
    EXPECT_EQ(stored(c), writes[1]);
}

// The saved set is written before launch, because launch is when the manager restores it. Starting
// collapsed makes the later expand the first one, so the latch seen before it comes from the
// defaults and not from a scan of an expanded bar.
TEST_F(ExpandedRescue, ARestoredLatchKeepsItsItemsOutFromTheFirstExpand) {
    c.defaults().set(storedKey, std::vector<std::string>(crowdedOut.begin(), crowdedOut.end()));
    start(true, 4);
    ASSERT_TRUE(c.manager->isCollapsed.get());
    EXPECT_EQ(latch().identifiers, crowdedOut);

    c.manager->expand(true);
    // The tray lists the restored items at once, before any scan.
    const auto tray = trayIdentifiers();
    EXPECT_EQ(std::set<std::string>(tray.begin(), tray.end()), crowdedOut);
    // Only 0.05 s pass, enough for the allow list to be applied, so the items are kept out by the
    // restored latch itself. The 3 s run further down then shows that later scans keep the same
    // set.
    c.run(0.05);
    for (const char* bundle : {ottertype, saltmarsh, wrenfield, foxglove})
        EXPECT_TRUE(keptOut(bundle)) << bundle;
    c.run(3);
    EXPECT_EQ(latch().identifiers, crowdedOut);
}

TEST(RestoredExpandedRescue, CountsItsRoomFromTheNotchUntilItMeasuredTheLaneCrowded) {
    // A restored latch whose first clean scan already kept its items out (the notched display came
    // later than the launch, say): only the restored flag tells the two cases apart.
    for (bool restored : {true, false}) {
        SCOPED_TRACE(restored ? "restored" : "measured");
        Corvane c{laptop()};
        c.configure({});
        c.launch();
        c.run(6);
        NativeExpandedRescueLatch arranged = c.manager->nativeVisibility().expandedRescue();
        ASSERT_EQ(arranged.identifiers, crowdedOut);
        // Takes away the measured frontier, so both rounds start with the same latch and differ
        // only in the flag set two lines below.
        arranged.frontier.reset();
        Access::storeExpandedRescue(*c.manager, arranged);
        Access::native(*c.manager).restoredLatchAwaitsFrontier = restored;
        c.mac.quit(c.mac.pidOf("com.pebbleclip.clipboard"));
        c.mac.quit(c.mac.pidOf("com.mossgate.vpn"));
        c.run(6);
        // Room opened beside the notch: a restored latch gives its first unit back; a latch that
        // measured the lane with its items out has nothing to compare the room with.
        EXPECT_EQ(c.manager->nativeVisibility().expandedRescue().identifiers.contains(ottertype), !restored);
        // The flag is used up in both rounds: once a scan has dealt with the restored latch, it no
        // longer counts as waiting for a frontier.
        EXPECT_FALSE(Access::native(*c.manager).restoredLatchAwaitsFrontier);
    }
}

// The laptop's screen narrows and more applications are crowded out, where the room really is short;
// when it grows again the room beside the notch is measured on the screen as it is now, and what
// fits there comes back, though the latch never saw that screen crowded.
TEST_F(ExpandedRescue, AScreenThatGrowsAgainGivesBackWhatNowFits) {
    // These applications fit beside the notch at the full width and are not in crowdedOut. They
    // are latched only while the screen is narrow, which makes them the ones that must come back.
    const std::set<std::string> lane = {"com.pebbleclip.clipboard", "com.mossgate.vpn",
                                        "com.cinderbox.backup"};
    // Only the width changes; the origin and the 982-point height stay. Going from 1512 to 1100
    // takes 412 points off the right side, where the lane is.
    const auto resize = [&](double width) { c.mac.setScreenFrame(0, Rect(0, 0, width, 982)); };
    start();
    ASSERT_EQ(latch().identifiers, crowdedOut);

    resize(1100);
    c.run(8);
    for (const auto& bundle : lane)
        EXPECT_TRUE(latch().identifiers.contains(bundle)) << bundle;

    resize(1512);
    c.run(15);
    // An upper bound, not equality: the test fixes which applications must return but leaves open
    // whether one of the original four fits as well.
    EXPECT_LE(latch().identifiers.size(), crowdedOut.size());
    for (const auto& bundle : lane) {
        EXPECT_FALSE(latch().identifiers.contains(bundle)) << bundle;
        EXPECT_FALSE(keptOut(bundle)) << bundle;
    }
    // A failed release would leave an entry here with the room it was tried in, so an empty map
    // shows that no release is on record as failed after the growth.
    EXPECT_TRUE(latch().failedReleaseRooms.empty());
    // What came back stands in the bar: the tray lists only what is still latched.
    const auto tray = trayIdentifiers();
    EXPECT_EQ(std::set<std::string>(tray.begin(), tray.end()), latch().identifiers);
    EXPECT_EQ(stored(c), std::vector<std::string>(latch().identifiers.begin(), latch().identifiers.end()));
}

TEST_F(ExpandedRescue, ExpandingDropsLatchedItemsOfQuitApplicationsWithTheirFailedRooms) {
    start(true, 4);
    NativeExpandedRescueLatch seeded;
    // Three kinds of entry: a running application, one that is not running, and a system item
    // named by its full identifier. Only the second is dropped, along with its failed room of 30,
    // while ottertype keeps its 20.
    seeded.identifiers = {ottertype, "com.example.gone::identifier:x", wifi};
    seeded.unconfirmedIdentifiers = {foxglove};
    seeded.failedReleaseRooms = {{"com.example.gone", 30}, {ottertype, 20}};
    Access::storeExpandedRescue(*c.manager, seeded);

    c.manager->expand(true);
    EXPECT_EQ(latch().identifiers, (std::set<std::string>{ottertype, wifi}));
    // foxglove was seen crowded out only once before the expand. The expand clears such sightings,
    // so confirmation has to start over.
    EXPECT_TRUE(latch().unconfirmedIdentifiers.empty());
    EXPECT_EQ(latch().failedReleaseRooms, (std::map<std::string, double>{{ottertype, 20}}));
    EXPECT_EQ(stored(c), (std::vector<std::string>{wifi, ottertype}));
}

// The identifiers of the published items, as a scan hands them to the rescue.
std::vector<MenuBarItemSnapshot> published(Corvane& c) {
    std::vector<MenuBarItemSnapshot> items;
    for (const auto& item : c.manager->detectedItems.get())
        items.push_back(item.snapshot);
    return items;
}

TEST(ExpandedRescueRescan, FollowsTheLatchsState) {
    struct Case {
        const char* what;
        // A plain function pointer, so the arranging lambdas cannot capture; what they need comes
        // in as arguments.
        void (*arrange)(NativeExpandedRescueLatch&, double now);
        // Seconds from the update to the start of the next scan. No value means that no scan may
        // begin within the 2 s the test runs.
        std::optional<double> delay;
    };
    const std::vector<Case> cases = {
        {"a settled latch", [](NativeExpandedRescueLatch&, double) {}, std::nullopt},
        {"a release 0.2 s old",
         [](NativeExpandedRescueLatch& l, double now) {
             l.identifiers.erase(foxglove);
             // The last member is the time the release began. Being 0.2 s old with 0.9 s still to
             // wait puts the recheck about 1.1 s after the release, so the delay counts from the
             // release and not from this update.
             l.pendingRelease =
                 NativeExpandedRescueLatch::PendingRelease{foxglove, {foxglove}, 40, now - 0.2};
         },
         0.9},
        {"a crowded-out item seen the second time",
         [](NativeExpandedRescueLatch& l, double) {
             // Moves foxglove from latched to seen once. The next update sees it crowded out again
             // and latches it, which changes the plan and calls for a rescan.
             l.identifiers.erase(foxglove);
             l.unconfirmedIdentifiers = {foxglove};
         },
         0.7},
        {"a latch that loses a quit application",
         [](NativeExpandedRescueLatch& l, double) { l.identifiers.insert("com.example.gone"); }, 0.7},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Corvane c{laptop()};
        c.configure({});
        c.launch();
        c.run(6);
        NativeExpandedRescueLatch arranged = c.manager->nativeVisibility().expandedRescue();
        k.arrange(arranged, ns::systemUptime());
        Access::storeExpandedRescue(*c.manager, arranged);
        // The restriction carries the arranged latch, as after the scan that made it.
        c.manager->syncExpandedRestriction();
        // Lets the restriction be applied before the clock reading below. The release case ages by
        // the same 0.01 s, so its scan is expected near 0.89 s, inside the 0.015 s tolerance.
        c.run(0.01);
        const double t = ns::systemUptime();
        c.manager->updateExpandedRescue(true, false, published(c));
        // When the next scan begins.
        std::optional<double> began;
        auto watching = c.manager->isScanning.publisher().sink([&](bool scanning) {
            // Keeps the first start only; later scans in the same 2 s must not overwrite the
            // measured delay.
            if (scanning && !began) began = ns::systemUptime() - t;
        });
        began.reset(); // the sink tells the present value first
        c.run(2);
        if (!k.delay) {
            // The streamed value is evaluated only when the expectation fails, and then it exists.
            EXPECT_FALSE(began) << *began;
        } else {
            // Must be an ASSERT, since the next line dereferences the optional.
            ASSERT_TRUE(began);
            EXPECT_NEAR(*began, *k.delay, 0.015);
        }
    }
}

TEST_F(ExpandedRescue, APlanTheRestrictionDoesNotCarryYetIsRecheckedOnce) {
    start(false, 6);
    const auto expanded = c.manager->nativeVisibility().expandedNativePlan();
    ASSERT_TRUE(expanded);
    // A restriction that lets one latched application through: what a scan measures under it says
    // nothing about the room under the expanded plan.
    NativeVisibilityPlan other = *expanded;
    // Adds one latched application to the allowed ones, which is enough to make this plan differ
    // from the expanded plan. Sorting puts the new entry in its place instead of at the end.
    other.allowedBundleIdentifiers.push_back(saltmarsh);
    std::sort(other.allowedBundleIdentifiers.begin(), other.allowedBundleIdentifiers.end());
    const auto carryOther = [&] { c.runTask(native().restriction.apply(other)); };

    std::optional<double> began;
    double t0 = 0;
    auto watching = c.manager->isScanning.publisher().sink([&](bool scanning) {
        if (scanning && !began) began = ns::systemUptime() - t0;
    });
    carryOther();
    began.reset();
    t0 = ns::systemUptime();
    c.manager->updateExpandedRescue(true, false, published(c));
    // The mismatch is remembered as the plan to wait for, and the latch is left alone: saltmarsh
    // stays although the carried restriction lets it through.
    EXPECT_EQ(native().planAwaitingRecheck, expanded);
    EXPECT_TRUE(latch().identifiers.contains(saltmarsh));
    c.run(0.2);
    // Seen again before the rescan: the same plan is still awaited and no new rescan is scheduled.
    carryOther();
    c.manager->updateExpandedRescue(true, false, published(c));
    c.run(1.5);
    ASSERT_TRUE(began);
    // Time runs from the first update. Had the second update, 0.2 s later, scheduled its own
    // rescan in place of the first, the scan would begin near 0.9 s; 0.7 shows that the first
    // schedule stood.
    EXPECT_NEAR(*began, 0.7, 0.015);
    // The rescan found the restriction carrying the expanded plan.
    EXPECT_FALSE(native().planAwaitingRecheck);
}

TEST_F(ExpandedRescue, AScanThatMayNotLatchForgetsUnconfirmedItemsAndLatchesNothing) {
    start(false, 6);
    struct Case {
        const char* what;
        // Each condition can be switched on and off, because every round runs the same update
        // twice, first with the condition and then without it.
        void (*set)(ExpandedRescue&, bool on);
    };
    const std::vector<Case> cases = {
        {"clock lift", [](ExpandedRescue& f, bool on) { f.native().isLiftedForClock = on; }},
        {"collapse pending",
         [](ExpandedRescue& f, bool on) {
             // begin() leaves a collapse request open without carrying it out; invalidateAll()
             // ends it, so the second half of the round sees none pending.
             auto& requests = Access::collapseRequests(*f.c.manager);
             if (on)
                 requests.begin();
             else
                 requests.invalidateAll();
         }},
        {"tray item revealed",
         [](ExpandedRescue& f, bool on) {
             f.native().revealedTrayItemIdentifier =
                 on ? std::optional<std::string>(ottertype) : std::nullopt;
         }},
        {"no trust",
         [](ExpandedRescue& f, bool on) {
             f.c.mac.setTrusted(!on);
             f.c.manager->accessibilityPermission().refresh();
         }},
    };
    // foxglove stands one sighting short of being latched, so a single allowed update is enough to
    // latch it and any difference comes from the condition alone.
    NativeExpandedRescueLatch arranged = latch();
    arranged.identifiers.erase(foxglove);
    arranged.unconfirmedIdentifiers = {foxglove};
    const auto items = published(c);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Access::storeExpandedRescue(*c.manager, arranged);
        k.set(*this, true);
        c.manager->updateExpandedRescue(true, false, items);
        EXPECT_TRUE(latch().unconfirmedIdentifiers.empty());
        EXPECT_FALSE(latch().identifiers.contains(foxglove));
        // The same scan without the condition latches it.
        k.set(*this, false);
        // Stored again because the blocked update has just cleared the unconfirmed set. Without it
        // this update would count as a first sighting and latch nothing.
        Access::storeExpandedRescue(*c.manager, arranged);
        c.manager->updateExpandedRescue(true, false, items);
        EXPECT_TRUE(latch().identifiers.contains(foxglove));
    }
    // A release that has not landed latches nothing either.
    Access::storeExpandedRescue(*c.manager, arranged);
    c.manager->updateExpandedRescue(false, false, items);
    EXPECT_TRUE(latch().unconfirmedIdentifiers.empty());
    EXPECT_FALSE(latch().identifiers.contains(foxglove));
}

TEST_F(ExpandedRescue, AnExpandListsHeldCatalogItemsSortedWithoutCaseAndWithTheFirstIconSeen) {
    start(true, 4);
    // Byte order puts Z first; the catalog is listed without regard to case.
    const std::string upper = std::string(ottertype) + "::identifier:Z";
    const std::string lower = std::string(ottertype) + "::identifier:a";
    const auto icon = ns::symbolImage("clock", "Clock");
    ASSERT_TRUE(icon);
    // Every entry belongs to the ottertype bundle, so a latch holding just the bare bundle holds
    // all three of them.
    auto entry = [&](const std::string& id) {
        MenuBarItemSnapshot s;
        s.id = id;
        s.name = id;
        s.bundleIdentifier = ottertype;
        s.frame = Rect(700, 0, 24, 24);
        return MenuBarItem{s, icon};
    };
    auto& catalog = native().itemCatalog;
    // Emptied first so that the exact count of three below depends only on the entries made here.
    catalog.clear();
    for (const auto& id : {upper, lower, std::string(ottertype)})
        catalog[id] = entry(id);
    // The published item has no icon; the catalog's has one.
    auto bare = entry(ottertype);
    bare.icon.reset();
    c.manager->detectedItems = std::vector<MenuBarItem>{bare};
    NativeExpandedRescueLatch arranged;
    arranged.identifiers = {ottertype};
    Access::storeExpandedRescue(*c.manager, arranged);

    c.manager->expand(false);
    const auto items = c.manager->detectedItems.get();
    // Four sources give three items: the published item and the catalog's entry with the same
    // identifier are merged into one.
    ASSERT_EQ(items.size(), 3u);
    // The present item first, as a placeholder the tray lists.
    EXPECT_EQ(items[0].id(), ottertype);
    // The published frame was at x 700. The zero frame marks a placeholder without a place on the
    // bar.
    EXPECT_EQ(items[0].snapshot.frame, Rect::zero());
    // The published item's missing icon is kept, though the catalog has one for the same
    // identifier; the present item wins as a whole.
    EXPECT_FALSE(items[0].icon);
    // Then the held catalog items the bar does not show, sorted without regard to case, with the
    // catalog's icon.
    EXPECT_EQ(items[1].id(), lower);
    EXPECT_EQ(items[2].id(), upper);
    EXPECT_TRUE(items[1].icon);
}

TEST_F(ExpandedRescue, AConfiguredHiddenApplicationTheLatchKeepsOutIsNotReturning) {
    c.configure({ottertype, "com.pebbleclip.clipboard", "com.example.notrunning"});
    c.launch();
    c.run(6);
    // The latch holds the application under an item identifier, not its bare bundle.
    NativeExpandedRescueLatch arranged = latch();
    // Holding one item by its identifier is enough for the whole application to count as kept out.
    arranged.identifiers.insert(std::string(ottertype) + "::identifier:com.ottertype.input.menu");
    Access::storeExpandedRescue(*c.manager, arranged);
    c.runTask(c.manager->refreshItemsNow());
    c.run(0.2);
    ASSERT_TRUE(c.mac.visibilityAllowList());
    // Of the three configured applications, one is held by the latch and one is not running, so
    // only the clipboard application is left to return.
    const auto returning = c.manager->hiddenItemsReturningOnExpand();
    EXPECT_FALSE(returning.contains(ottertype));
    EXPECT_TRUE(returning.contains("com.pebbleclip.clipboard"));
    EXPECT_FALSE(returning.contains("com.example.notrunning"));
}

TEST_F(ExpandedRescue, AFailingExpandedApplyReleasesSilently) {
    // Set before launch so that the very first apply is refused. The latch still records what is
    // crowded out, but with no restriction in force the items are not presented as latched, and
    // the user gets no error message.
    c.mac.visibilityFaults().rejection = "denied";
    start();
    EXPECT_EQ(latch().identifiers, crowdedOut);
    EXPECT_FALSE(c.mac.visibilityAllowList());
    EXPECT_FALSE(native().expandedRestrictionTask.isValid());
    EXPECT_FALSE(c.manager->presentsLatchedItems());
    EXPECT_EQ(c.manager->errorMessage.get(), std::nullopt);
}

TEST_F(ExpandedRescue, AFailingCollapseBringsTheTrayAndTheRestrictionBackAtOnce) {
    start();
    ASSERT_TRUE(c.manager->isTrayVisible.get());
    c.mac.visibilityFaults().rejection = "denied";
    auto handle = rt::spawn(c.mac.loop(), c.manager->performNativeCollapse(false));
    // Stops as soon as the collapse ends, with 5 s only as the limit. No further time runs before
    // the checks, so the tray and the restriction must be restored by the collapse itself, not by
    // a later scan.
    c.mac.loop().runUntil([&] { return handle.isDone(); }, rt::seconds(5));
    ASSERT_EQ(handle.result().value(), NativeCollapseOutcome::failed);
    EXPECT_FALSE(c.manager->isCollapsed.get());
    EXPECT_TRUE(c.manager->isTrayVisible.get());
    EXPECT_TRUE(native().expandedRestrictionTask.isValid());
    // The system refuses again, so the expanded apply ends released; the fault gone, a re-sync holds.
    c.mac.visibilityFaults() = {};
    c.manager->syncExpandedRestriction();
    c.run(0.2);
    EXPECT_TRUE(keptOut(ottertype));
}

TEST_F(ExpandedRescue, SuspendingKeepsAPendingReleaseLatched) {
    start();
    NativeExpandedRescueLatch arranged = latch();
    // ottertype leaves the latch and becomes the pending release, as during a trial return to the
    // bar. The release covers two identifiers, and both must go back, not only the one it is named
    // after.
    arranged.identifiers.erase(ottertype);
    arranged.unconfirmedIdentifiers = {"com.example.x"};
    arranged.pendingRelease = NativeExpandedRescueLatch::PendingRelease{
        ottertype, {ottertype, std::string(ottertype) + "::identifier:two"}, 40, now()};
    Access::storeExpandedRescue(*c.manager, arranged);
    // An empty plan is enough here: what matters is that the optional holds something to be
    // cleared.
    native().planAwaitingRecheck = NativeVisibilityPlan{};
    c.manager->suspendExpandedRescue();
    EXPECT_TRUE(latch().identifiers.contains(ottertype));
    EXPECT_TRUE(latch().identifiers.contains(std::string(ottertype) + "::identifier:two"));
    EXPECT_FALSE(latch().pendingRelease);
    EXPECT_TRUE(latch().unconfirmedIdentifiers.empty());
    // The measured frontier survives the suspension, unlike the unconfirmed items, the awaited
    // plan and the restriction task.
    EXPECT_TRUE(latch().frontier.has_value());
    EXPECT_FALSE(native().planAwaitingRecheck);
    EXPECT_FALSE(native().expandedRestrictionTask.isValid());
}

TEST_F(ExpandedRescue, ASuppressedBarHasNoExpandedPlan) {
    start();
    ASSERT_TRUE(c.manager->nativeVisibility().expandedNativePlan());
    struct Case {
        const char* what;
        void (*set)(ExpandedRescue&, bool on);
    };
    const std::vector<Case> cases = {
        {"clock lift", [](ExpandedRescue& f, bool on) { f.native().isLiftedForClock = on; }},
        {"unsafe allow list", [](ExpandedRescue& f, bool on) { f.native().isAllowListUnsafe = on; }},
        {"applying a configuration",
         [](ExpandedRescue& f, bool on) { f.c.manager->isApplyingConfiguration = on; }},
        {"no trust",
         [](ExpandedRescue& f, bool on) {
             f.c.mac.setTrusted(!on);
             f.c.manager->accessibilityPermission().refresh();
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        k.set(*this, true);
        EXPECT_TRUE(c.manager->nativeVisibility().isExpandedAllowlistSuppressed());
        EXPECT_FALSE(c.manager->nativeVisibility().expandedNativePlan());
        // Each condition is undone before the next, so every round tests one cause alone. The plan
        // is back at once, without running time or scanning again.
        k.set(*this, false);
        EXPECT_TRUE(c.manager->nativeVisibility().expandedNativePlan());
    }
}

TEST(ExpandedRescueWithoutNotch, ThereIsNoPlanAndNothingIsLatched) {
    Corvane c{plainDesk()};
    c.configure({});
    c.launch();
    c.run(4);
    ASSERT_EQ(c.manager->runtimeMode(), MenuBarRuntimeMode::nativeVisibility);
    EXPECT_FALSE(c.manager->nativeVisibility().expandedNativePlan());
    EXPECT_TRUE(c.manager->nativeVisibility().expandedRescue().identifiers.empty());
    // With nothing latched no allow list is set at all, rather than one that allows everything.
    EXPECT_FALSE(c.mac.visibilityAllowList());
}

TEST_F(ExpandedRescue, TheCatalogKeepsALatchedSystemItemItCannotScan) {
    start();
    // The two items share a bundle and differ only in their identifiers, so the catalog has to
    // decide by identifier: keeping by bundle would wrongly save the battery too.
    MenuBarItemSnapshot battery;
    battery.id = "com.apple.controlcenter::identifier:com.apple.menuextra.battery";
    battery.bundleIdentifier = "com.apple.controlcenter";
    MenuBarItemSnapshot wifiItem = battery;
    wifiItem.id = wifi;
    native().itemCatalog[battery.id] = MenuBarItem{battery, std::nullopt};
    native().itemCatalog[wifi] = MenuBarItem{wifiItem, std::nullopt};
    NativeExpandedRescueLatch arranged = latch();
    arranged.identifiers.insert(wifi);
    Access::storeExpandedRescue(*c.manager, arranged);
    // Pruned against an empty scan, so being latched is the only thing that can keep an entry
    // here.
    Access::pruneNativeItemCatalog(*c.manager, {});
    EXPECT_TRUE(native().itemCatalog.contains(wifi));
    EXPECT_FALSE(native().itemCatalog.contains(battery.id));
}

} // namespace
