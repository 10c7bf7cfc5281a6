// The sync service on several simulated Macs of one world, through the simulated iCloud server:
// after seeded random edits of the hidden set, the pins and the preferences, every Mac holds one
// layout and nobody uploads again, also when one Mac lacks an application the others show.
#include "Sources/sync/CloudSync.hpp"
#include "Sources/sync/UbiquitousKeyValueCloudStore.hpp"

#include "Platform/sim/Mac.hpp"
#include "Platform/sim/SimCloud.hpp"
#include "Platform/sim/World.hpp"
#include "Tests/sync/SyncTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

namespace {

// What the manager would report and adopt: the hidden set, the pins, the preferences, and the
// names of the applications this Mac has (a Mac lacking one cannot name it).
// Every change goes through `edit()`, which moves the generation on as the manager's notices do.
struct LocalLayout : CloudSyncLocalState {
    CloudSyncLocalSnapshot snapshot;
    std::uint64_t generation = 0;
    CloudSyncLocalSnapshot& edit() {
        ++generation;
        return snapshot;
    }
    CloudSyncLocalSnapshot cloudSyncSnapshot() override { return snapshot; }
    std::uint64_t changeGeneration() override { return generation; }
    void applyCloudSyncLayout(const SyncedLayout& layout, const std::set<std::string>&) override {
        ++generation;
        snapshot.hiddenItemIdentifiers = layout.hiddenItemIdentifiers();
        snapshot.pins = layout.livePins();
        for (const auto& [key, value] : layout.preferenceValues())
            snapshot.preferenceValues[key] = value;
    }
};

const char* const pinIDs[] = {"11111111-1111-4111-8111-111111111111", "22222222-2222-4222-8222-222222222222",
                              "33333333-3333-4333-8333-333333333333"};

// One random edit of the kind a user makes on one Mac.
void edit(CloudSyncLocalSnapshot& s, std::mt19937& random, const std::vector<std::string>& items) {
    switch (random() % 4) {
    case 0:
    case 1: {
        const std::string& item = items[random() % items.size()];
        if (!s.hiddenItemIdentifiers.erase(item)) s.hiddenItemIdentifiers.insert(item);
        return;
    }
    case 2: {
        // Add, rename or remove one pin.
        const char* id = pinIDs[random() % 3];
        auto found = std::find_if(s.pins.begin(), s.pins.end(),
                                  [&](const SyncedPin& p) { return p.id == synctest::uuid(id); });
        if (found == s.pins.end())
            s.pins.push_back(synctest::pin(id, "Pin " + std::to_string(random() % 100)));
        else if (random() % 2)
            found->name = "Pin " + std::to_string(random() % 100);
        else
            s.pins.erase(found);
        return;
    }
    default:
        if (random() % 2)
            s.preferenceValues["autoHideNewArrivals"] = SyncedValue::boolean(random() % 2);
        else
            s.preferenceValues["hungryGlyphIndicatorStyle"] =
                SyncedValue::string(random() % 2 ? "tintedGlyph" : "compactCountPill");
        return;
    }
}

struct Node {
    sim::Mac* mac = nullptr;
    std::shared_ptr<LocalLayout> local = std::make_shared<LocalLayout>();
    std::unique_ptr<CloudSyncService> service;
};

void runConvergence(unsigned seed, std::size_t macCount) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(macCount) + " Macs");
    std::mt19937 random(seed);
    sim::World world;
    world.icloud().latency = rt::milliseconds(400);
    std::vector<Node> nodes(macCount);
    for (std::size_t i = 0; i < macCount; ++i) {
        Node& node = nodes[i];
        node.mac = &world.addMac(i == 0 ? "main" : "mac" + std::to_string(i), *sim::builtinProfile("plain"));
        sim::Mac::Scope scope(*node.mac);
        node.mac->service<sim::CloudClient>().signIn("user");
        node.service = std::make_unique<CloudSyncService>(
            std::make_shared<UbiquitousKeyValueCloudStore>(),
            node.mac->defaults(sim::corvaneBundleIdentifier), [&world] { return world.clock().now(); },
            rt::seconds(20));
        // Every Mac but the last has all five applications; the last lacks e.
        for (const char* app : {"a", "b", "c", "d", "e"}) {
            if (i + 1 == macCount && std::string(app) == "e") continue;
            const std::string bundle = std::string("com.example.") + app;
            node.local->edit().ownerNames[bundle + "::" + app] = app;
            node.local->edit().ownerNames[bundle] = app;
        }
        node.local->edit().preferenceValues["autoHideNewArrivals"] = SyncedValue::boolean(true);
        node.local->edit().preferenceValues["hungryGlyphIndicatorStyle"] =
            SyncedValue::string("cornerBadgeDot");
        node.service->start(node.local);
    }
    world.runFor(rt::seconds(25));

    const std::vector<std::string> items = {"com.example.a::a", "com.example.b::b", "com.example.c::c",
                                            "com.example.d::d", "com.example.e::e"};
    for (int step = 0; step < 60; ++step) {
        Node& node = nodes[random() % macCount];
        edit(node.local->edit(), random, items);
        {
            sim::Mac::Scope scope(*node.mac);
            node.service->localStateDidChange();
        }
        world.runFor(rt::milliseconds(random() % 3000));
    }
    world.runFor(rt::seconds(30));

    const auto& expected = nodes.front().local->snapshot;
    for (std::size_t i = 1; i < macCount; ++i) {
        const auto& seen = nodes[i].local->snapshot;
        EXPECT_EQ(seen.hiddenItemIdentifiers, expected.hiddenItemIdentifiers) << "Mac " << i;
        EXPECT_EQ(seen.pins, expected.pins) << "Mac " << i;
        EXPECT_EQ(seen.preferenceValues, expected.preferenceValues) << "Mac " << i;
    }
    const auto stored = world.icloud().accounts["user"].values[SyncedLayout::storeKey];
    auto decoded = SyncedLayout::decoded(stored);
    ASSERT_TRUE(std::holds_alternative<SyncedLayout>(decoded));
    const auto& layout = std::get<SyncedLayout>(decoded);
    EXPECT_EQ(layout.hiddenItemIdentifiers(), expected.hiddenItemIdentifiers);
    EXPECT_EQ(layout.livePins(), expected.pins);
    EXPECT_EQ(layout.preferenceValues(), expected.preferenceValues);

    // Quiet from here on: no Mac uploads again, also after each looks once more.
    const std::size_t writes = world.icloud().writes.size();
    std::set<std::string> writers;
    for (const auto& write : world.icloud().writes)
        writers.insert(write.writer);
    EXPECT_EQ(writers.size(), macCount) << "every Mac uploaded some of its edits";
    for (Node& node : nodes) {
        sim::Mac::Scope scope(*node.mac);
        node.service->localStateDidChange();
    }
    world.runFor(rt::seconds(60));
    EXPECT_EQ(world.icloud().writes.size(), writes);
}

TEST(CloudSyncWorld, MacsConvergeThroughICloudAndThenStayQuiet) {
    // The same worlds on every run. The first four once caught Macs sending pin moves nobody made,
    // after a merge had left gaps in the positions. CORVANE_SYNC_SEED=n explores seed n instead.
    std::vector<unsigned> seeds = {8452966, 1191750951, 3043438296, 48354263, 3944695391};
    if (const char* given = std::getenv("CORVANE_SYNC_SEED"))
        seeds = {static_cast<unsigned>(std::strtoul(given, nullptr, 10))};
    for (unsigned seed : seeds) {
        std::printf("sync world seed %u (CORVANE_SYNC_SEED=%u reruns it)\n", seed, seed);
        for (unsigned trial = 0; trial < 4; ++trial)
            for (std::size_t macs : {2u, 3u})
                runConvergence(seed + trial, macs);
    }
}

} // namespace
