// The sync service's passes against a store and a local state of the test's own, on virtual time.
#include "Sources/sync/CloudSync.hpp"

#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/Mac.hpp"
#include "Platform/sim/SimCloud.hpp"
#include "Tests/sync/SyncTestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

namespace {

using Kind = CloudSyncStatus::Kind;

struct FakeStore : KeyValueCloudStoreProtocol {
    std::map<std::string, std::string> values;
    std::optional<std::string> identity = std::string(64, 'a');
    int writes = 0, synchronizations = 0;
    std::optional<std::string> data(const std::string& key) const override {
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional(it->second);
    }
    void setData(const std::string& bytes, const std::string& key) override {
        values[key] = bytes;
        ++writes;
    }
    void synchronize() override { ++synchronizations; }
    std::optional<std::string> accountIdentity() const override { return identity; }
    std::optional<SyncedLayout> layout() const {
        auto bytes = data(SyncedLayout::storeKey);
        if (!bytes) return std::nullopt;
        return synctest::decodeOk(*bytes);
    }
};

// The local state as the manager keeps it: every change goes through `edit()`, which moves the
// generation on as the manager's notices do.
struct FakeLocal : CloudSyncLocalState {
    CloudSyncLocalSnapshot snapshot;
    std::uint64_t generation = 0;
    // Snapshots taken, and passes made (each pass reads the generation once; a pass with nothing
    // new takes no snapshot).
    int snapshots = 0, passes = 0;
    std::vector<std::set<std::string>> placed;
    CloudSyncLocalSnapshot& edit() {
        ++generation;
        return snapshot;
    }
    CloudSyncLocalSnapshot cloudSyncSnapshot() override {
        ++snapshots;
        return snapshot;
    }
    std::uint64_t changeGeneration() override {
        ++passes;
        return generation;
    }
    void applyCloudSyncLayout(const SyncedLayout& layout,
                              const std::set<std::string>& placedByOtherMacs) override {
        edit().hiddenItemIdentifiers = layout.hiddenItemIdentifiers();
        placed.push_back(placedByOtherMacs);
    }
};

struct Service : ::testing::Test {
    std::shared_ptr<rt::VirtualClock> clock = std::make_shared<rt::VirtualClock>();
    rt::MainLoop loop{clock};
    rt::UserDefaults defaults{"com.brimloft.corvane"};
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::shared_ptr<FakeLocal> local = std::make_shared<FakeLocal>();
    std::unique_ptr<CloudSyncService> service;

