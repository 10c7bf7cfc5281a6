// The synced layout's heavy paths at and beyond the sizes the key-value store allows: fitting a
// layout of 2,000 hidden rules, 6,000 visible rules and 2,000 pin tombstones into 1,000,000 and
// 500,000 bytes, and encoding, decoding and merging it. Every entry carries its stamp, so these
// counts make about 1.6 MB without owner names and 2.0 MB with 60-character ones (the "bytes"
// counter). The budget counts
// each removal's bytes instead of encoding after every one, so a fit costs a few encodings
// whatever it drops.
//
// BM_SyncPass: one whole `syncNow()` on the main actor with a layout of 10 %, 50 % and 100 % of the
// store's limit on this Mac (its ledger and its state) and in iCloud: with nothing new anywhere, and with one
// rule changed by another Mac before each pass (the change is written outside the timing). The pass reads and
// decodes iCloud's copy and the ledger, stamps, merges, applies, fits and encodes. The counter
// `cpu_ms_per_pass` is the main thread's CPU time of one pass: at 1 MB, under 1 ms with nothing new
// and under 8 ms (half a frame) with one remote change.

#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Sources/sync/CloudSync.hpp"
#include "Sources/sync/SyncBudget.hpp"
#include "Sources/sync/SyncMerge.hpp"

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

SyncedLayout crowdedLayout(std::size_t nameLength) {
    SyncedLayout layout;
    const std::string name(nameLength, 'n');
    auto at = [](int i) {
        return SyncStamp{rt::WallTime(std::chrono::milliseconds(1'767'225'600'000LL + i)), "MAC"};
    };
    int n = 0;
    for (int i = 0; i < 2000; ++i, ++n)
        layout.items["com.example.hidden" + std::to_string(i)] = {SyncedPlacement::hidden, "com.example",
                                                                  name, at(n)};
    for (int i = 0; i < 6000; ++i, ++n)
        layout.items["com.example.visible" + std::to_string(i)] = {SyncedPlacement::visible, "com.example",
                                                                   name, at(n)};
    for (int i = 0; i < 2000; ++i, ++n) {
        char key[40];
        std::snprintf(key, sizeof key, "00000000-0000-4000-8000-%012d", i);
        layout.pins[key] = {std::nullopt, i, at(n)};
    }
    return layout;
}

// Without owner names (6) and with 60-character ones (12).
const SyncedLayout& layoutOfSize(int megabytesTimesTen) {
    static const SyncedLayout small = crowdedLayout(0);
    static const SyncedLayout large = crowdedLayout(60);
    return megabytesTimesTen <= 6 ? small : large;
}

