// What one application launch costs in the native mode while the bar is expanded on a notched
// laptop. The launch watch looks at a fresh application's items for 15 s and rescans the whole bar
// whenever it sees some, so that icons the notch traps late still reach the tray; the arrival
// rescans and the one rescan 2.5 s after a launch come on top.
//
// The setting: the default desktop at OS 27 (a notched laptop with a dozen other applications'
// items), Accessibility granted, Corvane started expanded and settled. One application is launched
// whose only item appears 400 ms after its launch. Counted over the next 20 s: the scans of the menu
// bar agent (each reads the agent's application element once), the extras queries of the launched
// application (each reads its application element once), all Accessibility messages, and how many
// of the agent scans the launch watch started. The appearance itself needs one scan once the item
// has its slot (`scans_needed`).

#include "Platform/runtime/Logger.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/Mac.hpp"
#include "Simulator/Session.hpp"
#include "Sources/hiding/MenuBarManager.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace {

using corvane_cli::Session;
using corvane_cli::SessionOptions;

constexpr double kSettleSeconds = 30;
constexpr double kWatchedSeconds = 20;

struct LaunchCost {
    bool settled = false;
    bool detected = false;
    std::uint64_t agentScans = 0;
    std::uint64_t extrasQueries = 0;
    std::uint64_t accessibilityMessages = 0;
    std::uint64_t watchRescans = 0;
};

std::uint64_t messagesTo(sim::Mac& mac, sim::Pid pid) {
    const auto& byElement = mac.accessibilityStats().byElement;
    const auto found = byElement.find(ax::hash(mac.applicationElement(pid)));
    return found == byElement.end() ? 0 : found->second;
}

LaunchCost runLaunch() {
    LaunchCost cost;
    SessionOptions options;
    options.profile = "default";
    Session session(options);
    if (session.startMac("default")) return cost;
    sim::Mac& mac = session.mac();
    mac.setOSMajorVersion(27);
    auto& defaults = mac.defaults("com.brimloft.corvane");
    defaults.set("Varnholt.didPresentInitialConfiguration", true);
    defaults.set("Varnholt.shouldStartCollapsed", false);
    if (session.startCorvane()) return cost;
    session.advance(kSettleSeconds);
    auto manager = session.manager();
    cost.settled = manager && !manager->isCollapsed.get() && !manager->isScanning.get() &&
                   manager->runtimeMode() == MenuBarRuntimeMode::nativeVisibility;

    sim::ApplicationSpec app;
    app.bundleIdentifier = "com.example.launched";
    app.name = "Launched";
    sim::StatusItemSpec item;
    item.autosaveName = "Item-0";
    item.identifier = "com.example.launched.item";
    item.width = 24;
    item.joinsAfter = std::chrono::milliseconds(400);
    app.items = {item};

    mac.resetAccessibilityStats();
    rt::LogSink::shared().clear();
    const sim::Pid pid = mac.launch(app);
    session.advance(kWatchedSeconds);

    cost.agentScans = messagesTo(mac, mac.menuBarAgentPid());
    cost.extrasQueries = messagesTo(mac, pid);
    cost.accessibilityMessages = mac.accessibilityStats().total;
    for (const auto& entry : rt::LogSink::shared().entries())
        if (entry.text.starts_with("Launch watch scans;")) ++cost.watchRescans;
    if (manager)
        for (const auto& detected : manager->detectedItems.get())
            if (detected.snapshot.processIdentifier == pid) cost.detected = true;
    return cost;
}

void BM_LaunchWhileExpanded(benchmark::State& state) {
    LaunchCost cost;
    for (auto _ : state) {
        cost = runLaunch();
        benchmark::ClobberMemory();
    }
    if (!cost.settled || !cost.detected) {
        state.SkipWithError(!cost.settled ? "Corvane did not settle expanded in the native mode"
                                          : "the launched application's item was never detected");
        return;
    }
    state.counters["agent_scans"] = static_cast<double>(cost.agentScans);
    state.counters["scans_needed"] = 1;
    state.counters["watch_rescans"] = static_cast<double>(cost.watchRescans);
    state.counters["extras_queries"] = static_cast<double>(cost.extrasQueries);
    state.counters["ax_messages"] = static_cast<double>(cost.accessibilityMessages);
}

BENCHMARK(BM_LaunchWhileExpanded)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
