/*
 * Drives a manager that tells newly installed menu bar applications from those already there,
 * against a stored defaults domain and hand-set clocks. The first pass records what it finds along
 * with a baseline date; later passes compare each scan with the known set, the install dates and
 * the user's configured rules, and return arrivals. The test then puts arrivals into the pending
 * list itself, where resolve or markPlaced takes them out again. State lives in the shared
 * defaults, so building a second manager over the same fixture stands for a relaunch. Two policy
 * checks at the end need no manager or stored state.
 */
#include "Sources/features/NewArrivals.hpp"
#include "Sources/hiding/UnscannedItems.hpp"

#include "Platform/runtime/Date.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Date = std::chrono::system_clock::time_point;

// Fields not set here keep their defaults, so a test scan speaks only for identity, name and
// movability. The id and the bundle identifier are separate because one application can own
// several items, and because the tests vary their letter case independently.
MenuBarItemSnapshot snapshot(std::string id, std::string bundle, std::string app, bool movable = true) {
    MenuBarItemSnapshot s;
    s.id = std::move(id);
    s.bundleIdentifier = std::move(bundle);
    s.applicationName = std::move(app);
    s.isMovable = movable;
    return s;
}

// The clocks and the install lookup are read through lambdas that capture the fixture, so changing
// a member mid-test is seen at once by a manager that already exists.
struct Fixture : ::testing::Test {
    rt::UserDefaults defaults{"com.brimloft.corvane"};
    Date now = Date(1'800'000'000s);
    std::chrono::nanoseconds uptime = 1000s;
    std::map<std::string, Date> installed;
    // Managers built here share one defaults object, which is how a test shows that something was
    // stored: write through one, then read through the next. Each must not outlive the fixture,
    // because its callbacks hold the fixture's address.
    NewArrivalsManager make() {
        return NewArrivalsManager(
            defaults, [this] { return now; },
            [this](const std::string& bundle) -> std::optional<Date> {
                // A bundle missing from the map has an unknown install date, which is a different
                // case from an old one: unknown dates are still reported as arrivals.
                auto it = installed.find(bundle);
                return it == installed.end() ? std::nullopt : std::optional(it->second);
            },
            [this] { return uptime; });
    }
    // Time passing: the date and the uptime move together.
    void pass(std::chrono::seconds span) {
        // Changing the date alone instead leaves the uptime behind, which is what a clock being
        // set looks like to the manager.
        now += span;
        uptime += span;
    }
};

TEST_F(Fixture, FirstPassOnlyRecordsWhatIsThere) {
    auto manager = make();
    // Identifiers are compared and stored in lower case: "com.B" ends up as "com.b" and the
    // configured "Com.Configured" as "com.configured". The configured one is learnt although the
    // scan does not contain it.
    const auto arrivals = manager.process({snapshot("com.a", "com.a", "A"), snapshot("com.b", "com.B", "B")},
                                          "com.brimloft.corvane", {"Com.Configured"});
    EXPECT_TRUE(arrivals.empty());
    EXPECT_EQ(manager.knownBundleIdentifiers(), (std::set<std::string>{"com.a", "com.b", "com.configured"}));
    EXPECT_EQ(defaults.date(NewArrivalsManager::baselineKey), now);
    EXPECT_EQ(defaults.stringArray(NewArrivalsManager::knownKey),
              (std::vector<std::string>{"com.a", "com.b", "com.configured"}));
}

TEST_F(Fixture, LaterPassesReportNewApplicationsOnce) {
    auto manager = make();
    (void)manager.process({}, "com.brimloft.corvane", {});
    // The install map stays empty in this test, so no application is ruled out by age and the
    // filters below are seen on their own.
    now += 60s;
    const std::vector<MenuBarItemSnapshot> scan = {
        snapshot("com.new::status-item:0", "com.New", "New"),
        snapshot("com.apple.x", "com.apple.x", "Apple"),                // system vendor
        snapshot("com.brimloft.corvane", "com.brimloft.corvane", "Me"), // ourselves
        snapshot("com.fixed", "com.fixed", "Fixed", false),             // nothing movable
        snapshot("com.new::status-item:1", "com.new", "Other name"),
        snapshot("com.configured", "com.configured", "Configured"),
    };
    // Six items shrink to one arrival. The vendor's item, our own, the immovable one and the
    // configured one drop out, the last despite its different case, and the two items of com.new
    // fold into a single arrival listing both ids.
    auto arrivals = manager.process(scan, "com.brimloft.corvane", {"COM.CONFIGURED"});
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].id, "com.new");
    EXPECT_EQ(arrivals[0].bundleIdentifier, "com.New"); // from the first item
    EXPECT_EQ(arrivals[0].name, "New");
    EXPECT_EQ(arrivals[0].itemIdentifiers,
              (std::vector<std::string>{"com.new::status-item:0", "com.new::status-item:1"}));
    EXPECT_EQ(arrivals[0].detectedAt, now);
    EXPECT_FALSE(arrivals[0].wasAutoHidden);
    // No configured rule is passed this time, yet com.configured is still not reported, because
    // the previous pass made it known.
    EXPECT_TRUE(manager.process(scan, "com.brimloft.corvane", {}).empty());
}