void BM_Fit(benchmark::State& state) {
    const SyncedLayout& layout = layoutOfSize(static_cast<int>(state.range(0)));
    const std::int64_t limit = state.range(1);
    state.counters["bytes"] = static_cast<double>(layout.encoded().size());
    for (auto _ : state) {
        auto fitted = SyncBudget::fitted(layout, limit);
        benchmark::DoNotOptimize(fitted);
    }
}
BENCHMARK(BM_Fit)
    ->Args({6, 1'000'000})
    ->Args({6, 500'000})
    ->Args({12, 1'000'000})
    ->Args({12, 500'000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Encode(benchmark::State& state) {
    const SyncedLayout& layout = layoutOfSize(12);
    for (auto _ : state)
        benchmark::DoNotOptimize(layout.encoded());
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Decode(benchmark::State& state) {
    const std::string bytes = layoutOfSize(12).encoded();
    for (auto _ : state)
        benchmark::DoNotOptimize(SyncedLayout::decoded(bytes));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Merge(benchmark::State& state) {
    const SyncedLayout& local = layoutOfSize(12);
    SyncedLayout remote = local;
    for (auto& [key, rule] : remote.items)
        rule.stamp.deviceID = "OTHER";
    for (auto _ : state)
        benchmark::DoNotOptimize(SyncMerge::merge(local, remote));
}
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond)->UseRealTime();

// iCloud as one Mac's store sees it: values in memory.
struct MemoryStore : KeyValueCloudStoreProtocol {
    std::map<std::string, std::string> values;
    std::optional<std::string> data(const std::string& key) const override {
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional(it->second);
    }
    void setData(const std::string& bytes, const std::string& key) override { values[key] = bytes; }
    void synchronize() override {}
    std::optional<std::string> accountIdentity() const override { return std::string(64, 'b'); }
};

// The local state, its generation moved on with each change as the manager's notices do.
struct MemoryLocal : CloudSyncLocalState {
    CloudSyncLocalSnapshot snapshot;
    std::uint64_t generation = 0;
    CloudSyncLocalSnapshot cloudSyncSnapshot() override { return snapshot; }
    std::uint64_t changeGeneration() override { return generation; }
    void applyCloudSyncLayout(const SyncedLayout& layout, const std::set<std::string>&) override {
        ++generation;
        snapshot.hiddenItemIdentifiers = layout.hiddenItemIdentifiers();
    }
};

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// One pass, out of line so that an instruction count (callgrind's --toggle-collect) can take it
// alone: valgrind --tool=callgrind --toggle-collect='*syncPass*' bench_SyncBenchmark
// --benchmark_filter=BM_SyncPass/... gives the instructions of its 20 passes.
[[gnu::noinline]] void syncPass(CloudSyncService& service) {
    service.syncNow();
}

// Arguments: 0 for nothing new, 1 for one rule changed in iCloud before each pass; and the
// layout's size in percent of the store's limit (1,000,000 bytes).
void BM_SyncPass(benchmark::State& state) {
    const bool remoteChange = state.range(0) == 1;
    const auto percent = state.range(1);
    auto clock = std::make_shared<rt::VirtualClock>();
    rt::MainLoop loop{clock};
    rt::UserDefaults defaults{"com.brimloft.corvane"};
    auto store = std::make_shared<MemoryStore>();
    auto local = std::make_shared<MemoryLocal>();
    // Half hidden, half visible items of 30-character applications, about 228 bytes each: 4,350
    // items come to 99 % of the limit.
    const std::string name(30, 'n');
    const auto count = static_cast<int>(4350 * percent / 100);
    for (int i = 0; i < count; ++i) {
        const std::string bundle = "com.example.sync" + std::to_string(i);
        const std::string id = bundle + "::identifier:" + bundle + ".status";
        if (i % 2 == 0) local->snapshot.hiddenItemIdentifiers.insert(id);
        local->snapshot.ownerNames[id] = name;
        local->snapshot.ownerNames[bundle] = name;
    }
    CloudSyncService service(
        store, defaults, [&clock] { return clock->now(); }, rt::seconds(0));
    service.start(local);
    // The visible rules come from a pass that saw the items hidden first.
    auto hidden = local->snapshot.hiddenItemIdentifiers;
    for (const auto& [id, owner] : local->snapshot.ownerNames)
        if (id.find("::") != std::string::npos) local->snapshot.hiddenItemIdentifiers.insert(id);
    ++local->generation;
    clock->advance(rt::seconds(1));
    service.syncNow();
    local->snapshot.hiddenItemIdentifiers = hidden;
    ++local->generation;
    clock->advance(rt::seconds(1));
    service.syncNow();
    const std::string bytes = store->values[SyncedLayout::storeKey];
    if (service.status.get().kind != CloudSyncStatus::Kind::upToDate ||
        bytes.size() < static_cast<std::size_t>(percent) * 8'000) {
        state.SkipWithError(
            ("the layout did not settle in iCloud: " + std::to_string(bytes.size()) + " bytes").c_str());
        return;
    }
    // One more pass outside the timing: the one that finds its own upload in iCloud.
    service.syncNow();
    SyncedLayout remote = std::get<SyncedLayout>(SyncedLayout::decoded(bytes));
    std::int64_t pass = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        if (remoteChange) {
            state.PauseTiming();
            clock->advance(rt::seconds(1));
            auto& rule = std::next(remote.items.begin(), pass % remote.items.size())->second;
            rule.placement = rule.placement == SyncedPlacement::hidden ? SyncedPlacement::visible
                                                                       : SyncedPlacement::hidden;
            rule.stamp = {clock->now(), "OTHER-MAC"};
            store->values[SyncedLayout::storeKey] = remote.encoded();
            ++pass;
            state.ResumeTiming();
        }
        const double before = threadCpuSeconds();
        syncPass(service);
        cpuSeconds += threadCpuSeconds() - before;
    }
    if (service.status.get().kind != CloudSyncStatus::Kind::upToDate)
        state.SkipWithError("a pass did not end up to date");
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["cpu_ms_per_pass"] = 1000 * cpuSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SyncPass)
    ->ArgNames({"remote_change", "percent_of_limit"})
    ->ArgsProduct({{0, 1}, {10, 50, 100}})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
