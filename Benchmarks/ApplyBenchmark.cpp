// How long "Apply & Hide" takes when k items sit on the wrong side of the control, in virtual
// seconds, against the least it could take: the Command-drags themselves. The ratio says how much
// the apply spends beyond the drags (the settles, the verification reads, the rescans after each
// verified move, the final rescan and the collapse). Each case runs twice: with the simulated Mac
// answering Accessibility at once, and with every message taking 0.5 ms, as a round trip to
// another process may on a real Mac; the messages the apply sends are counted too.
//
// The desktop: one plain 2560 pt screen without a notch, Control Center and Clock, and 24 other
// applications with one 22 pt item each, all of them configured hidden. k of them stand right of
// Corvane's control (on the visible side), the others already left of its spacer; the apply must
// drag exactly those k across. Everything fits in the status lane, so every move is a pointer drag.
//
// The lower bound is taken from the drags the run actually posted, read back from the simulated
// Mac's event record (where each press and release went), each timed as the mover times it.
//
// BM_ApplyParkedOrder: an item order parked from another Mac that reverses n of the hidden items
// (n = 3, 6, 12), put in effect on the same desktop with nothing misplaced. Its drags are set
// against the fewest moves that can do it, n minus the longest increasing subsequence (n - 1 for
// a reversal), and its virtual seconds against those moves timed as the mover times a drag.

#include "Platform/runtime/PropertyList.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/Mac.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Platform/sim/UIHost.hpp"
#include "Platform/ui/Application.hpp"
#include "Sources/app/AppUpdates.hpp"
#include "Sources/features/CorvaneFeatures.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/items/MenuBarItemMover.hpp"
#include "Sources/items/VarnholtPolicy.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kApplications = 24;
constexpr double kItemWidth = 22;
// Corvane's control is remembered at this position; smaller positions stand right of it.
constexpr double kControlPosition = 1000;