    void make() {
        service = std::make_unique<CloudSyncService>(
            store, defaults, [this] { return clock->now(); }, rt::seconds(20));
    }
    void start() {
        if (!service) make();
        service->start(local);
    }
    void run(double seconds) { loop.runFor(rt::seconds(seconds)); }
    // A layout from another Mac with the given items hidden.
    static std::string remote(const std::vector<std::string>& hidden,
                              const char* date = "2026-01-01T00:00:00Z", std::int64_t version = 1) {
        SyncedLayout layout;
        layout.version = version;
        for (const auto& id : hidden)
            layout.items[id] = {SyncedPlacement::hidden, SyncLedger::bundleIdentifier(id), std::nullopt,
                                synctest::stamp(date, "MAC-B")};
        return layout.encoded();
    }
};

TEST_F(Service, AFirstSyncWithNothingAnywhereWaitsTwentySecondsThenUploads) {
    local->edit().hiddenItemIdentifiers = {"com.example.x"};
    start();
    EXPECT_EQ(service->status.get().kind, Kind::waitingForICloud);
    run(19.999);
    service->syncNow(); // a pass inside the grace waits too, and schedules no second grace pass
    EXPECT_EQ(service->status.get().kind, Kind::waitingForICloud);
    EXPECT_EQ(store->writes, 0);
    run(0.001); // exactly 20 s counts
    EXPECT_EQ(service->status.get().kind, Kind::upToDate);
    ASSERT_TRUE(store->layout());
    EXPECT_EQ(store->layout()->hiddenItemIdentifiers(), local->snapshot.hiddenItemIdentifiers);
    EXPECT_TRUE(service->lastSentAt.get());
    EXPECT_FALSE(service->lastReceivedAt.get());
    EXPECT_TRUE(defaults.data(CloudSyncService::ledgerKey));
    const int writes = store->writes;
    run(60);
    service->syncNow();
    EXPECT_EQ(store->writes, writes) << "nothing new anywhere: nothing uploaded";
    EXPECT_EQ(service->status.get().kind, Kind::upToDate);
}

TEST_F(Service, AnAccountChangeInsideTheGraceStillEndsInAGracePass) {
    local->edit().hiddenItemIdentifiers = {"com.example.x"};
    start(); // account a, nothing anywhere: a grace pass at 20 s
    EXPECT_EQ(service->status.get().kind, Kind::waitingForICloud);
    run(10);
    store->identity = std::string(64, 'b');
    store->onAccountChange(); // a new grace from here, while the first grace pass is still due
    loop.runUntilIdle();
    EXPECT_EQ(service->status.get().kind, Kind::waitingForICloud);
    run(10); // the first grace pass, inside account b's grace: it waits, and schedules the next
    EXPECT_EQ(service->status.get().kind, Kind::waitingForICloud);
    EXPECT_EQ(store->writes, 0);
    run(20);
    EXPECT_EQ(service->status.get().kind, Kind::upToDate) << "no notice and no local change needed";
    ASSERT_TRUE(store->layout());
    EXPECT_EQ(store->layout()->hiddenItemIdentifiers(), local->snapshot.hiddenItemIdentifiers);
}

// The grace is measured on uptime: the date set back a day does not stretch it, nor does the date
// set ahead end it early.
TEST_F(Service, TheFirstSyncGraceIgnoresTheDate) {
    local->edit().hiddenItemIdentifiers = {"com.example.x"};
    start();
    clock->setNow(clock->now() + std::chrono::hours(24));
    service->syncNow();
    EXPECT_EQ(service->status.get().kind, Kind::waitingForICloud) << "a day ahead ends no grace";
    clock->setNow(clock->now() - std::chrono::hours(48));
    run(20);
    EXPECT_EQ(service->status.get().kind, Kind::upToDate) << "a day back stretches none";
    EXPECT_EQ(store->writes, 1);
}

TEST_F(Service, AMacWithoutALedgerJoinsTheLayoutInICloud) {
    store->values[SyncedLayout::storeKey] = remote({"com.example.x"}, "2020-01-01T00:00:00Z");
    local->edit().hiddenItemIdentifiers = {"com.example.y"};
    start();
    EXPECT_EQ(service->status.get().kind, Kind::upToDate);
    EXPECT_EQ(local->snapshot.hiddenItemIdentifiers,
              (std::set<std::string>{"com.example.x", "com.example.y"}));
    ASSERT_EQ(local->placed.size(), 1u);
    EXPECT_EQ(local->placed[0], (std::set<std::string>{"com.example.x"}));
    EXPECT_TRUE(service->didAdoptRemoteLayout.get());
    EXPECT_TRUE(service->lastReceivedAt.get());
    EXPECT_EQ(store->layout()->hiddenItemIdentifiers(), local->snapshot.hiddenItemIdentifiers)
        << "the union goes up";
    // Where both hold a key, iCloud wins: this Mac's first report is stamped at the epoch.
    EXPECT_EQ(store->layout()->items.at("com.example.y").stamp.modifiedAt, rt::WallTime{});
}

TEST_F(Service, FailuresKeepWhatIsStored) {
    local->edit().hiddenItemIdentifiers = {"com.example.x"};
    store->values[SyncedLayout::storeKey] = remote({"com.example.x"});
    start();
    const auto ledger = defaults.data(CloudSyncService::ledgerKey);
    const auto account = defaults.string(CloudSyncService::accountKey);
    ASSERT_TRUE(ledger && account);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        CloudSyncStatus status;
    } cases[] = {
        {"signed out", [&] { store->identity.reset(); }, {Kind::signedOut, {}}},
        {"newer version",
         [&] {
             store->values[SyncedLayout::storeKey] = remote({"com.example.z"}, "2027-01-01T00:00:00Z", 2);
         },
         CloudSyncStatus::failed(CloudSyncError::newerVersion().description)},
    };
    for (const auto& c : cases) {
        const auto saved = *store;
        c.arrange();
        local->edit().hiddenItemIdentifiers.insert("com.example.new");
        const int writes = store->writes;
        service->syncNow();
        EXPECT_EQ(service->status.get(), c.status) << c.name;
        EXPECT_EQ(defaults.data(CloudSyncService::ledgerKey), ledger) << c.name;
        EXPECT_EQ(defaults.string(CloudSyncService::accountKey), account) << c.name;
        EXPECT_EQ(store->writes, writes) << c.name;
        local->edit().hiddenItemIdentifiers.erase("com.example.new");
        *store = saved;
    }
}

