// What the configuration popover's view costs the main thread while the user works with the menu
// bar: rounds of Refresh (from the control item's menu) and a toggle (collapse or expand), with the
// configuration closed, as it is nearly all day, and open. The popover's view is made at start and
// follows every change of the manager; closed, nobody sees it, so it should cost next to nothing.
//
// Three cases from one run: closed; closed with hidden views rebuilt on every change as they were
// before they were left stale (the benchmark-only switch of the hosting view); open. The counters
// are the process's CPU time for the rounds (all threads: the scans run off the main thread) and
// the view's rebuilds, the tray view's rebuilds, and the main thread's CPU time for the rounds
// alone.
//
// The setting: the default desktop, Accessibility granted, a fresh install settled after its start.

#include "Platform/ui/Popover.hpp"
#include "Platform/ui/view/HostingView.hpp"
#include "Simulator/Session.hpp"
#include "Sources/hiding/ControlShell.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/tray/MenuBarTray.hpp"
#include "Sources/tray/NotchTrayController.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

using corvane_cli::Session;
using corvane_cli::SessionOptions;

enum class Case { closed = 0, closedRebuildingEagerly = 1, open = 2 };

// The calling thread's CPU time: the main thread's, since the session runs the main loop on it.
double mainThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Rounds {
    bool ok = false;
    std::string error;
    double cpuSeconds = 0;
    double mainThreadCpuSeconds = 0;
    std::uint64_t rebuilds = 0;
    std::uint64_t trayRebuilds = 0;
    int trayShownRounds = 0;
    bool shownAtEnd = false;
};

ui::view::HostingView* configurationView(MenuBarManager& manager) {
    const auto& popover = manager.configurationPopover();
    if (!popover || !popover->contentViewController()) return nullptr;
    return dynamic_cast<ui::view::HostingView*>(popover->contentViewController()->view().get());
}

// Lets the manager finish what a round started (scans, the collapse's checks) on virtual time.
void finishWork(Session& session, MenuBarManager& manager) {
    session.advance(0.05);
    for (int i = 0; i < 100 && (manager.isScanning.get() || manager.isApplyingConfiguration.get()); ++i)
        session.advance(0.05);
    session.advance(0.5);
}

Rounds runRounds(Case which, int rounds) {
    Rounds result;
    SessionOptions options;
    options.profile = "default";
    Session session(options);
    if (auto error = session.startMac("default")) {
        result.error = *error;
        return result;
    }
    if (auto error = session.startCorvane()) {
        result.error = *error;
        return result;
    }
    session.advance(120);
    auto manager = session.manager();
    if (!manager || manager->isAwaitingInitialState()) {
        result.error = "Corvane did not settle after its start";
        return result;
    }
    if (which == Case::open) {
        manager->showConfiguration();
        session.advance(2);
        if (!manager->controlShell().isConfigurationShown()) {
            result.error = "the configuration did not open";
            return result;
        }
    } else if (manager->controlShell().isConfigurationShown()) {
        manager->controlShell().closeConfiguration();
        session.advance(1);
    }
    if (!manager->configurationPopover()) manager->controlShell().configurePopover();
    ui::view::HostingView* view = configurationView(*manager);
    if (!view) {
        result.error = "the configuration popover has no hosting view";
        return result;
    }

    if (!manager->notchTray().panelController()) {
        result.error = "the manager has no tray";
        return result;
    }

    ui::view::HostingView::setRebuildsOffScreenForBenchmarks(which == Case::closedRebuildingEagerly);
    const std::uint64_t buildsBefore = view->rebuildCount();
    const auto& trayView = manager->notchTray().panelController()->hostingView();
    const std::uint64_t trayBuildsBefore = trayView->rebuildCount();
    const double cpuBefore = processCpuSeconds();
    const double mainThreadBefore = mainThreadCpuSeconds();
    for (int round = 0; round < rounds; ++round) {
        manager->scanMenuBarItems();
        finishWork(session, *manager);
        if (manager->isTrayVisible.get()) ++result.trayShownRounds;
        manager->toggleCollapse();
        finishWork(session, *manager);
    }
    result.cpuSeconds = processCpuSeconds() - cpuBefore;
    result.mainThreadCpuSeconds = mainThreadCpuSeconds() - mainThreadBefore;
    result.rebuilds = view->rebuildCount() - buildsBefore;
    result.trayRebuilds = trayView->rebuildCount() - trayBuildsBefore;
    ui::view::HostingView::setRebuildsOffScreenForBenchmarks(false);
    result.shownAtEnd = manager->controlShell().isConfigurationShown();
    result.ok = true;
    return result;
}

// Arguments: the case, the number of rounds.
void BM_RefreshAndToggleRounds(benchmark::State& state) {
    const auto which = static_cast<Case>(state.range(0));
    const int rounds = static_cast<int>(state.range(1));
    Rounds result;
    for (auto _ : state) {
        result = runRounds(which, rounds);
        benchmark::ClobberMemory();
    }
    if (!result.ok) {
        state.SkipWithError(result.error.c_str());
        return;
    }
    state.counters["rounds"] = rounds;
    state.counters["cpu_s"] = result.cpuSeconds;
    state.counters["cpu_ms_per_round"] = 1000 * result.cpuSeconds / rounds;
    // The goal for 2,000 rounds with the configuration closed: at most 1.27 s.
    state.counters["main_thread_cpu_s"] = result.mainThreadCpuSeconds;
    state.counters["view_rebuilds"] = static_cast<double>(result.rebuilds);
    // The tray's view: rebuilt only when what it shows changes, not on every scan while it is up.
    state.counters["tray_rebuilds"] = static_cast<double>(result.trayRebuilds);
    state.counters["rounds_with_tray_shown"] = result.trayShownRounds;
    state.counters["shown_at_end"] = result.shownAtEnd ? 1 : 0;
}

} // namespace

// 0: configuration closed; 1: closed, hidden views rebuilt eagerly (the former behaviour); 2: open.
BENCHMARK(BM_RefreshAndToggleRounds)
    ->ArgNames({"case", "rounds"})
    ->Args({0, 2000})
    ->Args({1, 2000})
    ->Args({2, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