double secondsOf(rt::Duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string bundleOf(int a) {
    return "com.example.applybench" + std::to_string(a);
}
std::string itemIdentifierOf(int a) {
    return bundleOf(a) + "::identifier:" + bundleOf(a) + ".status";
}

// Applications 0..k-1 stand on the visible side (right of the control), the rest on the hidden side.
sim::Profile profileWith(int misplaced) {
    sim::Profile p;
    p.name = "apply-benchmark";
    p.spotlightItem = false;
    sim::ScreenSpec screen;
    screen.name = "Studio Display";
    screen.frame = Rect(0, 0, 2560, 1440);
    p.screens = {screen};
    for (int a = 0; a < kApplications; ++a) {
        sim::ApplicationSpec app;
        app.bundleIdentifier = bundleOf(a);
        app.name = "Bench " + std::to_string(a);
        sim::StatusItemSpec item;
        item.autosaveName = "Item-0";
        item.width = kItemWidth;
        item.identifier = app.bundleIdentifier + ".status";
        item.description = app.name;
        item.preferredPosition = a < misplaced ? 100 + a : 2000 + a;
        item.menu = {sim::MenuItemSpec{.title = "Open " + app.name}};
        app.items.push_back(item);
        p.applications.push_back(app);
    }
    return p;
}

struct ApplyRun {
    bool ok = false;
    bool collapsed = false;
    double seconds = 0;         // from the Apply action until the apply ended
    double lowerBound = 0;      // Σ duration of the drags posted, as the mover times them
    int drags = 0;              // Command-drags posted during the apply
    int windowMoves = 0;        // window-addressed presses (none expected on this desktop)
    std::uint64_t messages = 0; // Accessibility messages sent during the apply
    std::string error;
};

ApplyRun runApply(int misplaced, rt::Duration latency, const std::vector<std::string>& parkedOrder = {}) {
    ApplyRun run;
    sim::Mac mac(profileWith(misplaced));
    mac.setAccessibilityLatency(latency);
    sim::Mac::Scope macScope(mac);
    sim::UIHost host(mac);
    ui::Application app(host, &mac.loop());
    app.setApplicationName("Corvane");
    ui::Application::Scope appScope(app);
    mac.runUntilIdle();

    // Not a fresh install: the user's configuration hides every other application's item.
    rt::UserDefaults& defaults = mac.defaults(sim::corvaneBundleIdentifier);
    std::vector<std::string> hidden;
    for (int a = 0; a < kApplications; ++a)
        hidden.push_back(itemIdentifierOf(a));
    defaults.set("Varnholt.hiddenItemIdentifiers", rt::PlistValue(hidden));
    defaults.set("Varnholt.didPresentInitialConfiguration", rt::PlistValue(true));
    defaults.set(std::string(sim::preferredPositionKeyPrefix) + "Varnholt.Main.v1",
                 rt::PlistValue(kControlPosition));

    if (!parkedOrder.empty()) defaults.set("Corvane.cloudSync.pendingItemOrder", rt::PlistValue(parkedOrder));

    app.setActivationPolicy(ui::ActivationPolicy::accessory);
    auto manager =
        MenuBarManager::create(std::make_shared<AppUpdates>(), CorvaneFeatures::makeDefault(), [](auto) {});
    // The start task, its layout check and first scan.
    mac.runFor(rt::seconds(10));
    if (manager->isAwaitingInitialState() || manager->isApplyingConfiguration.get()) {
        run.error = "Corvane did not finish its start";
        return run;
    }
    const std::size_t pending = manager->collapsePolicy().pendingMoves().size();
    if (pending != static_cast<std::size_t>(misplaced)) {
        run.error = "expected " + std::to_string(misplaced) + " misplaced items, Corvane sees " +
                    std::to_string(pending);
        return run;
    }

    sim::clearEventLog(mac);
    mac.resetAccessibilityStats();
    const rt::Duration start = mac.uptime();
    bool began = false;
    manager->applyConfigurationAndHide();
    const bool ended = mac.loop().runUntil(
        [&] {
            if (manager->isApplyingConfiguration.get()) began = true;
            return began && !manager->isApplyingConfiguration.get();
        },
        rt::seconds(600));
    if (!ended) {
        run.error = "the apply did not end within ten virtual minutes";
        return run;
    }
    run.seconds = secondsOf(mac.uptime() - start);
    run.messages = mac.accessibilityStats().total;
    run.collapsed = manager->isCollapsed.get();

    // Read the drags back: a Command press that started a move, and its release.
    std::optional<Point> pressedAt;
    for (const sim::EventLogEntry& entry : sim::eventLog(mac)) {
        if (entry.kind != sim::EventLogEntry::Kind::event) continue;
        if (entry.windowAddressed && entry.type() == cg::EventType::leftMouseDown) ++run.windowMoves;
        if (entry.effect == sim::EventEffect::moveStarted && !entry.windowAddressed) {
            pressedAt = entry.location();
        } else if (pressedAt && entry.type() == cg::EventType::leftMouseUp) {
            ++run.drags;
            run.lowerBound += MenuBarItemMover::commandDragDuration(*pressedAt, entry.location());
            pressedAt.reset();
        }
    }
    if (!parkedOrder.empty() && defaults.contains("Corvane.cloudSync.pendingItemOrder")) {
        run.error = "the parked order was not put in effect";
        return run;
    }
    run.ok = true;
    return run;
}

// Arguments: misplaced items, latency of one Accessibility message in microseconds.
void BM_ApplyMisplacedItems(benchmark::State& state) {
    const int misplaced = static_cast<int>(state.range(0));
    const rt::Duration latency = std::chrono::microseconds(state.range(1));
    ApplyRun run;
    for (auto _ : state) {
        run = runApply(misplaced, latency);
        benchmark::ClobberMemory();
    }
    if (!run.ok) {
        state.SkipWithError(run.error.c_str());
        return;
    }
    state.counters["misplaced"] = misplaced;
    state.counters["virtual_s"] = run.seconds;
    state.counters["lower_bound_s"] = run.lowerBound;
    state.counters["ax_messages"] = static_cast<double>(run.messages);
    // What the apply spends beyond the drags.
    state.counters["overhead_s"] = run.seconds - run.lowerBound;
    state.counters["ratio"] = run.lowerBound > 0 ? run.seconds / run.lowerBound : 0;
    state.counters["drags"] = run.drags;
    state.counters["window_moves"] = run.windowMoves;
    state.counters["collapsed"] = run.collapsed ? 1 : 0;
}

// Argument: how many hidden items the parked order reverses.
void BM_ApplyParkedOrder(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // Applications 0..n-1 stand right to left at the hidden side's right end; the parked order
    // names them left to right the other way round.
    std::vector<std::string> parked;
    for (int a = 0; a < n; ++a)
        parked.push_back(itemIdentifierOf(a));
    ApplyRun run;
    for (auto _ : state) {
        run = runApply(0, rt::Duration::zero(), parked);
        benchmark::ClobberMemory();
    }
    if (!run.ok) {
        state.SkipWithError(run.error.c_str());
        return;
    }
    const int fewest = n - 1; // n minus the longest increasing subsequence of a reversal
    // The fewest moves, each timed as one drag of the mean length the run dragged.
    const double perDrag = run.drags > 0 ? run.lowerBound / run.drags : 0;
    state.counters["n"] = n;
    state.counters["drags"] = run.drags;
    state.counters["fewest_moves"] = fewest;
    state.counters["drag_ratio"] = fewest > 0 ? double(run.drags) / fewest : 0;
    state.counters["virtual_s"] = run.seconds;
    state.counters["fewest_moves_s"] = perDrag * fewest;
    state.counters["time_ratio"] = perDrag > 0 ? run.seconds / (perDrag * fewest) : 0;
    state.counters["collapsed"] = run.collapsed ? 1 : 0;
}

} // namespace

BENCHMARK(BM_ApplyParkedOrder)
    ->ArgName("n")
    ->Arg(3)
    ->Arg(6)
    ->Arg(12)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ApplyMisplacedItems)
    ->ArgNames({"k", "latency_us"})
    ->ArgsProduct({{1, 5, 20}, {0, 500}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