TEST_F(Fixture, InstallDateAndAutoHideDecideWhatIsReported) {
    auto manager = make();
    (void)manager.process({}, "com.brimloft.corvane", {});
    const Date baseline = now;
    // The comparison with the baseline is inclusive: one second before it is old and stays
    // unreported, while exactly at it counts as new. The third application, with no date, gets the
    // benefit of the doubt.
    installed["com.old"] = baseline - 1s;
    installed["com.exact"] = baseline;
    auto arrivals =
        manager.process({snapshot("com.old", "com.old", "Old"), snapshot("com.exact", "com.exact", "E"),
                         snapshot("com.nodate", "com.nodate", "N")},
                        "com.brimloft.corvane", {});
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_EQ(arrivals[0].id, "com.exact");
    EXPECT_EQ(arrivals[1].id, "com.nodate");

    // With auto-hiding off an application becomes known without being reported, and stays so.
    manager.autoHideNewArrivals = false;
    EXPECT_EQ(defaults.boolValue(NewArrivalsManager::autoHideKey), false);
    EXPECT_TRUE(
        manager.process({snapshot("com.quiet", "com.quiet", "Q")}, "com.brimloft.corvane", {}).empty());
    // Turning the option back on is not retroactive: com.quiet became known while it was off, so
    // the same scan still yields nothing.
    manager.autoHideNewArrivals = true;
    EXPECT_TRUE(
        manager.process({snapshot("com.quiet", "com.quiet", "Q")}, "com.brimloft.corvane", {}).empty());
}

// A scan that finds only known applications still learns a configured one it has not seen: once
// the user's rule for it goes, it does not come back as new. The known list is written only when
// it grows.
TEST_F(Fixture, AConfiguredApplicationIsLearntOnAScanThatFindsNothingNew) {
    auto manager = make();
    const std::vector<MenuBarItemSnapshot> scan = {snapshot("com.a", "com.a", "A")};
    (void)manager.process(scan, "com.brimloft.corvane", {});
    // The scan holds just com.a, which is already known, so the growth of the set comes from the
    // configured list alone.
    EXPECT_TRUE(manager.process(scan, "com.brimloft.corvane", {"COM.Later"}).empty());
    EXPECT_TRUE(manager.knownBundleIdentifiers().contains("com.later"));
    EXPECT_EQ(defaults.stringArray(NewArrivalsManager::knownKey),
              (std::vector<std::string>{"com.a", "com.later"}));

    // The manager keeps its known set in memory, so deleting the stored copy makes a later write
    // visible: had the next pass saved anything, the key would be back.
    defaults.remove(NewArrivalsManager::knownKey);
    EXPECT_TRUE(manager.process(scan, "com.brimloft.corvane", {"com.later"}).empty());
    EXPECT_FALSE(defaults.contains(NewArrivalsManager::knownKey)) << "nothing new, nothing written";
    EXPECT_TRUE(
        manager.process({snapshot("com.later", "com.later", "L"), scan[0]}, "com.brimloft.corvane", {})
            .empty());
}