// A copy in iCloud that does not read: a Mac that has synced before puts its ledger in its place
// and keeps the damaged bytes aside; a Mac without a ledger, or a copy that names a newer version
// (even one whose shape this build cannot read), changes nothing.
TEST_F(Service, AnUnreadableCopyIsReplacedOnlyByAMacWithALedger) {
    struct Case {
        const char* name;
        bool synced; // the Mac has a ledger
        std::string copy;
        CloudSyncStatus status;
    };
    const std::string newer = CloudSyncError::newerVersion().description;
    const Case cases[] = {
        {"not json, with a ledger", true, "not json", {Kind::upToDate, {}}},
        {"truncated, with a ledger", true, remote({"com.example.x"}).substr(0, 20), {Kind::upToDate, {}}},
        {"not json, without a ledger", false, "not json",
         CloudSyncStatus::failed(CloudSyncService::unreadableText)},
        {"a newer shape, with a ledger", true, R"({"version":3,"items":[]})", CloudSyncStatus::failed(newer)},
        {"a newer shape, without a ledger", false, R"({"version":2,"layout":{}})",
         CloudSyncStatus::failed(newer)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rt::UserDefaults caseDefaults{"com.brimloft.corvane"};
        store = std::make_shared<FakeStore>();
        local = std::make_shared<FakeLocal>();
        local->edit().hiddenItemIdentifiers = {"com.example.x"};
        CloudSyncService caseService(
            store, caseDefaults, [this] { return clock->now(); }, rt::seconds(20));
        if (c.synced) store->values[SyncedLayout::storeKey] = remote({"com.example.x"});
        caseService.start(local);
        ASSERT_EQ(caseDefaults.data(CloudSyncService::ledgerKey).has_value(), c.synced);
        const auto ledger = caseDefaults.data(CloudSyncService::ledgerKey);

        store->values[SyncedLayout::storeKey] = c.copy;
        local->edit().hiddenItemIdentifiers.insert("com.example.new");
        const int writes = store->writes;
        caseService.syncNow();
        EXPECT_EQ(caseService.status.get(), c.status);
        if (c.status.kind == Kind::upToDate) {
            ASSERT_TRUE(store->layout());
            EXPECT_EQ(store->layout()->hiddenItemIdentifiers(), local->snapshot.hiddenItemIdentifiers);
            const auto aside = caseDefaults.data(CloudSyncService::unreadableLayoutKey);
            ASSERT_TRUE(aside);
            EXPECT_EQ(std::string(aside->begin(), aside->end()), c.copy);
            // The next pass reads the replacement like any copy: nothing more to send.
            caseService.syncNow();
            EXPECT_EQ(caseService.status.get().kind, Kind::upToDate);
            EXPECT_EQ(store->writes, writes + 1);
        } else {
            EXPECT_EQ(store->writes, writes);
            EXPECT_EQ(store->values[SyncedLayout::storeKey], c.copy);
            EXPECT_EQ(caseDefaults.data(CloudSyncService::ledgerKey), ledger);
            EXPECT_FALSE(caseDefaults.contains(CloudSyncService::unreadableLayoutKey));
        }
    }
}

TEST_F(Service, OverTheBudgetTheMergedLayoutIsKeptAndNothingUploaded) {
    start();
    run(20);
    ASSERT_EQ(service->status.get().kind, Kind::upToDate);
    // About 700 KB: over the halved budget of a store that reported a quota violation.
    for (int i = 0; i < 3500; ++i)
        local->edit().hiddenItemIdentifiers.insert("com.example.app" + std::to_string(i) +
                                                   "::identifier:item");
    store->onExternalChange(CloudStoreChangeReason::quotaViolation, {});
    const int writes = store->writes;
    loop.runUntilIdle();
    EXPECT_TRUE(service->isOverQuota());
    EXPECT_EQ(service->status.get(), CloudSyncStatus::failed(CloudSyncService::tooLargeText));
    EXPECT_EQ(store->writes, writes);
    auto ledgerBytes = defaults.data(CloudSyncService::ledgerKey);
    ASSERT_TRUE(ledgerBytes);
    auto ledger = synctest::decodeOk(std::string(ledgerBytes->begin(), ledgerBytes->end()));
    EXPECT_EQ(ledger.hiddenItemIdentifiers().size(), 3500u) << "this Mac keeps it";
    // Another account: a new ledger, a new grace, and the full budget again.
    store->identity = std::string(64, 'b');
    store->values.clear();
    service->syncNow();
    EXPECT_FALSE(service->isOverQuota());
    EXPECT_FALSE(defaults.data(CloudSyncService::ledgerKey));
    EXPECT_EQ(service->status.get().kind, Kind::waitingForICloud);
    run(20);
    EXPECT_EQ(service->status.get().kind, Kind::upToDate);
    EXPECT_EQ(store->layout()->hiddenItemIdentifiers().size(), 3500u);
}

TEST_F(Service, LocalChangesAreDebouncedAndNoticesStartPassesOfTheirOwn) {
    start();
    run(20);
    const int before = local->passes;
    for (int i = 0; i < 3; ++i) {
        service->localStateDidChange();
        run(0.5);
    }
    run(0.999);
    EXPECT_EQ(local->passes, before);
    run(0.001);
    EXPECT_EQ(local->passes, before + 1) << "one pass, 1.5 s after the third change";

    struct Case {
        std::optional<CloudStoreChangeReason> reason;
        std::vector<std::string> keys;
        bool passes;
    } cases[] = {
        {CloudStoreChangeReason::serverChange, {"other.key"}, false},
        {CloudStoreChangeReason::serverChange, {}, true},
        {CloudStoreChangeReason::serverChange, {"other.key", SyncedLayout::storeKey}, true},
        {CloudStoreChangeReason::initialSyncChange, {"other.key"}, false},
        {std::nullopt, {}, true},
        {CloudStoreChangeReason::accountChange, {"other.key"}, true},
    };
    for (const auto& c : cases) {
        const int count = local->passes;
        store->onExternalChange(c.reason, c.keys);
        EXPECT_EQ(local->passes, count) << "never inside the notice";
        loop.runUntilIdle();
        EXPECT_EQ(local->passes - count, c.passes ? 1 : 0);
    }
    const int count = local->passes;
    store->onAccountChange();
    loop.runUntilIdle();
    EXPECT_EQ(local->passes, count + 1);
}

TEST_F(Service, TheSwitchAndAMissingStore) {
    start();
    service->setEnabled(false);
    EXPECT_EQ(service->status.get().kind, Kind::off);
    EXPECT_EQ(defaults.boolValue(CloudSyncService::enabledKey), false);
    service->localStateDidChange();
    run(5);
    EXPECT_EQ(service->status.get().kind, Kind::off);
    run(20);
    service->setEnabled(true);
    EXPECT_EQ(service->status.get().kind, Kind::upToDate) << "switched on: a pass at once";

    CloudSyncService none(
        nullptr, defaults, [this] { return clock->now(); }, rt::seconds(20));
    none.start(local);
    EXPECT_EQ(none.status.get().kind, Kind::unavailable);
    EXPECT_EQ(none.deviceID(), service->deviceID()) << "the device identifier is made once";
}

// Passes that find nothing new settle without work; whatever changes afterwards (iCloud's copy,
// the ledger written by someone else, the local state) is still seen by the next pass.
TEST_F(Service, APassAfterASettledOneSeesEveryChange) {
    local->edit().hiddenItemIdentifiers = {"com.example.x"};
    store->values[SyncedLayout::storeKey] = remote({"com.example.x"});
    start();
    const int writes = store->writes;
    service->syncNow();
    service->syncNow();
    ASSERT_EQ(service->status.get().kind, Kind::upToDate);
    EXPECT_EQ(store->writes, writes);

    // Another Mac hides an item.
    store->values[SyncedLayout::storeKey] =
        remote({"com.example.x", "com.example.y"}, "2027-01-01T00:00:00Z");
    service->syncNow();
    EXPECT_TRUE(local->snapshot.hiddenItemIdentifiers.contains("com.example.y"));
    service->syncNow();

    // This Mac hides one.
    local->edit().hiddenItemIdentifiers.insert("com.example.z");
    service->syncNow();
    ASSERT_TRUE(store->layout());
    EXPECT_TRUE(store->layout()->hiddenItemIdentifiers().contains("com.example.z"));
    service->syncNow();

    // The ledger rewritten behind the service's back (an older build, a restored backup): a rule
    // it lacks is stamped afresh and goes up again.
    SyncedLayout ledger = synctest::decodeOk(*store->data(SyncedLayout::storeKey));
    ledger.items.erase("com.example.z");
    const std::string bytes = ledger.encoded();
    defaults.set(CloudSyncService::ledgerKey,
                 rt::PlistValue(rt::PlistValue::Data(bytes.begin(), bytes.end())));
    clock->advance(rt::seconds(10));
    const auto before = store->layout()->items.at("com.example.z").stamp;
    service->syncNow();
    EXPECT_GT(store->layout()->items.at("com.example.z").stamp.modifiedAt, before.modifiedAt);
    EXPECT_EQ(service->status.get().kind, Kind::upToDate);
}

// Once a pass settled, the next one with the same bytes in iCloud and in the ledger takes no
// snapshot while the local state's generation stands still. Builds with actor checks take one
// anyway, to compare.
TEST_F(Service, APassWithNothingNewTakesASnapshotOnlyOnceTheLocalStateMoved) {
#if defined(CORVANE_ACTOR_CHECKS)
    const int checked = 1;
#else
    const int checked = 0;
#endif
    local->edit().hiddenItemIdentifiers = {"com.example.x"};
    store->values[SyncedLayout::storeKey] = remote({"com.example.x"});
    start();
    service->syncNow();
    ASSERT_EQ(service->status.get().kind, Kind::upToDate);

    struct Case {
        const char* what;
        std::function<void()> change;
        bool skips;
    };
    const std::string ledger = [&] {
        const auto data = defaults.data(CloudSyncService::ledgerKey);
        return std::string(data->begin(), data->end());
    }();
    const Case cases[] = {
        {"nothing", [] {}, true},
        {"a change and its undoing",
         [&] {
             local->edit().hiddenItemIdentifiers.insert("com.example.y");
             local->edit().hiddenItemIdentifiers.erase("com.example.y");
         },
         false},
        {"nothing again", [] {}, true},
        {"another Mac's change",
         [&] {
             store->values[SyncedLayout::storeKey] =
                 remote({"com.example.x", "com.example.w"}, "2027-01-01T00:00:00Z");
         },
         false},
        {"nothing after taking it", [] {}, false},
        {"nothing once settled", [] {}, true},
        {"the ledger rewritten",
         [&] {
             defaults.set(CloudSyncService::ledgerKey,
                          rt::PlistValue(rt::PlistValue::Data(ledger.begin(), ledger.end() - 1)));
         },
         false},
        {"a hidden item", [&] { local->edit().hiddenItemIdentifiers.insert("com.example.z"); }, false},
        {"nothing after the upload", [] {}, false},
        {"nothing at last", [] {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const int snapshots = local->snapshots;
        clock->advance(rt::seconds(1));
        service->syncNow();
        EXPECT_EQ(service->status.get().kind, Kind::upToDate);
        EXPECT_EQ(local->snapshots - snapshots, c.skips ? checked : 1);
    }
    EXPECT_TRUE(store->layout()->hiddenItemIdentifiers().contains("com.example.z"));
}

#if defined(CORVANE_ACTOR_CHECKS)
// A change that does not move the generation would wait unseen for the next one that does: these
// builds stop at it.
TEST_F(Service, AChangeWithoutANoticeStopsBuildsWithChecks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    local->edit().hiddenItemIdentifiers = {"com.example.x"};
    store->values[SyncedLayout::storeKey] = remote({"com.example.x"});
    start();
    service->syncNow();
    local->snapshot.hiddenItemIdentifiers.insert("com.example.y");
    EXPECT_DEATH(service->syncNow(), "the local state changed without a change notice");
}
#endif

// A rule whose copies differ only in the application's name is no news: this Mac may know a name
// that iCloud's copy lacks (the other Mac does not run the application, or the budget had to strip
// the names to fit). Passes then neither apply anything nor move "last received".
TEST_F(Service, ANameOnlyThisMacKnowsIsNotNewsOnEveryPass) {
    const auto settlesQuietly = [&](const char* what) {
        service->syncNow();
        const auto applied = local->placed.size();
        const auto received = service->lastReceivedAt.get();
        const int writes = store->writes;
        for (int pass = 0; pass < 3; ++pass) {
            clock->advance(rt::seconds(5));
            service->syncNow();
            EXPECT_EQ(service->status.get().kind, Kind::upToDate) << what;
        }
        EXPECT_EQ(local->placed.size(), applied) << what;
        EXPECT_EQ(service->lastReceivedAt.get(), received) << what;
        EXPECT_EQ(store->writes, writes) << what;
    };

    // Another Mac hid an item of an application it does not run: iCloud has no name for it.
    store->values[SyncedLayout::storeKey] = remote({"com.example.x"});
    start();
    ASSERT_EQ(local->placed.size(), 1u);
    // This Mac runs the application.
    local->edit().ownerNames["com.example.x"] = "Example";
    clock->advance(rt::seconds(5));
    settlesQuietly("a name iCloud lacks");

    // 2,300 named hidden rules fit the halved budget of a store over its quota only without names.
    for (int i = 0; i < 2300; ++i) {
        const std::string id = "com.example.app" + std::to_string(i) + "::identifier:item";
        local->edit().hiddenItemIdentifiers.insert(id);
        local->edit().ownerNames[id] = std::string(30, 'n');
    }
    store->onExternalChange(CloudStoreChangeReason::quotaViolation, {});
    loop.runUntilIdle();
    ASSERT_EQ(service->status.get().kind, Kind::upToDate);
    ASSERT_FALSE(store->layout()->items.at("com.example.app0::identifier:item").ownerName);
    settlesQuietly("names the budget strips");
    EXPECT_FALSE(store->layout()->items.at("com.example.app0::identifier:item").ownerName);
}

// A change left for upload at quit goes up in the next start's first pass, before any scan has
// named its item. Once a scan names it, the next pass sends the name with the rule, and the
// passes after settle; a rule another Mac has changed since keeps that Mac's version.
TEST_F(Service, ANameLearntAfterTheRuleWentUpFollowsInTheNextPass) {
    store->values[SyncedLayout::storeKey] = remote({"com.example.other"});
    local->edit().hiddenItemIdentifiers = {"com.example.other"};
    start();
    local->edit().hiddenItemIdentifiers.insert("com.example.x");
    local->edit().hiddenItemIdentifiers.insert("com.example.y");
    clock->advance(rt::seconds(5));
    service->syncNow();
    ASSERT_TRUE(store->layout()->items.contains("com.example.x"));
    ASSERT_FALSE(store->layout()->items.at("com.example.x").ownerName);
    const SyncStamp sent = store->layout()->items.at("com.example.x").stamp;

    // Another Mac shows y meanwhile.
    SyncedLayout theirs = *store->layout();
    theirs.items.at("com.example.y") = {SyncedPlacement::visible, "com.example.y", std::nullopt,
                                        synctest::stamp("2026-06-01T00:00:00Z", "MAC-B")};
    store->values[SyncedLayout::storeKey] = theirs.encoded();

    // A scan names both items.
    local->edit().ownerNames["com.example.x"] = "Example";
    local->edit().ownerNames["com.example.y"] = "Why";
    clock->advance(rt::seconds(5));
    service->syncNow();
    const SyncedItemRule x = store->layout()->items.at("com.example.x");
    EXPECT_EQ(x.ownerName, "Example");
    EXPECT_LT(sent, x.stamp);
    EXPECT_EQ(x.placement, SyncedPlacement::hidden);
    EXPECT_EQ(store->layout()->items.at("com.example.y").placement, SyncedPlacement::visible);
    EXPECT_FALSE(store->layout()->items.at("com.example.y").ownerName) << "that Mac's copy, as it is";
    EXPECT_EQ(local->snapshot.hiddenItemIdentifiers,
              (std::set<std::string>{"com.example.other", "com.example.x"}));

    const int writes = store->writes;
    for (int pass = 0; pass < 3; ++pass) {
        clock->advance(rt::seconds(5));
        service->syncNow();
    }
    EXPECT_EQ(store->writes, writes);
    EXPECT_EQ(store->layout()->items.at("com.example.x").ownerName, "Example");
}

// The same after a restart: the rule went up without its name in an earlier run (the edit was left
// for upload at quit and sent before any scan), so nothing of this run remembers stamping it. The
// ledger and iCloud's copy tell: a name this Mac learns goes up once, with a stamp of its own, and
// the passes after settle, in this run and the next.
TEST_F(Service, ANameLearntAfterARestartFollowsTheRuleAnEarlierRunSentWithoutIt) {
    store->values[SyncedLayout::storeKey] = remote({"com.example.other"});
    local->edit().hiddenItemIdentifiers = {"com.example.other", "com.example.x"};
    start();
    service->syncNow();
    ASSERT_FALSE(store->layout()->items.at("com.example.x").ownerName);
    const SyncStamp sent = store->layout()->items.at("com.example.x").stamp;

    std::optional<SyncStamp> named;
    for (int run = 0; run < 2; ++run) {
        // Quit and start again, with the same defaults and the same iCloud.
        service.reset();
        clock->advance(rt::seconds(60));
        start();
        local->edit().ownerNames["com.example.x"] = "Example"; // the first scan
        clock->advance(rt::seconds(5));
        service->syncNow();
        const SyncedItemRule x = store->layout()->items.at("com.example.x");
        EXPECT_EQ(x.ownerName, "Example") << "run " << run;
        EXPECT_EQ(x.placement, SyncedPlacement::hidden);
        if (!named) named = x.stamp;
        EXPECT_LT(sent, x.stamp) << "run " << run;
        EXPECT_EQ(x.stamp, *named) << "run " << run << ": a name already in iCloud is not sent again";

        const int writes = store->writes;
        for (int pass = 0; pass < 3; ++pass) {
            clock->advance(rt::seconds(5));
            service->syncNow();
        }
        EXPECT_EQ(store->writes, writes) << "run " << run << ": the name went up once";
        local->edit().ownerNames.clear(); // the next run starts before its scan
    }
}

// A pass whose merge comes out as iCloud's copy takes that copy as it stands, in whatever form
// another Mac wrote it, and sends nothing; a copy too large for the budget is still fitted and
// sent.
TEST_F(Service, ICloudsCopyIsTakenAsItStandsOnlyWhenItFits) {
    local->edit().hiddenItemIdentifiers = {"com.example.x"};
    store->values[SyncedLayout::storeKey] = remote({"com.example.x"});
    start();
    service->syncNow();
    const int writes = store->writes;

    // Another Mac hides a second item and writes its copy with white space.
    const std::string pretty =
        nlohmann::json::parse(remote({"com.example.x", "com.example.y"}, "2027-01-01T00:00:00Z")).dump(2);
    store->values[SyncedLayout::storeKey] = pretty;
    for (int pass = 0; pass < 3; ++pass) {
        clock->advance(rt::seconds(5));
        service->syncNow();
        EXPECT_EQ(service->status.get().kind, Kind::upToDate);
    }
    EXPECT_EQ(local->snapshot.hiddenItemIdentifiers,
              (std::set<std::string>{"com.example.x", "com.example.y"}));
    EXPECT_EQ(store->writes, writes);
    EXPECT_EQ(store->values[SyncedLayout::storeKey], pretty);
    const auto ledger = defaults.data(CloudSyncService::ledgerKey);
    ASSERT_TRUE(ledger);
    EXPECT_EQ(synctest::decodeOk(std::string(ledger->begin(), ledger->end())), synctest::decodeOk(pretty));

    // This Mac's next change goes up in the usual form.
    local->edit().hiddenItemIdentifiers.insert("com.example.z");
    service->syncNow();
    EXPECT_EQ(store->writes, writes + 1);
    ASSERT_TRUE(store->layout());
    EXPECT_EQ(store->values[SyncedLayout::storeKey], store->layout()->encoded());

    // A copy with names over the halved budget of a store over its quota: this Mac agrees with it
    // rule for rule, yet it must be fitted (the names go) and sent.
    SyncedLayout named = *store->layout();
    for (int i = 0; i < 2500; ++i) {
        const std::string id = "com.example.app" + std::to_string(i) + "::identifier:item";
        named.items[id] = {SyncedPlacement::hidden, SyncLedger::bundleIdentifier(id), std::string(30, 'n'),
                           synctest::stamp("2100-01-01T00:00:00Z", "MAC-B")};
        local->edit().hiddenItemIdentifiers.insert(id);
        local->edit().ownerNames[id] = std::string(30, 'n');
    }
    store->values[SyncedLayout::storeKey] = named.encoded();
    ASSERT_GT(named.encoded().size(), static_cast<std::size_t>(CloudSyncService::overQuotaByteBudget));
    service->syncNow();
    ASSERT_EQ(store->layout(), named);
    const int before = store->writes;
    store->onExternalChange(CloudStoreChangeReason::quotaViolation, {});
    loop.runUntilIdle();
    EXPECT_EQ(service->status.get().kind, Kind::upToDate);
    EXPECT_EQ(store->writes, before + 1);
    EXPECT_FALSE(store->layout()->items.at("com.example.app0::identifier:item").ownerName);
}

// Another Mac fills iCloud so that a show this Mac made no longer fits: this Mac keeps it back,
// sends nothing, and holds the show with the stamp it went up with, across a restart, until there
// is room again. Signing in to another account forgets what was kept back.
TEST_F(Service, AShowTheBudgetKeepsBackKeepsItsStampUntilThereIsRoom) {
    const std::string mine = "com.example.mine";
    const auto t1 = clock->now();
    SyncedLayout account;
    account.items[mine] = {SyncedPlacement::hidden, mine, std::nullopt, SyncStamp{t1, "MAC-B"}};
    store->values[SyncedLayout::storeKey] = account.encoded();
    local->edit().hiddenItemIdentifiers = {mine};
    start();
    ASSERT_EQ(store->layout(), account);

    // Shown here by a clock behind the other Mac's: the show still goes up later than the hide.
    clock->advance(rt::seconds(1));
    local->edit().hiddenItemIdentifiers.clear();
    local->edit().changedAt.items[mine] = t1 - rt::seconds(5);
    service->syncNow();
    const SyncedItemRule sent = store->layout()->items.at(mine);
    ASSERT_EQ(sent.placement, SyncedPlacement::visible);
    ASSERT_GT(sent.stamp, account.items.at(mine).stamp);

    // Another Mac's hidden rules, named, fill iCloud to a few bytes short of the budget, and its
    // budget took the show out.
    const auto filled = [&](int count, bool named) {
        SyncedLayout layout;
        for (int i = 0; i < count; ++i) {
            char id[40];
            std::snprintf(id, sizeof id, "com.example.fill%05d", i);
            layout.items[id] = {SyncedPlacement::hidden, id,
                                named ? std::optional(std::string(20, 'n')) : std::nullopt,
                                synctest::stamp("2026-06-01T00:00:00Z", "MAC-B")};
        }
        return layout;
    };
    const auto sizeOf = [](const SyncedLayout& layout) {
        return static_cast<std::int64_t>(layout.encoded().size()) + 17;
    };
    const std::int64_t oneSize = sizeOf(filled(1, true));
    const std::int64_t ruleBytes = sizeOf(filled(2, true)) - oneSize;
    const int count = static_cast<int>((CloudSyncService::byteBudget - oneSize) / ruleBytes) + 1;
    const SyncedLayout full = filled(count, true);
    SyncedLayout withMine = full;
    withMine.items[mine] = sent;
    ASSERT_LE(sizeOf(full), CloudSyncService::byteBudget);
    ASSERT_GT(sizeOf(withMine), CloudSyncService::byteBudget);
    store->values[SyncedLayout::storeKey] = full.encoded();
    const int writes = store->writes;
    for (int run = 0; run < 2; ++run) {
        clock->advance(rt::seconds(5));
        service->syncNow();
        EXPECT_EQ(service->status.get().kind, Kind::upToDate) << "run " << run;
        EXPECT_EQ(store->writes, writes) << "run " << run << ": nothing of iCloud's copy is taken out";
        EXPECT_FALSE(local->snapshot.hiddenItemIdentifiers.contains(mine)) << "the show stays in force here";
        const auto kept = defaults.data(CloudSyncService::keptBackKey);
        ASSERT_TRUE(kept) << "run " << run;
        EXPECT_EQ(synctest::decodeOk(std::string(kept->begin(), kept->end())).items.at(mine), sent);
        // Quit and start again: what was kept back is read back.
        service.reset();
        start();
    }

    // Room again, once the other Mac's budget stripped the names: the show goes up as it was made,
    // not as a change made now or at its clock's date.
    store->values[SyncedLayout::storeKey] = filled(count, false).encoded();
    clock->advance(rt::seconds(5));
    service->syncNow();
    EXPECT_EQ(store->layout()->items.at(mine).stamp, sent.stamp);
    EXPECT_EQ(store->layout()->items.at(mine).placement, SyncedPlacement::visible);
    EXPECT_FALSE(defaults.data(CloudSyncService::keptBackKey));

    // Another account: nothing kept back under the old one stays.
    const std::string keptBytes = withMine.encoded();
    defaults.set(CloudSyncService::keptBackKey,
                 rt::PlistValue(rt::PlistValue::Data(keptBytes.begin(), keptBytes.end())));
    store->identity = std::string(64, 'b');
    service->syncNow();
    EXPECT_FALSE(defaults.data(CloudSyncService::keptBackKey));
}

// The platform store's notices, translated defensively.
TEST(UbiquitousStore, NoticesAreReadDefensively) {
    sim::Mac mac("plain");
    sim::Mac::Scope scope(mac);
    auto& client = mac.service<sim::CloudClient>();
    client.signIn("me");
    mac.runUntilIdle();
    std::vector<std::pair<std::optional<CloudStoreChangeReason>, std::vector<std::string>>> heard;
    int accountChanges = 0;
    {
        UbiquitousKeyValueCloudStore store;
        store.onExternalChange = [&](auto reason, auto keys) { heard.emplace_back(reason, keys); };
        store.onAccountChange = [&] { ++accountChanges; };
        ASSERT_TRUE(store.accountIdentity());
        EXPECT_EQ(store.accountIdentity()->size(), 64u);
        EXPECT_EQ(store.accountIdentity()->find_first_not_of("0123456789abcdef"), std::string::npos);
        const std::vector<std::string> keys = {SyncedLayout::storeKey};
        auto& server = client.server();
        for (auto reason :
             {rt::PlistValue(std::int64_t(2)), rt::PlistValue(std::int64_t(3)),
              rt::PlistValue(std::int64_t(7)), rt::PlistValue(std::int64_t(-1)), rt::PlistValue("2")})
            server.notifyAll(
                kvstore::UserInfo{{kvstore::changeReasonKey, reason}, {kvstore::changedKeysKey, keys}});
        server.notifyAll(std::nullopt);
        server.notifyAll(kvstore::UserInfo{{kvstore::changeReasonKey, std::int64_t(0)},
                                           {kvstore::changedKeysKey, rt::PlistValue("Corvane.layout.v1")}});
        mac.runUntilIdle();
        using R = CloudStoreChangeReason;
        const decltype(heard) expected = {
            {R::quotaViolation, keys}, {R::accountChange, keys}, {std::nullopt, keys}, {std::nullopt, keys},
            {std::nullopt, keys},      {std::nullopt, {}},       {R::serverChange, {}}};
        EXPECT_EQ(heard, expected);
        client.signOut();
        mac.runUntilIdle();
        EXPECT_EQ(accountChanges, 1);
        EXPECT_FALSE(store.accountIdentity());
        client.signIn("me");
    }
    // A store that is gone hears nothing.
    client.server().notifyAll(std::nullopt);
    client.signOut();
    mac.runUntilIdle();
    EXPECT_EQ(heard.size(), 7u);
    EXPECT_EQ(accountChanges, 1);
    client.entitlement = false;
    EXPECT_FALSE(kvstore::hasEntitlement(kvstore::keyValueStoreEntitlement));
}

} // namespace

namespace {

// An unreadable pin document leaves an empty list that must not delete every pin everywhere.
TEST(SyncLedgerPins, AnUnknownPinListKeepsTheLedgersPins) {
    SyncedLayout ledger;
    ledger.pins["0F3A3C47-6D2B-4B8E-9C1A-3E5F7A9B1C2D"] = {
        synctest::pin("0F3A3C47-6D2B-4B8E-9C1A-3E5F7A9B1C2D"), 0, synctest::stamp("2026-01-01T00:00:00Z")};
    CloudSyncLocalSnapshot snapshot;
    snapshot.pinsKnown = false;
    const auto stamp = synctest::stamp("2026-02-01T00:00:00Z");
    EXPECT_EQ(SyncLedger::layout(snapshot, ledger, stamp).pins, ledger.pins);
    snapshot.pinsKnown = true;
    const auto known = SyncLedger::layout(snapshot, ledger, stamp);
    EXPECT_FALSE(known.pins.begin()->second.pin) << "a known empty list deletes the pin";
}

} // namespace

// Whatever stands under the kept-back key (another type, bytes that are no layout, a large value), a
// pass reads it as nothing kept back: the local layout and the account's copy stay as they were, no
// write goes up, and the key goes once a pass keeps nothing back.
TEST_F(Service, AnUnreadableKeptBackValueIsDroppedAndLosesNothing) {
    struct Case {
        const char* name;
        rt::PlistValue value;
    };
    const std::string garbage = "{\"version\": 1, \"items\": {\"com.example.x\": 7}}";
    const std::vector<Case> cases = {
        {"a string", rt::PlistValue(std::string("not a layout"))},
        {"a number", rt::PlistValue(42)},
        {"a malformed layout", rt::PlistValue(rt::PlistValue::Data(garbage.begin(), garbage.end()))},
        {"a large value", rt::PlistValue(rt::PlistValue::Data(std::size_t{64} << 10, std::uint8_t{'['}))},
    };
    store->values[SyncedLayout::storeKey] = remote({"com.example.x", "com.example.y"});
    local->edit().hiddenItemIdentifiers = {"com.example.x", "com.example.y"};
    start();
    ASSERT_EQ(service->status.get().kind, Kind::upToDate);
    const auto account = store->values[SyncedLayout::storeKey];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.set(CloudSyncService::keptBackKey, c.value);
        const int writes = store->writes;
        clock->advance(rt::seconds(5));
        // Read at the start's pass, as after a restart.
        service.reset();
        start();
        EXPECT_EQ(service->status.get().kind, Kind::upToDate);
        EXPECT_EQ(store->writes, writes);
        EXPECT_EQ(store->values[SyncedLayout::storeKey], account);
        EXPECT_EQ(local->snapshot.hiddenItemIdentifiers,
                  (std::set<std::string>{"com.example.x", "com.example.y"}));
        EXPECT_FALSE(defaults.object(CloudSyncService::keptBackKey));
    }
}
