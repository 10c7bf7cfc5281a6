// Reading other applications' status items and menus as pins do: every live status item of the
// "default" Mac, and whole menus of 600 and 1,500 entries read with the budgets of a status-item
// menu and of a menu bar, and pin runs into status menus of 10, 100 and 500 entries. Reports the
// time per read and the Accessibility messages per item, per node or per run (each one a round trip
// to another process on a real Mac).

#include "Platform/runtime/Detached.hpp"
#include "Platform/sim/Mac.hpp"
#include "Sources/pins/MenuTreeReader.hpp"
#include "Sources/pins/PinnedActionsController.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

void BM_LiveStatusItems(benchmark::State& state) {
    sim::Mac mac("default");
    sim::Mac::Scope scope(mac);
    mac.runUntilIdle();
    std::size_t found = 0;
    mac.resetAccessibilityStats();
    for (auto _ : state) {
        auto items = LiveStatusItems::all();
        found = items.size();
        benchmark::DoNotOptimize(items);
    }
    const double messages = static_cast<double>(mac.accessibilityStats().total);
    const double reads = static_cast<double>(state.iterations());
    state.counters["items"] = static_cast<double>(found);
    state.counters["ax_messages_per_read"] = messages / reads;
    state.counters["ax_messages_per_item"] = messages / reads / static_cast<double>(found ? found : 1);
}

// A menu of `nodes` elements: top-level entries, each with a submenu of 19 entries, some with
// key equivalents and check marks.
sim::NodeID buildMenu(sim::Mac& mac, sim::Pid pid, int nodes) {
    auto entry = [&](const std::string& title, std::vector<sim::NodeID> children, int n) {
        std::map<std::string, ax::Value, std::less<>> attributes = {{"AXTitle", ax::Value(title)},
                                                                    {"AXEnabled", ax::Value(true)}};
        if (n % 5 == 0) {
            attributes["AXMenuItemCmdChar"] = ax::Value(std::string("K"));
            attributes["AXMenuItemCmdModifiers"] = ax::Value(std::int64_t(1));
        }
        if (n % 7 == 0) attributes["AXMenuItemMarkChar"] = ax::Value(std::string("\u2713"));
        return mac.addAXNode(pid, {.role = "AXMenuItem",
                                   .attributes = std::move(attributes),
                                   .children = std::move(children),
                                   .actions = {"AXPress", "AXCancel"}});
    };
    std::vector<sim::NodeID> top;
    int made = 1;
    for (int t = 0; made < nodes; ++t) {
        std::vector<sim::NodeID> inner;
        made += 2;
        for (int i = 0; i < 19 && made < nodes; ++i, ++made)
            inner.push_back(entry("Entry " + std::to_string(t) + "." + std::to_string(i), {}, i));
        const sim::NodeID submenu = mac.addAXNode(pid, {.role = "AXMenu", .children = std::move(inner)});
        top.push_back(entry("Menu " + std::to_string(t), {submenu}, t));
    }
    return mac.addAXNode(pid, {.role = "AXMenu", .children = std::move(top)});
}

void BM_MenuRead(benchmark::State& state) {
    const int nodes = static_cast<int>(state.range(0));
    sim::Mac mac("plain");
    sim::Mac::Scope scope(mac);
    mac.runUntilIdle();
    const sim::NodeID root = buildMenu(mac, mac.controlCenterPid(), nodes);
    const bool menuBar = nodes > MenuTreeReader::statusMenuNodes;
    MenuTreeReader reader(menuBar ? MenuTreeReader::menuBarDepth : MenuTreeReader::statusMenuDepth,
                          menuBar ? MenuTreeReader::menuBarNodes : MenuTreeReader::statusMenuNodes);
    const ax::Element element = mac.elementForNode(root);
    mac.resetAccessibilityStats();
    for (auto _ : state) {
        auto tree = reader.read(element);
        benchmark::DoNotOptimize(tree);
    }
    const double messages = static_cast<double>(mac.accessibilityStats().total);
    const double reads = static_cast<double>(state.iterations());
    const double read = static_cast<double>(reader.elements.size());
    state.counters["nodes"] = read;
    state.counters["ax_messages_per_read"] = messages / reads;
    state.counters["ax_messages_per_node"] = messages / reads / read;
    state.SetItemsProcessed(static_cast<std::int64_t>(read) * state.iterations());
}

// A pin run into a status item's menu of `entries` entries, the last one pinned: finding the item,
// opening its menu, reading it and pressing the entry. Reports the Accessibility messages per run.
void BM_PinRun(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    sim::Profile profile = *sim::builtinProfile("plain");
    sim::ApplicationSpec app;
    app.bundleIdentifier = "com.example.pinbench";
    app.name = "Pin Bench";
    sim::StatusItemSpec item;
    item.autosaveName = "Item";
    item.description = "Pin Bench";
    item.width = 24;
    item.preferredPosition = 100;
    for (int i = 0; i < entries; ++i)
        item.menu.push_back({.title = "Entry " + std::to_string(i)});
    app.items = {item};
    profile.applications.push_back(app);
    sim::Mac mac(profile);
    sim::Mac::Scope scope(mac);
    mac.runUntilIdle();

    PinnedAction pin;
    pin.id = rt::Uuid::generate();
    pin.bundleIdentifier = app.bundleIdentifier;
    pin.applicationName = app.name;
    pin.statusItem = {std::nullopt, std::string("Pin Bench"), 0};
    pin.path = {{"Entry " + std::to_string(entries - 1), std::nullopt}};
    pin.name = pin.path.back().title;

    bool pressed = true;
    mac.resetAccessibilityStats();
    for (auto _ : state) {
        auto result = rt::runBlocking(mac.loop(), [&] { return PinnedActionsController::perform(pin); });
        pressed = pressed && !std::holds_alternative<PinnedRunFailure>(result);
    }
    if (!pressed) state.SkipWithError("the pin did not run");
    const double messages = static_cast<double>(mac.accessibilityStats().total);
    const double runs = static_cast<double>(state.iterations());
    state.counters["ax_messages_per_run"] = messages / runs;
    state.counters["ax_messages_per_entry"] = messages / runs / entries;
}

} // namespace

BENCHMARK(BM_PinRun)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveStatusItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuRead)->Arg(600)->Arg(1500)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