TEST_F(Fixture, PendingSurvivesAndBrokenDataReadsAsEmpty) {
    {
        auto manager = make();
        // The id is the lower-case form, while the bundle identifier and item ids keep the case
        // the application uses. The next block checks that both survive storage.
        manager.pending = std::vector<NewArrival>{{"com.a", "com.A", "A", {"com.A"}, now, true}};
        manager.savePending();
        // Unlike the known set, ids are matched here with their case. A failed match also leaves
        // the stored list alone, as the next manager still finds its one entry.
        ASSERT_TRUE(manager.resolve("COM.A", NewArrivalDecision::keepHidden) ==
                    std::nullopt); // exact id only
    }
    {
        auto manager = make();
        ASSERT_EQ(manager.pending->size(), 1u);
        EXPECT_EQ(manager.pending->front().bundleIdentifier, "com.A");
        EXPECT_TRUE(manager.pending->front().wasAutoHidden);
        EXPECT_EQ(manager.pending->front().detectedAt, now);
        // Resolving hands back the arrival, takes it off the pending list and records the choice
        // as JSON under the decisions key, keyed by the arrival's id.
        auto resolved = manager.resolve("com.a", NewArrivalDecision::keepVisible);
        ASSERT_TRUE(resolved.has_value());
        EXPECT_TRUE(manager.pending->empty());
        auto decisions = defaults.data(NewArrivalsManager::decisionsKey);
        ASSERT_TRUE(decisions.has_value());
        EXPECT_EQ(std::string(decisions->begin(), decisions->end()), R"({"com.a":"keepVisible"})");
    }
    // The record lacks detectedAt and wasAutoHidden, so it cannot be decoded and the pending list
    // starts out empty.
    const std::string missingField = R"([{"id":"x","bundleIdentifier":"x","name":"x","itemIdentifiers":[]}])";
    defaults.set(NewArrivalsManager::pendingKey,
                 rt::PlistValue::Data(missingField.begin(), missingField.end()));
    EXPECT_TRUE(make().pending->empty());
    // The original bytes go under the pending key with a suffix added, so data this build cannot
    // read is not lost when the next save replaces it.
    const std::string setAside =
        std::string(NewArrivalsManager::pendingKey) + NewArrivalsManager::unreadableSuffix;
    auto kept = defaults.data(setAside);
    ASSERT_TRUE(kept.has_value())
        << "unreadable arrivals are kept beside the key before a save overwrites them";
    EXPECT_EQ(std::string(kept->begin(), kept->end()), missingField);

    // A value of the wrong type, here a string where data is expected, is set aside as it is.
    // Constructing the manager is enough to trigger this; no pass is needed.
    defaults.set(NewArrivalsManager::decisionsKey, rt::PlistValue("not data"));
    (void)make();
    EXPECT_EQ(
        defaults.string(std::string(NewArrivalsManager::decisionsKey) + NewArrivalsManager::unreadableSuffix),
        "not data");
}

// A stored string in place of the array counts as no known set at all, so the next pass is a first
// pass again. If the old baseline were kept with an empty set, com.a and com.b, which have no
// install date, would both be reported as new.
TEST_F(Fixture, AKnownSetOfTheWrongTypeTakesAFreshBaseline) {
    (void)make().process({}, "com.brimloft.corvane", {});
    defaults.set(NewArrivalsManager::knownKey, rt::PlistValue("com.a"));
    auto manager = make();
    now += 60s;
    EXPECT_TRUE(manager
                    .process({snapshot("com.a", "com.a", "A"), snapshot("com.b", "com.b", "B")},
                             "com.brimloft.corvane", {})
                    .empty());
    EXPECT_EQ(defaults.date(NewArrivalsManager::baselineKey), now);
    EXPECT_EQ(manager.knownBundleIdentifiers(), (std::set<std::string>{"com.a", "com.b"}));
}

