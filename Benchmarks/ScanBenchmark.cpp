// A full Accessibility scan of the menu bar, as the manager runs it after every change, on
// simulated Macs with 20, 100 and 1,000 status items. Reports the time per scan and how many
// Accessibility messages each item costs (every message is a round trip to another process on a
// real Mac, so this is the figure that decides how a scan scales).

#include "Platform/sim/Mac.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Applications of four items each (some with stable identifiers, some with AppKit's generated
// ones, some with none), on a plain 1920 pt screen: most of a large bar lies off the screen,
// which the scan still reads.
sim::Profile profileWith(int items) {
    sim::Profile p;
    p.name = "scan-benchmark";
    p.spotlightItem = false;
    sim::ScreenSpec screen;
    screen.frame = Rect(0, 0, 1920, 1080);
    p.screens = {screen};
    const int perApp = 4;
    for (int a = 0; a * perApp < items; ++a) {
        sim::ApplicationSpec app;
        app.bundleIdentifier = "com.example.bench" + std::to_string(a);
        app.name = "Bench " + std::to_string(a);
        for (int i = 0; i < perApp && a * perApp + i < items; ++i) {
            sim::StatusItemSpec s;
            s.autosaveName = "Item-" + std::to_string(i);
            s.width = 24;
            s.preferredPosition = 100 + a * perApp + i;
            switch (i % 3) {
            case 0:
                s.identifier = app.bundleIdentifier + ".item" + std::to_string(i);
                break;
            case 1:
                s.identifier = "_NS:" + std::to_string(10 + i);
                break;
            default:
                break;
            }
            s.description = app.name + " " + std::to_string(i);
            app.items.push_back(s);
        }
        p.applications.push_back(app);
    }
    return p;
}

void BM_FullScan(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    sim::Mac mac(profileWith(items));
    sim::Mac::Scope scope(mac);
    mac.runUntilIdle();

    // What the scan pipeline hands over: every application with items, the system's two owners
    // included.
    std::vector<RunningApplicationSnapshot> applications;
    for (const sim::Process* process : mac.runningProcesses())
        if (process->pid != mac.ownPid())
            applications.push_back({process->spec.bundleIdentifier, process->pid, process->spec.name});
    const double boundaryX = 960;

    std::size_t found = 0;
    mac.resetAccessibilityStats();
    for (auto _ : state) {
        auto snapshots = AccessibilityMenuBarScanner::scan(applications, boundaryX);
        found = snapshots.size();
        benchmark::DoNotOptimize(snapshots);
    }
    const double messages = static_cast<double>(mac.accessibilityStats().total);
    const double scans = static_cast<double>(state.iterations());
    state.counters["items"] = static_cast<double>(found);
    state.counters["ax_messages_per_scan"] = messages / scans;
    state.counters["ax_messages_per_item"] = messages / scans / static_cast<double>(found ? found : 1);
    state.SetItemsProcessed(static_cast<std::int64_t>(found) * state.iterations());
}

} // namespace

BENCHMARK(BM_FullScan)->Arg(20)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
