// How often Corvane wakes the main loop while nothing happens. A menu bar manager runs all day; a
// loop that wakes on its own costs battery for nothing, so the goal is no wake-up beyond what the
// system itself schedules.
//
// The setting: the default desktop (a notched laptop with a dozen other applications' items),
// Accessibility granted, a fresh install. Corvane starts, its start task scans and the first-run
// default tucks the items away and collapses; then one virtual hour passes with nothing changing.
// The counters are the main loop's wake-ups during that hour, and when they came: the first and
// last at which the loop woke, and the shortest and longest gap between two wake-ups (a periodic
// timer shows as equal gaps).
//
// The Mac runs on AC, so the energy monitor idles, yet its loop still wakes every 20 s to read the
// power source: 180 wake-ups an hour are its price, and `beyond_energy_loop` counts the rest (the
// goal is 0).

#include "Simulator/Session.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/hiding/MenuBarManager.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using corvane_cli::Session;
using corvane_cli::SessionOptions;

constexpr double kSettleSeconds = 120;
constexpr double kIdleSeconds = 3600;

double secondsOf(rt::Duration d) {
    return std::chrono::duration<double>(d).count();
}

struct IdleHour {
    std::uint64_t wakeUps = 0;
    std::uint64_t startWakeUps = 0;    // while the start task and the first-run default ran
    std::size_t pendingAfterStart = 0; // timers and posted work left when the idle hour began
    // Uptimes (seconds since the idle hour began) at which the loop woke.
    std::vector<double> times;
    bool settled = false;
    bool collapsed = false;
};

// The state the hour is spent in.
enum class Setting {
    collapsed = 0,      // the first-run default has collapsed the bar (the case that matters)
    expanded = 1,       // the user expanded it again after the start
    awaitingAccess = 2, // Accessibility not granted: the welcome window waits for it
};

// Starts Corvane on a fresh default Mac, lets the start settle, then walks one virtual hour from
// deadline to deadline so that every wake-up is seen at the instant it happens.
IdleHour runIdleHour(Setting setting) {
    SessionOptions options;
    options.profile = "default";
    Session session(options);
    IdleHour result;
    if (session.startMac("default")) return result;
    if (setting == Setting::awaitingAccess) session.mac().setTrusted(false);
    if (session.startCorvane()) return result;
    const std::uint64_t beforeStart = session.mac().loop().wakeUps();
    session.advance(kSettleSeconds);
    if (setting == Setting::expanded) {
        if (auto manager = session.manager()) manager->toggleCollapse();
        session.advance(kSettleSeconds);
    }
    result.startWakeUps = session.mac().loop().wakeUps() - beforeStart;
    result.pendingAfterStart = session.mac().loop().pendingCount();

    auto manager = session.manager();
    result.settled = setting == Setting::awaitingAccess
                         ? manager == nullptr
                         : manager && !manager->isAwaitingInitialState() &&
                               !manager->isApplyingConfiguration.get() && !manager->isScanning.get();
    result.collapsed = manager && manager->isCollapsed.get();

    rt::MainLoop& loop = session.mac().loop();
    const rt::Duration start = session.mac().uptime();
    const rt::Duration end = start + rt::seconds(kIdleSeconds);
    const std::uint64_t before = loop.wakeUps();
    std::uint64_t seen = before;
    while (true) {
        std::optional<rt::Duration> next = loop.nextDeadline();
        if (!next || *next > end) break;
        const rt::Duration now = session.mac().uptime();
        if (*next > now)
            loop.runFor(*next - now);
        else
            loop.runUntilIdle();
        const std::uint64_t count = loop.wakeUps();
        if (count == seen && *next <= now) break; // due work that does not run: nothing more to see
        if (count != seen) result.times.push_back(secondsOf(session.mac().uptime() - start));
        seen = count;
    }
    if (session.mac().uptime() < end) loop.runFor(end - session.mac().uptime());
    result.wakeUps = loop.wakeUps() - before;
    return result;
}

void BM_IdleHourWakeUps(benchmark::State& state) {
    const auto setting = static_cast<Setting>(state.range(0));
    IdleHour hour;
    for (auto _ : state) {
        hour = runIdleHour(setting);
        benchmark::ClobberMemory();
    }
    if (!hour.settled) {
        state.SkipWithError(setting == Setting::awaitingAccess ? "Corvane started without Accessibility"
                                                               : "Corvane did not settle after its start");
        return;
    }
    state.counters["wake_ups_per_idle_hour"] = static_cast<double>(hour.wakeUps);
    state.counters["wake_ups_during_start"] = static_cast<double>(hour.startWakeUps);
    state.counters["pending_after_start"] = static_cast<double>(hour.pendingAfterStart);
    state.counters["wake_instants"] = static_cast<double>(hour.times.size());
    state.counters["collapsed"] = hour.collapsed ? 1 : 0;
    if (setting != Setting::awaitingAccess)
        state.counters["beyond_energy_loop"] =
            static_cast<double>(hour.wakeUps) - kIdleSeconds / HungryIconsMonitor::samplingPeriodSeconds;
    if (!hour.times.empty()) {
        state.counters["first_wake_s"] = hour.times.front();
        state.counters["last_wake_s"] = hour.times.back();
        double shortest = 0, longest = 0;
        for (std::size_t i = 1; i < hour.times.size(); ++i) {
            const double gap = hour.times[i] - hour.times[i - 1];
            if (i == 1 || gap < shortest) shortest = gap;
            longest = std::max(longest, gap);
        }
        state.counters["shortest_gap_s"] = shortest;
        state.counters["longest_gap_s"] = longest;
    }
}

} // namespace

// 0: collapsed after the first-run default; 1: expanded by the user; 2: waiting for Accessibility.
BENCHMARK(BM_IdleHourWakeUps)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
