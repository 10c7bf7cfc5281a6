// The sync service on several simulated Macs of one world, through the simulated iCloud server:
// after seeded random hide and show edits, every Mac holds one layout and nobody uploads again.
#include "Sources/sync/CloudKeyValueStore.hpp"
#include "Sources/sync/CloudSync.hpp"

#include "Platform/sim/Mac.hpp"
#include "Platform/sim/SimCloud.hpp"
#include "Platform/sim/World.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>

namespace {

// The hidden set alone, as the manager would report and adopt it.
struct HiddenSet : CloudSyncLocalState {
    CloudSyncLocalSnapshot snapshot;
    CloudSyncLocalSnapshot cloudSyncSnapshot() override { return snapshot; }
    void applyCloudSyncLayout(const SyncedLayout& layout, const std::set<std::string>&) override {
        snapshot.hiddenItemIdentifiers = layout.hiddenItemIdentifiers();
    }
};

struct Node {
    sim::Mac* mac = nullptr;
    std::shared_ptr<HiddenSet> local = std::make_shared<HiddenSet>();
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
        node.service->start(node.local);
    }
    world.runFor(rt::seconds(25));

    const std::vector<std::string> items = {"com.example.a::a", "com.example.b::b", "com.example.c::c",
                                            "com.example.d::d", "com.example.e::e"};
    for (int step = 0; step < 40; ++step) {
        Node& node = nodes[random() % macCount];
        const std::string& item = items[random() % items.size()];
        auto& hidden = node.local->snapshot.hiddenItemIdentifiers;
        if (!hidden.erase(item)) hidden.insert(item);
        {
            sim::Mac::Scope scope(*node.mac);
            node.service->localStateDidChange();
        }
        world.runFor(rt::milliseconds(random() % 3000));
    }
    world.runFor(rt::seconds(30));

    const auto& expected = nodes.front().local->snapshot.hiddenItemIdentifiers;
    for (std::size_t i = 1; i < macCount; ++i)
        EXPECT_EQ(nodes[i].local->snapshot.hiddenItemIdentifiers, expected) << "Mac " << i;
    const auto stored = world.icloud().accounts["user"].values[SyncedLayout::storeKey];
    auto decoded = SyncedLayout::decoded(stored);
    ASSERT_TRUE(std::holds_alternative<SyncedLayout>(decoded));
    EXPECT_EQ(std::get<SyncedLayout>(decoded).hiddenItemIdentifiers(), expected);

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
    const char* given = std::getenv("CORVANE_SYNC_SEED");
    const unsigned seed =
        given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
    std::printf("sync world seed %u (CORVANE_SYNC_SEED=%u reruns it)\n", seed, seed);
    for (unsigned trial = 0; trial < 4; ++trial)
        for (std::size_t macs : {2u, 3u})
            runConvergence(seed + trial, macs);
}

} // namespace