// A first run with the clock a year ahead, then corrected: the baseline it left is later than
// now, and would make every application installed meanwhile look older than it.
TEST_F(Fixture, ABaselineLaterThanNowIsNoBaseline) {
    const Date corrected = now;
    now += 24h * 365;
    (void)make().process({snapshot("com.a", "com.a", "A")}, "com.brimloft.corvane", {});
    // The manager is built after the correction, so it meets the stored baseline a year in its
    // future and has no running uptime to compare it with.
    now = corrected;
    auto manager = make();
    EXPECT_TRUE(manager.process({snapshot("com.a", "com.a", "A")}, "com.brimloft.corvane", {}).empty());
    EXPECT_EQ(defaults.date(NewArrivalsManager::baselineKey), now) << "a fresh baseline";
    now += 60s;
    // The fresh baseline was taken 60 seconds earlier, so this install falls 59 seconds after it
    // and is reported. Against the baseline a year ahead it would have looked old.
    installed["com.new"] = now - 1s;
    const auto arrivals = manager.process(
        {snapshot("com.a", "com.a", "A"), snapshot("com.new", "com.new", "N")}, "com.brimloft.corvane", {});
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].id, "com.new");
}

// The same, with the date corrected while Corvane runs: the first application installed after the
// correction arrives, judged against the baseline moved back as far as the clock went; one
// installed before watching began still does not.
TEST_F(Fixture, ABaselineTakenAheadMovesBackWithTheClockWhileRunning) {
    const Date watchingSince = now;
    now += 24h * 365;
    auto manager = make();
    (void)manager.process({snapshot("com.a", "com.a", "A")}, "com.brimloft.corvane", {});
    pass(600s);
    // The uptime is left alone on purpose: the date jumps back a year while the uptime keeps its
    // count, and that disagreement is what reveals the clock change.
    now -= 24h * 365; // the user corrects the date
    pass(60s);
    installed["com.first"] = now - 10s;
    installed["com.old"] = watchingSince - 1s;
    const std::vector<MenuBarItemSnapshot> scan = {snapshot("com.a", "com.a", "A"),
                                                   snapshot("com.first", "com.first", "First"),
                                                   snapshot("com.old", "com.old", "Old")};
    auto arrivals = manager.process(scan, "com.brimloft.corvane", {});
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].id, "com.first");
    // With T for the true start, the baseline was first taken as T plus a year. Since then the
    // uptime has grown by 600 + 60 = 660 seconds and the date now reads T + 660, so the moved
    // baseline is T. com.first at T + 650 is newer and com.old at T - 1 is older.
    EXPECT_EQ(manager.baselineDate(), watchingSince);
    EXPECT_EQ(defaults.date(NewArrivalsManager::baselineKey), watchingSince);

    // A further pass with date and uptime in step again checks that the corrected baseline goes on
    // working and that com.first is not reported twice.
    pass(10s);
    installed["com.newbie"] = now - 1s;
    std::vector<MenuBarItemSnapshot> later = scan;
    later.push_back(snapshot("com.newbie", "com.newbie", "Newbie"));
    arrivals = manager.process(later, "com.brimloft.corvane", {});
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].id, "com.newbie");
}

TEST_F(Fixture, PendingDatesBeyondTheClockAreClamped) {
    // A record from another Mac or a damaged file: seconds far outside what a date holds.
    const std::string far = R"([{"id":"a","bundleIdentifier":"a","name":"A","itemIdentifiers":[],)"
                            R"("detectedAt":1e300,"wasAutoHidden":false},)"
                            R"({"id":"b","bundleIdentifier":"b","name":"B","itemIdentifiers":[],)"
                            R"("detectedAt":-1e300,"wasAutoHidden":false}])";
    defaults.set(NewArrivalsManager::pendingKey, rt::PlistValue::Data(far.begin(), far.end()));
    auto manager = make();
    ASSERT_EQ(manager.pending->size(), 2u);
    EXPECT_GT(manager.pending->at(0).detectedAt, now);
    // Both records load instead of the list being set aside as unreadable. Comparing with the
    // shared conversion function pins the clamping without spelling out the limits, and the checks
    // beside it make sure that each extreme stays on its own side of the clock.
    EXPECT_EQ(manager.pending->at(0).detectedAt, rt::dateFromSecondsSinceReferenceDate(1e300));
    EXPECT_LT(manager.pending->at(1).detectedAt, Date{});
    EXPECT_EQ(manager.pending->at(1).detectedAt, rt::dateFromSecondsSinceReferenceDate(-1e300));
}

