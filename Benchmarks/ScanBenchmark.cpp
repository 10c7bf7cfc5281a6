// A full Accessibility scan of the menu bar, as the manager runs it after every change, on
// simulated Macs with 20, 100 and 1,000 status items, at four items per application and at one,
// in the divider mode (each application's extras menu bar) and in the native mode (the menu bar
// agent's windows, slot records included as the manager asks for them on a notched display).
// Reports the time per scan and how many Accessibility messages each item costs: every message is
// a round trip to another process on a real Mac, so this is the figure that decides how a scan
// scales.
//
// In the native mode the agent hosts one window per application and the scan reads its first 16,
// so there the items counted are the status items of the windows it read.

#include "Platform/sim/Mac.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/MenuBarAgentScanner.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Applications of `perApp` items each (some with stable identifiers, some with AppKit's generated
// ones, some with none), on a plain 1920 pt screen: most of a large bar lies off the screen, which
// the scan still reads.
sim::Profile profileWith(int items, int perApp, bool native) {
    sim::Profile p;
    p.name = "scan-benchmark";
    p.osMajorVersion = native ? 27 : 26;
    p.spotlightItem = false;
    sim::ScreenSpec screen;
    screen.frame = Rect(0, 0, 1920, 1080);
    p.screens = {screen};
    for (int a = 0; a * perApp < items; ++a) {
        sim::ApplicationSpec app;
        app.bundleIdentifier = "com.example.bench" + std::to_string(a);
        app.name = "Bench " + std::to_string(a);
        for (int i = 0; i < perApp && a * perApp + i < items; ++i) {
            const int n = a * perApp + i;
            sim::StatusItemSpec s;
            s.autosaveName = "Item-" + std::to_string(i);
            s.width = 24;
            s.preferredPosition = 100 + n;
            switch (n % 3) {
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

long minorPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Arguments: status items, items per application, native mode (0 or 1).
void BM_FullScan(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    const int perApp = static_cast<int>(state.range(1));
    const bool native = state.range(2) != 0;
    sim::Mac mac(profileWith(items, perApp, native));
    sim::Mac::Scope scope(mac);
    mac.runUntilIdle();

    // What the scan pipeline hands over: every application with items, the system's owners included.
    std::vector<RunningApplicationSnapshot> applications;
    std::map<std::int32_t, RunningApplicationSnapshot> byProcess;
    for (const sim::Process* process : mac.runningProcesses()) {
        if (process->pid == mac.ownPid()) continue;
        RunningApplicationSnapshot application{process->spec.bundleIdentifier, process->pid,
                                               process->spec.name};
        applications.push_back(application);
        byProcess.emplace(process->pid, application);
    }
    const double boundaryX = 960;

    std::size_t found = 0;
    std::size_t snapshots = 0;
    mac.resetAccessibilityStats();
    const long faultsBefore = minorPageFaults();
    for (auto _ : state) {
        if (native) {
            auto result = MenuBarAgentScanner::scan(mac.menuBarAgentPid(), mac.ownPid(), byProcess, true);
            found = result ? result->slots.size() : 0;
            snapshots = result ? result->items.size() : 0;
            benchmark::DoNotOptimize(result);
        } else {
            auto result = AccessibilityMenuBarScanner::scan(applications, boundaryX);
            found = snapshots = result.size();
            benchmark::DoNotOptimize(result);
        }
    }
    const double faults = static_cast<double>(minorPageFaults() - faultsBefore);
    const double messages = static_cast<double>(mac.accessibilityStats().total);
    const double scans = static_cast<double>(state.iterations());
    // Memory the scan touches for the first time: a cost that grows with the bar, not per item.
    state.counters["page_faults_per_scan"] = faults / scans;
    state.counters["items"] = static_cast<double>(found);
    state.counters["snapshots"] = static_cast<double>(snapshots);
    state.counters["ax_messages_per_scan"] = messages / scans;
    state.counters["ax_messages_per_item"] = messages / scans / static_cast<double>(found ? found : 1);
    state.counters["time_per_item"] = benchmark::Counter(
        static_cast<double>(found) * scans, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<std::int64_t>(found) * state.iterations());
}

} // namespace

BENCHMARK(BM_FullScan)
    ->ArgNames({"items", "per_app", "native"})
    ->ArgsProduct({{20, 100, 1000}, {4, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
