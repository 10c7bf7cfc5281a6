// What one sampling pass of the energy monitor costs on battery with many applications behind
// hidden icons: the real time of `sampleNow()` and the usage records it asks the system for (one
// per process, two where the record with energy is refused).
//
// The setting: a plain Mac on battery with 50 running applications, each with one status item
// configured hidden and a small load; Corvane started and settled, so every application is a
// candidate with a baseline. Argument 1 refuses the record with energy to every application.

#include "Platform/sim/SimPower.hpp"
#include "Simulator/Session.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/hiding/MenuBarManager.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using corvane_cli::Session;
using corvane_cli::SessionOptions;

constexpr int kApplications = 50;

void BM_SampleNowOnBattery(benchmark::State& state) {
    const bool energyRefused = state.range(0) == 1;
    Session session(SessionOptions{.profile = "plain"});
    if (session.startMac("plain")) {
        state.SkipWithError("no Mac");
        return;
    }
    sim::Mac& mac = session.mac();
    mac.service<sim::PowerState>().setSource(power::ProvidingSource::battery);
    auto& model = mac.service<sim::ProcessUsageModel>();
    std::vector<std::string> hidden;
    for (int i = 0; i < kApplications; ++i) {
        const std::string bundle = "com.example.app" + std::to_string(i);
        sim::ApplicationSpec spec{.bundleIdentifier = bundle, .name = "App " + std::to_string(i)};
        spec.items = {sim::StatusItemSpec{.autosaveName = "item"}};
        mac.launch(spec);
        model.setLoad(bundle, {3, 20, 0.1});
        if (energyRefused) model.setFault(bundle, sim::ProcessUsageModel::Fault::noEnergy);
        hidden.push_back(bundle);
    }
    auto& defaults = mac.defaults("com.brimloft.corvane");
    defaults.set("Varnholt.hiddenItemIdentifiers", hidden);
    defaults.set("Varnholt.didPresentInitialConfiguration", true);
    if (session.startCorvane()) {
        state.SkipWithError("Corvane did not start");
        return;
    }
    session.advance(5);
    auto manager = session.manager();
    HungryIconsMonitor* monitor = manager ? manager->hungryIcons() : nullptr;
    if (!monitor || manager->hungryCandidates().size() != kApplications) {
        state.SkipWithError("the applications are not all candidates");
        return;
    }
    std::uint64_t reads = 0, passes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        mac.clock().advance(rt::seconds(20)); // a pass every 20 s, as the loop runs them
        const auto before = model.reads();
        state.ResumeTiming();
        monitor->sampleNow();
        state.PauseTiming();
        reads += model.reads() - before;
        ++passes;
        state.ResumeTiming();
    }
    state.counters["candidates"] = kApplications;
    state.counters["usage_reads_per_pass"] = passes ? static_cast<double>(reads) / double(passes) : 0;
    state.counters["baselines"] = static_cast<double>(monitor->baselines().size());
}

} // namespace

// 0: the record with energy is answered; 1: it is refused, so each process is asked twice.
BENCHMARK(BM_SampleNowOnBattery)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
