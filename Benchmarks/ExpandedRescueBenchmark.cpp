// The expanded rescue on the notched laptop at OS 27: how soon after an expand the tray lists the
// items the notch crowds out, and what the rescue costs once it has settled.
//
// The setting: the default desktop (a notched laptop where four applications' items end up behind
// the notch once everything shows), Accessibility granted, a fresh install. The first-run default
// collapses the bar; the user expands it. `expand_to_tray_s` is the virtual time from that expand
// until the tray panel lists every latched item (the latch needs two scans in a row to admit an
// item, so it is never 0 on a first expand). Then, after two minutes to settle, one virtual hour
// passes with nothing changing: `wake_ups_per_idle_hour` counts the main loop's wake-ups,
// `beyond_energy_loop` those beyond the energy monitor's 20 s power-source reads, and
// `scans_per_idle_hour` the expanded agent scans the rescue's rescans would cause (goal: 0 each).

#include "Simulator/Session.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/hiding/NotchRescue.hpp"
#include "Sources/native/NativeVisibilityController.hpp"
#include "Sources/tray/MenuBarTray.hpp"
#include "Sources/tray/NotchTrayController.hpp"

#include "Platform/runtime/Logger.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace {

using corvane_cli::Session;
using corvane_cli::SessionOptions;

constexpr double kSettleSeconds = 120;
constexpr double kIdleSeconds = 3600;

double secondsOf(rt::Duration d) {
    return std::chrono::duration<double>(d).count();
}

std::size_t scanReports() {
    std::size_t count = 0;
    for (const auto& entry : rt::LogSink::shared().entries("com.brimloft.corvane", "notch"))
        if (entry.text.starts_with("Scan: ")) ++count;
    return count;
}

// Every latched item has a cell in the visible tray.
bool trayListsLatch(const MenuBarManager& manager) {
    const auto& latched = manager.nativeVisibility().expandedRescue().identifiers;
    auto* tray = manager.notchTray().panelController();
    if (latched.empty() || !tray || !tray->isPanelVisible()) return false;
    std::set<std::string> cells;
    for (const auto& entry : tray->entries())
        cells.insert(entry.id);
    for (const auto& id : latched)
        if (!cells.contains(id)) return false;
    return true;
}

struct Outcome {
    bool settled = false;
    std::optional<double> expandToTray;
    std::size_t latched = 0;
    std::uint64_t wakeUps = 0;
    std::size_t scans = 0;
};

Outcome run() {
    Outcome out;
    SessionOptions options;
    Session session(options);
    if (session.startMac("default")) return out;
    session.mac().setOSMajorVersion(27);
    if (session.startCorvane()) return out;
    session.advance(kSettleSeconds);
    auto manager = session.manager();
    if (!manager || !manager->isCollapsed.get()) return out;

    rt::MainLoop& loop = session.mac().loop();
    const rt::Duration expandedAt = session.mac().uptime();
    manager->toggleCollapse();
    // Deadline to deadline, so that the moment the tray lists the latch is seen as it happens.
    const rt::Duration limit = expandedAt + rt::seconds(30);
    while (session.mac().uptime() < limit) {
        if (trayListsLatch(*manager)) {
            out.expandToTray = secondsOf(session.mac().uptime() - expandedAt);
            break;
        }
        const auto next = loop.nextDeadline();
        const rt::Duration now = session.mac().uptime();
        if (!next) break;
        if (*next > now)
            loop.runFor(*next - now);
        else
            loop.runUntilIdle();
    }
    session.advance(kSettleSeconds);
    out.latched = manager->nativeVisibility().expandedRescue().identifiers.size();
    out.settled = !manager->isCollapsed.get() && !manager->isScanning.get();

    const std::uint64_t before = loop.wakeUps();
    const std::size_t scansBefore = scanReports();
    loop.runFor(rt::seconds(kIdleSeconds));
    out.wakeUps = loop.wakeUps() - before;
    out.scans = scanReports() - scansBefore;
    return out;
}

void BM_ExpandedRescue(benchmark::State& state) {
    Outcome outcome;
    for (auto _ : state) {
        outcome = run();
        benchmark::ClobberMemory();
    }
    if (!outcome.settled) {
        state.SkipWithError("Corvane did not settle expanded");
        return;
    }
    state.counters["latched_items"] = static_cast<double>(outcome.latched);
    state.counters["expand_to_tray_s"] = outcome.expandToTray.value_or(-1);
    state.counters["wake_ups_per_idle_hour"] = static_cast<double>(outcome.wakeUps);
    state.counters["beyond_energy_loop"] =
        static_cast<double>(outcome.wakeUps) - kIdleSeconds / HungryIconsMonitor::samplingPeriodSeconds;
    state.counters["scans_per_idle_hour"] = static_cast<double>(outcome.scans);
}

} // namespace

BENCHMARK(BM_ExpandedRescue)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
