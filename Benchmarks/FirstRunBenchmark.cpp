// What the first-run default costs as the menu bar grows: a fresh install on a Mac with n other
// applications (n = 10, 100, 1000), one item each, all of them standing left of where Corvane's
// control lands (on the hidden side), so that hiding them all moves nothing and the cost is that
// of choosing, storing and checking the hidden set. One run from Corvane's start until its first
// run has settled.
//
// Counters: the main thread's CPU time from the manager's start until it settled (the scans'
// Accessibility reads run off the main thread), per item, and its growth per item against the
// 100-item case (the goal: at most 1.3 at 1000); the Accessibility messages sent; the changes
// written to Corvane's defaults, and the most any one key was written (the goal: once).

#include "Platform/runtime/PropertyList.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/Mac.hpp"
#include "Platform/sim/UIHost.hpp"
#include "Platform/ui/Application.hpp"
#include "Sources/app/AppUpdates.hpp"
#include "Sources/features/CorvaneFeatures.hpp"
#include "Sources/hiding/MenuBarManager.hpp"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace {

// The calling thread's CPU time: the main thread's, since the Mac's loop runs on it.
double mainThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

sim::Profile profileWith(int applications) {
    sim::Profile p;
    p.name = "first-run-benchmark";
    p.spotlightItem = false;
    sim::ScreenSpec screen;
    screen.name = "Studio Display";
    screen.frame = Rect(0, 0, 2560, 1440);
    p.screens = {screen};
    for (int a = 0; a < applications; ++a) {
        sim::ApplicationSpec app;
        app.bundleIdentifier = "com.example.firstrunbench" + std::to_string(a);
        app.name = "Bench " + std::to_string(a);
        sim::StatusItemSpec item;
        item.autosaveName = "Item-0";
        item.width = 22;
        item.identifier = app.bundleIdentifier + ".status";
        item.description = app.name;
        // Left of the control, which a fresh install seeds at position 0.
        item.preferredPosition = 1000 + a;
        app.items.push_back(item);
        p.applications.push_back(app);
    }
    return p;
}

struct FirstRun {
    bool ok = false;
    std::string error;
    double mainThreadSeconds = 0;
    std::uint64_t messages = 0;
    std::size_t detected = 0;
    std::size_t hidden = 0;
    int defaultsWrites = 0;
    int mostWritesOfOneKey = 0;
};

FirstRun runFirstRun(int applications) {
    FirstRun run;
    sim::Mac mac(profileWith(applications));
    sim::Mac::Scope macScope(mac);
    sim::UIHost host(mac);
    ui::Application app(host, &mac.loop());
    app.setApplicationName("Corvane");
    ui::Application::Scope appScope(app);
    mac.runUntilIdle();
    app.setActivationPolicy(ui::ActivationPolicy::accessory);

    rt::UserDefaults& defaults = mac.defaults(sim::corvaneBundleIdentifier);
    std::map<std::string, int> writes;
    const rt::Subscription counting = defaults.observeAll(
        [&](const std::string& key, const std::optional<rt::PlistValue>&) { ++writes[key]; });

    mac.resetAccessibilityStats();
    const double before = mainThreadCpuSeconds();
    auto manager =
        MenuBarManager::create(std::make_shared<AppUpdates>(), CorvaneFeatures::makeDefault(), [](auto) {});
    const bool settled = mac.loop().runUntil(
        [&] {
            return !manager->isAwaitingInitialState() && !manager->isApplyingConfiguration.get() &&
                   defaults.contains("Varnholt.didPresentInitialConfiguration");
        },
        rt::seconds(600));
    mac.runFor(rt::seconds(5));
    run.mainThreadSeconds = mainThreadCpuSeconds() - before;
    run.messages = mac.accessibilityStats().total;
    if (!settled) {
        run.error = "the first run did not settle within ten virtual minutes";
        return run;
    }
    run.detected = manager->detectedItems->size();
    run.hidden = manager->hiddenItemIdentifiers->size();
    for (const auto& [key, count] : writes) {
        run.defaultsWrites += count;
        run.mostWritesOfOneKey = std::max(run.mostWritesOfOneKey, count);
    }
    if (run.hidden < static_cast<std::size_t>(applications)) {
        run.error = "the first run hid " + std::to_string(run.hidden) + " of " +
                    std::to_string(applications) + " applications";
        return run;
    }
    run.ok = true;
    return run;
}

// Main-thread seconds per item of the runs so far, by item count.
std::map<int, double> perItemSeconds;

void BM_FirstRunDefault(benchmark::State& state) {
    const int applications = static_cast<int>(state.range(0));
    FirstRun run;
    for (auto _ : state) {
        run = runFirstRun(applications);
        benchmark::ClobberMemory();
    }
    if (!run.ok) {
        state.SkipWithError(run.error.c_str());
        return;
    }
    const double perItem = run.mainThreadSeconds / applications;
    perItemSeconds[applications] = perItem;
    state.counters["detected"] = static_cast<double>(run.detected);
    state.counters["main_thread_cpu_ms"] = 1000 * run.mainThreadSeconds;
    state.counters["cpu_us_per_item"] = 1e6 * perItem;
    if (applications > 100 && perItemSeconds.contains(100))
        state.counters["growth_per_item_vs_100"] = perItem / perItemSeconds[100];
    state.counters["ax_messages"] = static_cast<double>(run.messages);
    state.counters["defaults_writes"] = run.defaultsWrites;
    state.counters["most_writes_of_one_key"] = run.mostWritesOfOneKey;
}

} // namespace

BENCHMARK(BM_FirstRunDefault)
    ->ArgName("n")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
