// How long reading a preferences file takes as its lists grow. Corvane reads its domain at start;
// a list of hidden items synced from several Macs can reach tens of thousands of entries, and the
// start waits for the whole file. The goal is time that grows with the size of the file, not with
// its square.
//
// The setting: a binary property-list file whose one key holds N identifier strings, decoded
// whole. The counter is the number of elements read per second; it should stay about the same
// from 10,000 to 200,000 entries.

#include "Platform/runtime/PropertyList.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string fileWithList(std::int64_t count) {
    rt::PlistValue::Array list;
    list.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        list.emplace_back("com.example.app" + std::to_string(i) + "::identifier:item");
    return *rt::encodePropertyList(
        rt::PlistValue(rt::PlistValue::Dictionary{{"hidden", rt::PlistValue(list)}}));
}

void BM_DecodeLongList(benchmark::State& state) {
    const std::string bytes = fileWithList(state.range(0));
    for (auto _ : state) {
        auto decoded = rt::decodePropertyList(bytes);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeLongList)->Arg(10'000)->Arg(50'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
