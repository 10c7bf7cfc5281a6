// The synced layout's heavy paths at and beyond the sizes the key-value store allows: fitting a
// layout of 2,000 hidden rules, 6,000 visible rules and 2,000 pin tombstones into 1,000,000 and
// 500,000 bytes, and encoding, decoding and merging it. Every entry carries its stamp, so these
// counts make about 1.6 MB without owner names and 2.0 MB with 60-character ones (the "bytes"
// counter). The budget counts
// each removal's bytes instead of encoding after every one, so a fit costs a few encodings
// whatever it drops.

#include "Sources/sync/SyncBudget.hpp"
#include "Sources/sync/SyncMerge.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>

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

} // namespace

BENCHMARK_MAIN();