TEST(NewArrivalPolicyTest, UnscannedItems) {
    const std::vector<MenuBarItemSnapshot> scanned = {snapshot("com.seen", "com.Seen", "Seen")};
    // Each entry gives a bundle identifier, a process identifier, a name and the number of status
    // items the application shows.
    const std::vector<ExtrasMenuBarPresence> extras = {
        {"com.three", 10, "Three", 3, {}},   {"com.one", 11, "One", 1, {}},
        {"com.seen", 12, "Seen", 2, {}},     {"com.zero", 13, "Zero", 0, {}},
        {"com.ONE", 14, "One again", 1, {}},
    };
    const auto items = NewArrivalPolicy::unscannedItems(scanned, extras);
    // Three items come from com.three and one from com.one. com.seen was already scanned, com.zero
    // has no items, and com.ONE repeats com.one in another case. An application with several items
    // gets indexed ids, while a single item uses the plain bundle identifier.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].id, "com.three::status-item:0");
    EXPECT_EQ(items[2].id, "com.three::status-item:2");
    EXPECT_EQ(items[2].statusItemIndex, 2);
    EXPECT_EQ(items[3].id, "com.one");
    for (const auto& item : items) {
        EXPECT_EQ(item.zone, MenuBarZone::hidden);
        EXPECT_TRUE(item.isMovable);
        EXPECT_EQ(item.frame, Rect::zero());
    }
    EXPECT_EQ(items[3].name, "One");
    // Process 11 rather than 14 shows that the first of two entries for the same application wins.
    EXPECT_EQ(items[3].processIdentifier, 11);
}

TEST_F(Fixture, MarkPlacedMakesApplicationsKnownAndDropsTheirPendingArrivals) {
    auto manager = make();
    (void)manager.process({}, "com.brimloft.corvane", {});
    now += 60s;
    manager.pending =
        manager.process({snapshot("com.new", "com.New", "New"), snapshot("com.other", "com.other", "O")},
                        "com.brimloft.corvane", {});
    manager.savePending();
    ASSERT_EQ(manager.pending.get().size(), 2u);
    // "COM.NEW" removes the pending com.new whatever its case, while com.elsewhere, which was
    // never pending, simply becomes known.
    manager.markPlaced({"COM.NEW", "com.elsewhere"});
    EXPECT_EQ(manager.pending.get().size(), 1u);
    EXPECT_EQ(manager.pending.get()[0].id, "com.other");
    EXPECT_TRUE(manager.knownBundleIdentifiers().contains("com.elsewhere"));
    EXPECT_EQ(make().pending.get().size(), 1u) << "the shorter list is stored";

    int published = 0;
    auto sub = manager.pending.onChange([&](const auto&) { ++published; });
    // As com.elsewhere is already known and not pending, this call has nothing to change. Deleting
    // the stored key first would expose a needless write, and the counter a needless notification.
    defaults.remove(NewArrivalsManager::knownKey);
    manager.markPlaced({"com.Elsewhere"});
    EXPECT_EQ(published, 0);
    EXPECT_FALSE(defaults.contains(NewArrivalsManager::knownKey)) << "nothing new: nothing written";
}

TEST(NewArrivalPolicyTest, OnlyStandardizedPathsInTheApplicationsFoldersCount) {
    // Dot segments are resolved before the comparison, so "/Applications/../x" is judged as "/x".
    // The folder must match as a whole path component, which excludes "/ApplicationsX", and must
    // sit at the root of the system, which excludes a home folder or another volume.
    const std::pair<const char*, bool> cases[] = {
        {"/Applications/Foo.app", true},
        {"/System/Applications/Notes.app", true},
        {"/Applications/./Foo.app", true},
        {"/Applications/../x", false},
        {"/Applications/../Users/me/Foo.app", false},
        {"/Users/me/Applications/Qux.app", false},
        {"/ApplicationsX/Foo.app", false},
        {"/Volumes/Ext/Applications/Foo.app", false},
    };
    for (const auto& [path, inside] : cases)
        EXPECT_EQ(NewArrivalPolicy::isInApplicationsFolder(path), inside) << path;
}

} // namespace
