#include "Simulator/Simulate.hpp"

#include "Platform/runtime/Date.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/MenuKnobs.hpp"
#include "Platform/sim/SimCloud.hpp"
#include "Simulator/Commands.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/pins/PinnedActionStore.hpp"
#include "Sources/sync/SyncedLayout.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

// The vocabulary of simulated days: what a user and their Mac do, each word in the command
// language's own terms. A subsystem that adds words to the language adds its rows here.
namespace corvane_cli {

namespace {

using Lines = std::vector<std::string>;

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Applications that come and go during the day besides the profile's own.
struct PoolApplication {
    const char* bundle;
    const char* name;
    Lines items;
};
const std::vector<PoolApplication>& pool() {
    static const std::vector<PoolApplication> apps = {
        {"com.example.driftwood", "Driftwood", {"-:24"}},
        {"com.example.tallyho", "Tallyho", {"com.example.tallyho.main:28"}},
        {"com.example.kestrel", "Kestrel", {"kestrel.a:22", "kestrel.b:30"}},
        {"com.example.marrow", "Marrow", {"-:26", "-:24"}},
        {"com.example.ombra", "Ombra", {"ombra.status:40:\"Ombra Status\""}},
        // Items that join a while after their application launched.
        {"com.example.latecomer", "Latecomer", {"latecomer.one:24@+400ms", "latecomer.two:30@+3s"}},
        // Just installed: a new arrival.
        {"com.example.newcomer", "Newcomer", {"newcomer.status:24", "installed now"}},
    };
    return apps;
}

// An application to launch: one of the pool, or one quit earlier today, that is not running.
Lines launchSomething(DayContext& c) {
    Lines candidates;
    const auto running = c.runningApplications();
    auto isRunning = [&](const std::string& b) {
        return std::find(running.begin(), running.end(), b) != running.end();
    };
    for (const auto& app : pool()) {
        if (isRunning(app.bundle)) continue;
        std::string line = std::string("app launch ") + app.bundle + " " + quoted(app.name);
        for (const auto& item : app.items)
            line += " " + item;
        candidates.push_back(line);
    }
    for (const auto& [bundle, line] : c.quitApplications[c.mac])
        if (!isRunning(bundle)) candidates.push_back(line);
    if (candidates.empty()) return {};
    return {c.pick(candidates)};
}

Lines quitSomething(DayContext& c) {
    const auto running = c.runningApplications();
    if (running.empty()) return {};
    const std::string bundle = c.pick(running);
    const std::string again = c.launchLine(bundle);
    if (!again.empty()) c.quitApplications[c.mac][bundle] = again;
    return {"app quit " + bundle};
}

std::string size(DayContext& c) {
    static const std::vector<std::string> sizes = {"1280 800",  "1440 900",  "1512 982", "1920 1080",
                                                   "2560 1440", "3840 2160", "1024 768"};
    return c.pick(sizes);
}

// A running application's name and one of its status items, by the name `click` resolves.
struct RunningItem {
    std::string application;
    std::string item;
    const sim::StatusItem* status = nullptr;
    std::string bundle;
    std::size_t index = 0; // among its application's items, as `app resize-item` numbers them
};
std::vector<RunningItem> runningItems(DayContext& c) {
    std::vector<RunningItem> out;
    sim::Mac& mac = c.session.mac();
    for (const sim::Process* p : mac.runningProcesses()) {
        const std::string& bundle = p->spec.bundleIdentifier;
        if (bundle.rfind("com.apple.", 0) == 0 || bundle == MenuBarManager::ownBundleIdentifier()) continue;
        const auto items = mac.itemsOf(p->pid);
        for (std::size_t i = 0; i < items.size(); ++i)
            out.push_back({p->spec.name, bundle + "::status-item:" + std::to_string(i),
                           mac.statusItem(items[i]), bundle, i});
    }
    return out;
}

// A path through an item's menu to an entry that does something (titles, quoted), or nothing.
std::string menuPath(DayContext& c, const std::vector<sim::MenuItemSpec>& menu) {
    std::vector<const sim::MenuItemSpec*> entries;
    for (const auto& entry : menu)
        if (!entry.separator && !entry.title.empty()) entries.push_back(&entry);
    if (entries.empty()) return {};
    const sim::MenuItemSpec* entry = c.pick(entries);
    std::string path = " " + quoted(entry->title);
    if (!entry->submenu.empty()) path += menuPath(c, entry->submenu);
    return path;
}

// The names of the stored pins, in their order.
std::vector<std::string> pinNames(DayContext& c) {
    std::vector<std::string> names;
    const auto bytes =
        c.session.mac().defaults(MenuBarManager::ownBundleIdentifier()).data(PinnedActionStore::defaultsKey);
    if (!bytes) return names;
    const auto document = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!document.is_object() || !document.contains("pins") || !document["pins"].is_array()) return names;
    for (const auto& pin : document["pins"])
        if (pin.is_object() && pin.contains("name") && pin["name"].is_string())
            names.push_back(pin["name"].get<std::string>());
    return names;
}

Lines whenRunning(DayContext& c, Lines lines) {
    return c.corvaneRunning() ? lines : Lines{};
}

std::string resizeLine(const RunningItem& item, double width) {
    return "app resize-item " + item.bundle + " " + std::to_string(item.index) + " " +
           std::to_string(static_cast<int>(width));
}

// A new width for an item: a few points more (a counter gaining a digit), a title that grows a
// lot (a track name, a timer's text), a few points less, or back near where items start.
double changedWidth(DayContext& c, double width) {
    static const std::vector<double> steps = {4, 8, 26, 64, 150, -10, -30};
    if (width > 160) return 20 + 2 * static_cast<double>(c.below(10));
    return std::max(8.0, width + c.pick(steps));
}

// The system clock (Control Center's item of that identifier), with its application's numbering.
std::optional<RunningItem> systemClock(DayContext& c) {
    sim::Mac& mac = c.session.mac();
    const sim::Pid pid = mac.pidOf("com.apple.controlcenter");
    const auto items = mac.itemsOf(pid);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (const sim::StatusItem* item = mac.statusItem(items[i]);
            item && item->spec.identifier == "com.apple.menuextra.clock")
            return RunningItem{"Clock", "Clock", item, "com.apple.controlcenter", i};
    return std::nullopt;
}

// The user clicks the clock at a point of it (its right edge stays where it is as it widens), then
// Notification Center is dismissed again.
Lines clickClockAt(DayContext& c, double width) {
    sim::Mac& mac = c.session.mac();
    const auto clock = systemClock(c);
    if (!clock) return {};
    const auto frame = mac.itemAccessibilityFrame(mac.itemsOf(mac.pidOf(clock->bundle))[clock->index]);
    if (!frame) return {};
    const double right = frame->maxX();
    const double x =
        right - 1 - static_cast<double>(c.below(static_cast<std::uint64_t>(std::max(1.0, width - 2))));
    const std::string at =
        std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(frame->midY()));
    return {"mouse down " + at, "mouse up", c.chance(50) ? "wait 300ms" : "wait 2s", "key escape"};
}

// Corvane itself ends: as the user quits it, or a crash; then it starts again.
Lines endsAndStarts(DayContext& c) {
    return {c.chance(50) ? "corvane quit" : "corvane crash", "corvane start"};
}

// A pause inside Corvane's work: from a few tens of milliseconds to about a second.
std::string shortWait(DayContext& c) {
    return "wait " + std::to_string(50 + 50 * c.below(20)) + "ms";
}

// The entries of an item's top menu that an application may rebuild: those holding a submenu now,
// or whose submenu it set aside.
std::vector<std::pair<RunningItem, std::string>> rebuildableEntries(DayContext& c) {
    std::vector<std::pair<RunningItem, std::string>> out;
    const auto& aside = c.session.mac().service<sim::MenuKnobs>().setAsideSubmenus;
    sim::Mac& mac = c.session.mac();
    for (const auto& item : runningItems(c)) {
        if (!item.status) continue;
        for (const auto& entry : item.status->spec.menu)
            if (!entry.separator && !entry.title.empty() &&
                (!entry.submenu.empty() ||
                 aside.contains({mac.itemsOf(mac.pidOf(item.bundle))[item.index], entry.title})))
                out.emplace_back(item, entry.title);
    }
    return out;
}

// A stored pin as the days need it: its name, the item it names (as `click` resolves it), whether
// its first run was confirmed, and its shortcut's key when it is one the days give (Control-Option
// and a letter).
struct PinOnDisk {
    std::string name;
    std::string item;
    bool confirmed = false;
    std::string key;
};
std::vector<PinOnDisk> storedPins(DayContext& c) {
    std::vector<PinOnDisk> out;
    const auto bytes =
        c.session.mac().defaults(MenuBarManager::ownBundleIdentifier()).data(PinnedActionStore::defaultsKey);
    if (!bytes) return out;
    const auto document = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!document.is_object() || !document.contains("pins") || !document["pins"].is_array()) return out;
    static const std::map<std::int64_t, std::string> letters = {{35, "p"}, {37, "l"}, {32, "u"}};
    for (const auto& pin : document["pins"]) {
        if (!pin.is_object() || !pin.contains("name") || !pin["name"].is_string()) continue;
        PinOnDisk stored{pin["name"].get<std::string>(), {}, pin.value("hasConfirmedFirstRun", false), {}};
        const std::string bundle = pin.value("bundleIdentifier", std::string());
        if (pin.contains("statusItem") && pin["statusItem"].is_object() && !bundle.empty())
            stored.item =
                bundle + "::status-item:" + std::to_string(pin["statusItem"].value("index", std::int64_t{0}));
        if (pin.contains("hotKey") && pin["hotKey"].is_object() &&
            pin["hotKey"].value("modifiers", std::int64_t{0}) == 0xC0000)
            if (const auto letter = letters.find(pin["hotKey"].value("keyCode", std::int64_t{-1}));
                letter != letters.end())
                stored.key = "ctrl+opt+" + letter->second;
        out.push_back(std::move(stored));
    }
    return out;
}

// The user records a pin of a running item's menu, as "record a pin" does, clicking through to an
// entry: the lines, and the pin as it will be stored (named after the entry), or nothing.
std::optional<std::pair<Lines, PinOnDisk>> recordedPin(DayContext& c) {
    std::vector<RunningItem> withMenus;
    for (const auto& item : runningItems(c))
        if (item.status && !item.status->spec.menu.empty()) withMenus.push_back(item);
    if (withMenus.empty()) return std::nullopt;
    const RunningItem& item = c.pick(withMenus);
    std::string path;
    std::string last;
    for (const auto* menu = &item.status->spec.menu; menu && !menu->empty();) {
        std::vector<const sim::MenuItemSpec*> entries;
        for (const auto& entry : *menu)
            if (!entry.separator && !entry.title.empty()) entries.push_back(&entry);
        if (entries.empty()) break;
        const sim::MenuItemSpec* entry = c.pick(entries);
        path += " " + quoted(entry->title);
        last = entry->title;
        menu = entry->submenu.empty() ? nullptr : &entry->submenu;
    }
    if (last.empty()) return std::nullopt;
    Lines lines;
    // Items stand in view only while the bar is expanded.
    const auto manager = c.session.manager();
    if (manager && manager->isCollapsed.get()) lines = {"click control", "wait 2s"};
    lines.insert(lines.end(), {"click control right", "choose \"Record a Pin…\"", "wait 500ms",
                               "click " + quoted(item.item), "wait 500ms",
                               "click menu " + quoted(item.item) + path, "wait 1s", "key return", "wait 1s"});
    return std::pair{lines, PinOnDisk{last, item.item, false, {}}};
}

// The user's hand rests on the desktop while a pin runs, from the control's menu, the Pins window
// or its hot key, and comes down on the desktop at some moment of the pin's work: at once, or
// about when a pin of an item that opens only on a click posts its click (it first asks for a
// press, and clicks once that came to nothing). Such an item is made now and then for the run;
// with no pin stored, the user records one first.
Lines pressDuringAPinsRun(DayContext& c) {
    if (!c.corvaneRunning()) return {};
    Lines lines;
    const auto pins = storedPins(c);
    PinOnDisk chosen;
    if (pins.empty()) {
        auto recorded = recordedPin(c);
        if (!recorded) return {};
        lines = std::move(recorded->first);
        chosen = std::move(recorded->second);
    } else {
        chosen = c.pick(pins);
    }
    const PinOnDisk& pin = chosen;
    lines.push_back("pointer to desktop");
    // The fault knob knows an item by the name the Mac gives it.
    const std::string knobName = [&] {
        const auto split = pin.item.find("::status-item:");
        if (split == std::string::npos) return std::string();
        sim::Mac& mac = c.session.mac();
        const auto items = mac.itemsOf(mac.pidOf(pin.item.substr(0, split)));
        const std::size_t index = std::strtoul(pin.item.c_str() + split + 14, nullptr, 10);
        return index < items.size() ? mac.itemName(items[index]) : std::string();
    }();
    const bool clickOnly = !knobName.empty() && c.chance(50);
    if (clickOnly) {
        lines.push_back("fault press-ignored " + quoted(knobName));
        // A click reaches only an item in view: the bar is expanded first (a recording did already).
        const auto manager = c.session.manager();
        if (pins.size() > 0 && manager && manager->isCollapsed.get())
            lines.insert(lines.end(), {"click control", "wait 2s", "pointer to desktop"});
    }
    switch (c.below(pin.key.empty() ? 2 : 3)) {
    case 0:
        lines.insert(lines.end(),
                     {"click control right", "choose " + quoted(pin.name), "pointer to desktop"});
        break;
    case 1:
        lines.insert(lines.end(), {"click control right", "choose \"Edit Pins…\"", "wait 1s",
                                   "pointer to desktop", "press \"Run\" in " + quoted(pin.name)});
        break;
    default:
        lines.push_back("key " + pin.key);
        break;
    }
    // A first run asks first: the pin's work starts once the user says yes.
    if (!pin.confirmed) lines.insert(lines.end(), {"wait 1s", "press \"Run\""});
    const std::uint64_t after = c.chance(50) ? c.below(81) : 1150 + 10 * c.below(31);
    if (after > 0) lines.push_back("wait " + std::to_string(after) + "ms");
    lines.push_back(c.chance(50) ? "mouse down" : "mouse down desktop");
    lines.push_back("wait " + std::to_string(50 + 50 * c.below(5)) + "ms");
    lines.push_back("mouse up");
    lines.insert(lines.end(), {"wait 3s", "key escape", "wait 2s"});
    if (clickOnly) lines.push_back("fault press-ignored " + quoted(knobName) + " off");
    return lines;
}

// The other Mac of the account, as its stamps name it.
const char* const peerDevice = "5EEDED00-0000-4000-8000-00000000PEER";

// A pin the other Mac made of an entry of a running item's menu, with a new id, or nothing.
std::optional<SyncedPin> theirPin(DayContext& c, const SyncedLayout& layout) {
    std::vector<RunningItem> withMenus;
    for (const auto& item : runningItems(c))
        if (item.status && !item.status->spec.menu.empty()) withMenus.push_back(item);
    if (withMenus.empty()) return std::nullopt;
    const RunningItem& item = c.pick(withMenus);
    SyncedPin pin;
    char id[40];
    std::snprintf(id, sizeof id, "5EEDED00-0000-4000-8000-%012llu",
                  static_cast<unsigned long long>(c.below(1000000000000ULL)));
    pin.id = rt::Uuid::parse(id).value_or(rt::Uuid{});
    pin.name = "Theirs " + std::to_string(layout.pins.size() + 1);
    pin.bundleIdentifier = item.bundle;
    pin.applicationName = item.application;
    pin.statusItem.identifier = item.status->spec.identifier;
    pin.statusItem.label = item.status->spec.title ? item.status->spec.title : item.status->spec.description;
    pin.statusItem.index = static_cast<std::int64_t>(item.index);
    const std::vector<sim::MenuItemSpec>* menu = &item.status->spec.menu;
    while (menu && !menu->empty()) {
        std::vector<const sim::MenuItemSpec*> entries;
        for (const auto& entry : *menu)
            if (!entry.separator && !entry.title.empty()) entries.push_back(&entry);
        if (entries.empty()) break;
        const sim::MenuItemSpec* entry = c.pick(entries);
        pin.path.push_back({entry->title, entry->identifier});
        menu = entry->submenu.empty() ? nullptr : &entry->submenu;
    }
    if (pin.path.empty()) return std::nullopt;
    return pin;
}

std::string writeLayout(const SyncedLayout& layout) {
    return "icloud write " + std::string(SyncedLayout::storeKey) + " " + layout.encoded();
}

// Another Mac of the account changes one thing there: an application's items hidden or shown, a
// pin of an item's menu, "Hide new menu bar icons" or the toggle shortcut. It writes the account's
// layout as it has it, with that change stamped now.
Lines anotherMacTeaches(DayContext& c) {
    sim::CloudClient& cloud = c.session.mac().service<sim::CloudClient>();
    if (!cloud.account()) return {};
    std::string why;
    SyncedLayout layout = accountLayout(cloud, why).value_or(SyncedLayout{});
    const SyncStamp stamp{c.session.world().clock().now(), peerDevice, true};
    const auto items = runningItems(c);
    switch (c.below(4)) {
    case 0: {
        if (items.empty()) return {};
        const RunningItem& item = c.pick(items);
        layout.items[item.bundle] = {c.chance(60) ? SyncedPlacement::hidden : SyncedPlacement::visible,
                                     item.bundle, item.application, stamp};
        break;
    }
    case 1: {
        const auto pin = theirPin(c, layout);
        if (!pin) return {};
        layout.pins[pin->id.text()] = {*pin, static_cast<std::int64_t>(layout.pins.size()), stamp};
        break;
    }
    case 2:
        layout.preferences["autoHideNewArrivals"] = {SyncedValue::boolean(c.chance(50)), stamp};
        break;
    default:
        // ⌃⌥K or ⌃⌥J.
        layout.preferences["toggleShortcut"] = {
            SyncedValue::shortcut(HotKeyShortcut(c.chance(50) ? 40u : 38u, std::uint64_t{0xC0000})), stamp};
        break;
    }
    return {writeLayout(layout)};
}

// Two Macs apart give one combination to two pins seconds apart: the other Mac to a pin it makes,
// this Mac's user to one of the pins here, either first. The other Mac's layout arrives when it
// is back, after this Mac's choice (so this Mac's field never saw the other pin hold it), stamped
// when its user chose.
Lines twoMacsGiveOneShortcut(DayContext& c) {
    sim::CloudClient& cloud = c.session.mac().service<sim::CloudClient>();
    if (!cloud.account() || !c.corvaneRunning()) return {};
    // With no pin here, the user records one first.
    Lines recording;
    std::vector<PinOnDisk> pins = storedPins(c);
    if (pins.empty())
        if (auto recorded = recordedPin(c)) {
            recording = std::move(recorded->first);
            pins.push_back(std::move(recorded->second));
        }
    if (pins.empty()) return {};
    std::string why;
    SyncedLayout layout = accountLayout(cloud, why).value_or(SyncedLayout{});
    auto pin = theirPin(c, layout);
    if (!pin) return {};
    // ⌃⌥P, ⌃⌥L or ⌃⌥U.
    static const std::vector<std::pair<std::uint32_t, std::string>> combos = {
        {35, "ctrl+opt+p"}, {37, "ctrl+opt+l"}, {32, "ctrl+opt+u"}};
    const auto& [keyCode, combo] = c.pick(combos);
    const auto gap = std::chrono::seconds(1 + c.below(9));
    const bool theirsFirst = c.chance(50);
    // This Mac's choice comes after the recording's pauses; the other Mac's a gap before or after it.
    std::chrono::milliseconds paused{0};
    for (const auto& line : recording)
        if (line.starts_with("wait "))
            paused += line.ends_with("ms") ? std::chrono::milliseconds(std::stoll(line.substr(5)))
                                           : std::chrono::seconds(std::stoll(line.substr(5)));
    const rt::WallTime chosen = c.session.world().clock().now() + paused +
                                (theirsFirst ? std::chrono::milliseconds(0) : std::chrono::milliseconds(gap));
    pin->hotKey = HotKeyShortcut(keyCode, std::uint64_t{0xC0000});
    pin->hotKeySetAt = chosen;
    layout.pins[pin->id.text()] = {*pin, static_cast<std::int64_t>(layout.pins.size()),
                                   SyncStamp{chosen, peerDevice, true}};
    const std::string ours = "hotkey assign " + quoted(c.pick(pins).name) + " " + combo;
    const std::string wait = "wait " + std::to_string(gap.count()) + "s";
    Lines lines = theirsFirst ? Lines{wait, ours, "wait 2s", writeLayout(layout), "wait 30s"}
                              : Lines{ours, wait, writeLayout(layout), "wait 30s"};
    lines.insert(lines.begin(), recording.begin(), recording.end());
    return lines;
}

// Another Mac whose recorder took a shortcut macOS or most apps use writes it as the toggle's.
Lines anotherMacsReservedToggle(DayContext& c) {
    sim::CloudClient& cloud = c.session.mac().service<sim::CloudClient>();
    if (!cloud.account()) return {};
    std::string why;
    SyncedLayout layout = accountLayout(cloud, why).value_or(SyncedLayout{});
    // ⌘Q, ⌘C, ⌘V or ⌘W.
    static const std::vector<std::uint32_t> keys = {12, 8, 9, 13};
    layout.preferences["toggleShortcut"] = {
        SyncedValue::shortcut(HotKeyShortcut(c.pick(keys), std::uint64_t{0x100000})),
        SyncStamp{c.session.world().clock().now(), peerDevice, true}};
    return {writeLayout(layout)};
}

} // namespace

const std::vector<SimulatedWord>& simulatedVocabulary() {
    static const std::vector<SimulatedWord> words = {
        // Applications.
        {"launch", 6, false, launchSomething},
        {"quit application", 4, false, quitSomething},
        {"quit during a scan", 2, false,
         [](DayContext& c) -> Lines {
             Lines lines = launchSomething(c);
             Lines quit = quitSomething(c);
             if (lines.empty() || quit.empty()) return {};
             lines.push_back(c.chance(50) ? "wait 300ms" : "wait 450ms");
             lines.push_back(quit[0]);
             return lines;
         }},
        {"quit during an apply's drags", 2, false,
         [](DayContext& c) -> Lines {
             if (!c.configurationShown()) return {};
             Lines change = c.chance(50) ? quitSomething(c) : launchSomething(c);
             if (change.empty()) return {};
             return {"press \"Apply & Hide\"", c.chance(50) ? "wait 150ms" : "wait 700ms", change[0]};
         }},
        // The control item, its menu and the hot key.
        {"click control", 8, false,
         [](DayContext& c) -> Lines { return c.corvaneRunning() ? Lines{"click control"} : Lines{}; }},
        {"control menu", 2, false,
         [](DayContext& c) -> Lines {
             return c.corvaneRunning() ? Lines{"click control right", "key escape"} : Lines{};
         }},
        {"configure", 3, false,
         [](DayContext& c) -> Lines {
             return c.corvaneRunning() ? Lines{"click control right", "choose \"Configure Items…\""}
                                       : Lines{};
         }},
        {"hot key", 6, false, [](DayContext&) -> Lines { return {"key ctrl+opt+h"}; }},
        {"escape", 2, false, [](DayContext&) -> Lines { return {"key escape"}; }},
        {"click an item", 3, false,
         [](DayContext& c) -> Lines {
             const auto items = c.clickableItems();
             if (items.empty()) return {};
             return {"click " + quoted(c.pick(items)), "key escape"};
         }},
        // The configuration.
        {"drag a row", 8, false,
         [](DayContext& c) -> Lines {
             if (!c.configurationShown()) return {};
             const auto rows = c.movableRows();
             if (rows.empty()) return {};
             return {"drag " + quoted(c.pick(rows)) + " to " + (c.chance(50) ? "\"Hidden\"" : "\"Shown\"")};
         }},
        {"edit the configuration", 4, false,
         [](DayContext& c) -> Lines {
             if (!c.corvaneRunning()) return {};
             Lines lines;
             if (!c.configurationShown()) lines = {"click control right", "choose \"Configure Items…\""};
             const auto rows = c.movableRows();
             for (std::uint64_t i = 0, n = rows.empty() ? 0 : 1 + c.below(3); i < n; ++i)
                 lines.push_back("drag " + quoted(c.pick(rows)) + " to " +
                                 (c.chance(50) ? "\"Hidden\"" : "\"Shown\""));
             if (c.chance(60)) lines.push_back("press \"Apply & Hide\"");
             return lines;
         }},
        {"quit Corvane during an apply", 1, false,
         [](DayContext& c) -> Lines {
             if (!c.configurationShown()) return {};
             return {"press \"Apply & Hide\"", c.chance(50) ? "wait 100ms" : "wait 400ms", "corvane quit",
                     "corvane start"};
         }},
        {"apply", 4, false,
         [](DayContext& c) -> Lines {
             return c.configurationShown() ? Lines{"press \"Apply & Hide\""} : Lines{};
         }},
        {"restart Corvane", 1, false,
         [](DayContext& c) -> Lines {
             return c.corvaneRunning() ? Lines{"corvane quit", "corvane start"} : Lines{"corvane start"};
         }},
        // Displays.
        {"screen", 2, false,
         [](DayContext& c) -> Lines {
             const std::size_t count = c.session.mac().screenSpecs().size();
             const auto roll = c.below(3);
             if (roll == 0 && count < 3) return {"screen add " + size(c)};
             if (roll == 1 && count > 1) return {"screen remove " + std::to_string(1 + c.below(count - 1))};
             return {"screen resize " + std::to_string(c.below(count)) + " " + size(c)};
         }},
        // The Mac's faults.
        {"trust revoked", 2, true,
         [](DayContext& c) -> Lines { return c.session.mac().isTrusted() ? Lines{"trust off"} : Lines{}; }},
        {"trust granted", 3, false,
         [](DayContext& c) -> Lines { return c.session.mac().isTrusted() ? Lines{} : Lines{"trust on"}; }},
        {"ignored moves", 1, true,
         [](DayContext& c) -> Lines {
             return {c.chance(20) ? "fault ignore-moves always"
                                  : "fault ignore-moves " + std::to_string(1 + c.below(3))};
         }},
        {"moves work again", 1, false, [](DayContext&) -> Lines { return {"fault ignore-moves off"}; }},
        {"event creation fails", 1, true,
         [](DayContext& c) -> Lines { return {"fault event-creation " + std::to_string(1 + c.below(3))}; }},
        {"control behind the notch", 1, true,
         [](DayContext& c) -> Lines {
             if (!c.corvaneRunning()) return {};
             return {"fault control-in-notch 1", "corvane quit", "corvane start"};
         }},
        // The tray: a chosen cell, an entry opened with no tray shown, the menu dismissed again.
        {"press a tray cell", 3, false,
         [](DayContext& c) -> Lines {
             const auto items = runningItems(c);
             if (!c.corvaneRunning() || items.empty()) return {};
             const std::string name = quoted(c.pick(items).application);
             return {"press cell " + name, "wait 2s", "menu close " + name};
         }},
        {"open from the tray", 2, false,
         [](DayContext& c) -> Lines {
             const auto items = runningItems(c);
             if (!c.corvaneRunning() || items.empty()) return {};
             const std::string name = quoted(c.pick(items).application);
             return {"tray activate " + name, c.chance(50) ? "wait 2s" : "wait 300ms", "menu close " + name};
         }},
        // The system: its version (the native mode from 27 on), the clock, slots handed out late.
        {"another OS version", 1, false,
         [](DayContext& c) -> Lines {
             const bool running = c.corvaneRunning();
             Lines lines;
             if (running) lines.push_back("corvane quit");
             lines.push_back(c.session.mac().osMajorVersion() >= 27 ? "os 26" : "os 27");
             if (running) lines.push_back("corvane start");
             return lines;
         }},
        {"click the clock", 2, false,
         [](DayContext& c) -> Lines {
             return {"mouse down \"Clock\"", "mouse up", c.chance(50) ? "wait 200ms" : "wait 12s",
                     c.chance(50) ? "mouse down desktop" : "key escape", "mouse up"};
         }},
        {"slots handed out late", 1, true,
         [](DayContext& c) -> Lines {
             return {c.chance(50) ? "fault slot-delay 2s" : "fault slot-delay 300ms"};
         }},
        {"slots on time", 1, false, [](DayContext&) -> Lines { return {"fault slot-delay off"}; }},
        // The visibility interface of the native mode answers twice, late, with a refusal, never, or
        // takes Corvane's own items along; it comes back to normal more often than it fails.
        {"the visibility interface fails", 1, true,
         [](DayContext& c) -> Lines {
             static const std::vector<std::string> faults = {
                 "fault visibility twice",           "fault visibility late 500ms",
                 "fault visibility reject \"busy\"", "fault visibility silent",
                 "fault visibility nil-assertion",   "fault visibility drop-control"};
             return c.session.mac().osMajorVersion() >= 27 ? Lines{c.pick(faults)} : Lines{};
         }},
        {"the visibility interface recovers", 2, false,
         [](DayContext& c) -> Lines {
             return c.session.mac().osMajorVersion() >= 27 ? Lines{"fault visibility off"} : Lines{};
         }},
        // Pins: recorded from a menu, pressed in the Pinned window, reordered there.
        {"record a pin", 3, false,
         [](DayContext& c) -> Lines {
             std::vector<RunningItem> withMenus;
             for (const auto& item : runningItems(c))
                 if (item.status && !item.status->spec.menu.empty()) withMenus.push_back(item);
             if (!c.corvaneRunning() || withMenus.empty()) return {};
             const RunningItem& item = c.pick(withMenus);
             const std::string path = menuPath(c, item.status->spec.menu);
             Lines lines;
             // Items stand in view only while the bar is expanded.
             const auto manager = c.session.manager();
             if (manager && manager->isCollapsed.get()) lines = {"click control", "wait 2s"};
             lines.insert(lines.end(), {"click control right", "choose \"Record a Pin…\"", "wait 500ms"});
             // The press that opens the menu, then a click on a row, Escape, or one drag through it.
             const auto ending = c.below(4);
             if (ending == 3 && !path.empty()) {
                 lines.push_back("drag-choose " + quoted(item.item) + path);
             } else {
                 lines.insert(lines.end(), {"click " + quoted(item.item), "wait 500ms"});
                 lines.push_back(ending == 0 || path.empty() ? "key escape"
                                                             : "click menu " + quoted(item.item) + path);
             }
             lines.push_back("wait 1s");
             // What was captured is saved, or the sheet is cancelled.
             lines.push_back(c.chance(80) ? "key return" : "press \"Cancel\"");
             return lines;
         }},
        {"click watch refused", 1, true, [](DayContext&) -> Lines { return {"fault global-monitor fails"}; }},
        {"click watch back", 1, false, [](DayContext&) -> Lines { return {"fault global-monitor off"}; }},
        {"edit pins", 2, false,
         [](DayContext& c) -> Lines {
             const auto names = pinNames(c);
             if (!c.corvaneRunning() || names.empty()) return {};
             Lines lines = {"click control right", "choose \"Edit Pins…\"", "wait 1s"};
             const std::string name = quoted(c.pick(names));
             if (c.chance(50)) {
                 lines.push_back("press \"Run\" in " + name);
                 lines.push_back("wait 1s");
                 if (c.chance(50)) lines.push_back("press \"Run\"");
             } else {
                 lines.push_back("drag row " + name + " to " + std::to_string(c.below(names.size())));
             }
             return lines;
         }},
        // The features' settings and synced order.
        {"settings", 1, false,
         [](DayContext& c) -> Lines {
             static const std::vector<std::string> styles = {"Corner dot", "Count pill", "Dot and a notice",
                                                             "Tinted glyph"};
             Lines lines = {"click control right", "choose \"Settings…\"", "wait 1s"};
             if (c.chance(50))
                 lines.push_back("pick \"Show battery drain on the Corvane icon as\" " +
                                 quoted(c.pick(styles)));
             else
                 lines.push_back("press \"Hide new menu bar icons when they first appear\"");
             return whenRunning(c, lines);
         }},
        {"order from another Mac", 1, false,
         [](DayContext& c) -> Lines {
             auto bundles = c.runningApplications();
             if (bundles.empty()) return {};
             for (std::size_t i = bundles.size() - 1; i > 0; --i)
                 std::swap(bundles[i], bundles[c.below(i + 1)]);
             std::string list;
             for (const auto& b : bundles)
                 list += (list.empty() ? "" : ", ") + quoted(b);
             return {"defaults write Corvane.cloudSync.pendingItemOrder [" + list + "]"};
         }},
        // An order from another Mac put in effect by an apply, and the bar changing under its drags
        // at any moment: an application quits or comes, a screen changes size, the hot key.
        {"change during a synced order", 2, false,
         [](DayContext& c) -> Lines {
             auto bundles = c.runningApplications();
             if (!c.configurationShown() || bundles.size() < 2) return {};
             for (std::size_t i = bundles.size() - 1; i > 0; --i)
                 std::swap(bundles[i], bundles[c.below(i + 1)]);
             std::string list;
             for (const auto& b : bundles)
                 list += (list.empty() ? "" : ", ") + quoted(b);
             Lines change;
             switch (c.below(4)) {
             case 0:
                 change = quitSomething(c);
                 break;
             case 1:
                 change = launchSomething(c);
                 break;
             case 2:
                 change = {"screen resize 0 " + size(c)};
                 break;
             default:
                 change = {"key ctrl+opt+h"};
                 break;
             }
             if (change.empty()) return {};
             return {"defaults write Corvane.cloudSync.pendingItemOrder [" + list + "]",
                     "press \"Apply & Hide\"", "wait " + std::to_string(100 + 10 * c.below(300)) + "ms",
                     change[0]};
         }},
        // iCloud and power.
        {"iCloud account", 2, false,
         [](DayContext& c) -> Lines { return {c.chance(85) ? "icloud account me" : "icloud signout"}; }},
        {"iCloud notice", 1, true,
         [](DayContext& c) -> Lines {
             static const std::vector<std::string> notices = {
                 "icloud notice 0 [\"Corvane.layout.v1\"]",
                 "icloud notice 1",
                 "icloud notice 2 []",
                 "icloud notice 3 [\"Corvane.layout.v1\"]",
                 "icloud notice none",
                 "icloud notice \"text\" 7",
                 "icloud notice 99 [\"Corvane.layout.v1\",\"other\"]"};
             return {c.pick(notices)};
         }},
        {"iCloud misbehaves", 1, true,
         [](DayContext& c) -> Lines {
             static const std::vector<std::string> faults = {"icloud quota 850", "icloud quota off",
                                                             "icloud latency 2s", "icloud latency 0s",
                                                             "icloud write Corvane.layout.v1 \"not json\""};
             return {c.pick(faults)};
         }},
        {"power", 2, false,
         [](DayContext& c) -> Lines {
             static const std::vector<std::string> sources = {"power battery", "power ac", "power none"};
             return {c.pick(sources)};
         }},
        {"a hungry application", 1, false,
         [](DayContext& c) -> Lines {
             const auto bundles = c.runningApplications();
             if (bundles.empty()) return {};
             return {"app load " + c.pick(bundles) + " cpu " + (c.chance(70) ? "25" : "0")};
         }},
        // The user's hand: a button held on the desktop (a window drag, a selection) that comes down
        // at some moment of what Corvane does next (a tray press, the hot key, the clock, an apply's
        // drags), shorter or longer than Corvane waits for it.
        {"a hold across Corvane's work", 2, true,
         [](DayContext& c) -> Lines {
             Lines lines;
             const auto items = runningItems(c);
             switch (c.below(4)) {
             case 0:
                 if (c.corvaneRunning() && !items.empty())
                     lines.push_back("tray activate " + quoted(c.pick(items).application));
                 break;
             case 1:
                 lines.push_back("key ctrl+opt+h");
                 break;
             case 2:
                 lines = {"mouse down \"Clock\"", "mouse up"};
                 break;
             default:
                 if (c.configurationShown()) lines.push_back("press \"Apply & Hide\"");
                 break;
             }
             lines.push_back("wait " + std::to_string(20 + 10 * c.below(70)) + "ms");
             lines.push_back("mouse down desktop");
             lines.push_back("wait " + std::to_string(200 + 100 * c.below(60)) + "ms");
             lines.push_back("mouse up");
             return lines;
         }},
        // The user's hand across a pin's run: a press on the desktop as the pin opens its item.
        {"a press during a pin's run", 2, false, pressDuringAPinsRun},
        // Widths that change: a title or a counter growing and shrinking, a meter that moves every
        // few seconds, several at once on a full lane, the clock by a few points.
        {"an item's width changes", 4, false,
         [](DayContext& c) -> Lines {
             const auto items = runningItems(c);
             if (items.empty()) return {};
             const RunningItem& item = c.pick(items);
             return {resizeLine(item, changedWidth(c, item.status ? item.status->spec.width : 24))};
         }},
        {"a meter moves", 1, false,
         [](DayContext& c) -> Lines {
             const auto items = runningItems(c);
             if (items.empty()) return {};
             const RunningItem& item = c.pick(items);
             Lines lines;
             const double base = item.status ? std::min(item.status->spec.width, 120.0) : 30;
             for (std::uint64_t i = 0, n = 3 + c.below(4); i < n; ++i) {
                 lines.push_back(resizeLine(item, base + static_cast<double>(c.below(5)) * 6));
                 lines.push_back(c.chance(50) ? "wait 3s" : "wait 2s");
             }
             return lines;
         }},
        {"growths on a full lane", 2, false,
         [](DayContext& c) -> Lines {
             const auto items = runningItems(c);
             if (!c.corvaneRunning() || items.empty()) return {};
             Lines lines;
             // Apply & Hide fills the lane first when Configure is open; otherwise the bar is as it is.
             if (c.configurationShown()) lines = {"press \"Apply & Hide\"", "wait 5s"};
             for (std::uint64_t i = 0, n = 1 + c.below(3); i < n; ++i) {
                 const RunningItem& item = c.pick(items);
                 const double width = item.status ? item.status->spec.width : 24;
                 lines.push_back(resizeLine(item, std::min(400.0, width + (c.chance(50) ? 64 : 150))));
                 // A second growth may come during Corvane's answer to the first.
                 lines.push_back(shortWait(c));
             }
             if (c.chance(40)) lines.push_back("key ctrl+opt+h");
             return lines;
         }},
        {"the clock widens", 2, false,
         [](DayContext& c) -> Lines {
             const auto clock = systemClock(c);
             if (!clock || !clock->status) return {};
             static const std::vector<double> widths = {120, 128, 136, 150};
             const double width = c.pick(widths);
             Lines lines = {resizeLine(*clock, width), c.chance(50) ? "wait 1s" : "wait 5m"};
             // Widths are laid out by then; the click's point is taken from the frame as it is now,
             // whose right edge does not move.
             Lines click = clickClockAt(c, width);
             lines.insert(lines.end(), click.begin(), click.end());
             return lines;
         }},
        // Accounts: another Mac of the account changes things; this Mac goes to another account and
        // comes back, while Corvane runs or while it is quit.
        {"another Mac of the account", 3, false, anotherMacTeaches},
        {"one shortcut from two Macs apart", 2, false, twoMacsGiveOneShortcut},
        {"a reserved toggle from another Mac", 1, false, anotherMacsReservedToggle},
        {"another account and back", 2, false,
         [](DayContext& c) -> Lines {
             const bool running = c.corvaneRunning();
             Lines lines;
             const bool whileQuit = running && c.chance(40);
             if (whileQuit) lines.push_back("corvane quit");
             lines.push_back(c.chance(70) ? "icloud account two" : "icloud account three");
             if (whileQuit) lines.push_back("corvane start");
             if (c.chance(70)) {
                 lines.push_back(c.chance(50) ? "wait 30s" : "wait 5m");
                 const bool backWhileQuit = c.chance(40);
                 if (backWhileQuit) lines.push_back("corvane quit");
                 lines.push_back("icloud account me");
                 if (backWhileQuit) lines.push_back("corvane start");
             }
             return lines;
         }},
        // Items that come and go: a menu rebuilt (an entry turned into a plain one and back), a
        // one-item application adding and dropping a second item, a second copy started and quit.
        {"a menu rebuilt", 2, false,
         [](DayContext& c) -> Lines {
             const auto entries = rebuildableEntries(c);
             if (entries.empty()) return {};
             const auto& [item, title] = c.pick(entries);
             bool plain = false;
             if (item.status)
                 for (const auto& entry : item.status->spec.menu)
                     if (entry.title == title && !entry.submenu.empty()) plain = true;
             Lines lines = {"app menu-entry " + item.bundle + " " + std::to_string(item.index) + " " +
                            quoted(title) + (plain ? " plain" : " submenu")};
             const auto names = pinNames(c);
             if (c.corvaneRunning() && !names.empty() && c.chance(60)) {
                 lines.insert(lines.end(), {"click control right", "choose \"Edit Pins…\"", "wait 1s",
                                            "press \"Run\" in " + quoted(c.pick(names)), "wait 2s"});
                 if (c.chance(50)) lines.push_back("press \"Run\"");
                 lines.push_back("wait 1s");
             }
             return lines;
         }},
        {"a second item for a while", 2, false,
         [](DayContext& c) -> Lines {
             std::vector<RunningItem> single;
             for (const auto& bundle : c.runningApplications()) {
                 sim::Mac& mac = c.session.mac();
                 if (mac.itemsOf(mac.pidOf(bundle)).size() != 1) continue;
                 for (const auto& item : runningItems(c))
                     if (item.bundle == bundle) single.push_back(item);
             }
             if (single.empty()) return {};
             const RunningItem& item = c.pick(single);
             const std::string ident = c.chance(50) ? "-" : item.bundle + ".second";
             Lines lines = {"app add-item " + item.bundle + " " + ident + ":22:\"Second\" \"Open\"",
                            c.chance(50) ? "wait 2s" : "wait 1m"};
             // The user shows or hides the application's first item meanwhile and applies.
             if (c.corvaneRunning() && c.chance(60)) {
                 lines.insert(lines.end(), {"click control right", "choose \"Configure Items…\"",
                                            "drag " + quoted(item.item) + " to " +
                                                (c.chance(50) ? "\"Hidden\"" : "\"Shown\""),
                                            "press \"Apply & Hide\"", "wait 10s"});
             }
             lines.push_back("app remove-item " + item.bundle + " 1");
             return lines;
         }},
        // An application with two items whose menus hold the same entry: the user pins the second
        // item's, then the application drops that item while the pin names it, and the pin is run.
        {"a pinned item of two goes", 2, false,
         [](DayContext& c) -> Lines {
             if (!c.corvaneRunning()) return {};
             const std::string bundle = "com.example.ledger";
             const std::string second = quoted(bundle + "::status-item:1");
             // Launched once; each item it no longer has it adds again, Home as its second.
             sim::Mac& mac = c.session.mac();
             const sim::Pid pid = mac.pidOf(bundle);
             const std::size_t has = pid != 0 ? mac.itemsOf(pid).size() : 0;
             if (has > 2) return {};
             Lines lines;
             if (pid == 0) lines.push_back("app launch " + bundle + " \"Ledger\"");
             if (has == 0)
                 lines.push_back("app add-item " + bundle + " ledger.work:24:\"Work\" \"Sync Now\"");
             if (has < 2) lines.push_back("app add-item " + bundle + " ledger.home:24:\"Home\" \"Sync Now\"");
             lines.push_back("wait 2s");
             const auto manager = c.session.manager();
             if (manager && manager->isCollapsed.get())
                 lines.insert(lines.end(), {"click control", "wait 2s"});
             lines.insert(lines.end(),
                          {"click control right", "choose \"Record a Pin…\"", "wait 500ms", "click " + second,
                           "wait 500ms", "click menu " + second + " \"Sync Now\"", "wait 1s", "key return",
                           c.chance(50) ? "wait 2s" : "wait 1m", "app remove-item " + bundle + " 1",
                           "wait 1s"});
             if (c.chance(50))
                 lines.insert(lines.end(), {"click control right", "choose \"Sync Now\""});
             else
                 lines.insert(lines.end(), {"click control right", "choose \"Edit Pins…\"", "wait 1s",
                                            "press \"Run\" in \"Sync Now\""});
             lines.insert(lines.end(), {"wait 1s", c.chance(50) ? "press \"Run\"" : "key escape", "wait 1s"});
             return lines;
         }},
        {"a second copy", 2, false,
         [](DayContext& c) -> Lines {
             const auto bundles = c.runningApplications();
             if (bundles.empty()) return {};
             const std::string bundle = c.pick(bundles);
             sim::Mac& mac = c.session.mac();
             const sim::Process* first = mac.process(mac.pidOf(bundle));
             std::string line = c.launchLine(bundle);
             if (!first || line.empty()) return {};
             const std::string name = first->spec.name;
             // One copy at a time: the first running copy is the original while another runs.
             if (name.ends_with(" Copy") || mac.pidOf(bundle) == 0) return {};
             const std::string copy = name + " Copy";
             for (const sim::Process* p : mac.runningProcesses())
                 if (p->spec.bundleIdentifier == bundle && p->spec.name == copy) return {};
             line.replace(line.find(quoted(name)), quoted(name).size(), quoted(copy));
             Lines lines = {line, c.chance(50) ? "wait 2s" : "wait 2m"};
             if (c.corvaneRunning() && c.chance(50)) {
                 lines.insert(lines.end(), {"click control right", "choose \"Configure Items…\"",
                                            "drag " + quoted(bundle + "::status-item:0") + " to " +
                                                (c.chance(50) ? "\"Hidden\"" : "\"Shown\""),
                                            "press \"Apply & Hide\"", "wait 10s"});
             }
             // The copy goes, or the first one does and the copy stays for a while.
             lines.push_back(c.chance(50) ? "app quit " + bundle + " " + quoted(copy) : "app quit " + bundle);
             return lines;
         }},
        // Corvane ends in the middle of its work: an item opened from the tray stands out, a move it
        // owes waits, an apply runs, the keeper answers a growth; then it starts again.
        {"Corvane ends mid-way", 2, false,
         [](DayContext& c) -> Lines {
             if (!c.corvaneRunning()) return {};
             const auto items = runningItems(c);
             Lines lines;
             switch (c.below(4)) {
             case 0:
                 if (items.empty()) return {};
                 {
                     const std::string name = quoted(c.pick(items).application);
                     lines = {"tray activate " + name, shortWait(c)};
                     if (c.chance(50)) lines.insert(lines.end(), {"menu close " + name, shortWait(c)});
                 }
                 break;
             case 1:
                 if (!c.configurationShown()) return {};
                 lines = {"press \"Apply & Hide\"", shortWait(c)};
                 break;
             case 2:
                 if (items.empty()) return {};
                 {
                     const RunningItem& item = c.pick(items);
                     lines = {resizeLine(item, (item.status ? item.status->spec.width : 24) + 64),
                              shortWait(c)};
                 }
                 break;
             default: {
                 // A hidden item's application relaunched: a move owed to the hidden side.
                 const auto bundles = c.runningApplications();
                 if (bundles.empty()) return {};
                 const std::string bundle = c.pick(bundles);
                 const std::string again = c.launchLine(bundle);
                 if (again.empty()) return {};
                 lines = {"app quit " + bundle, "wait 1s", again, shortWait(c)};
                 break;
             }
             }
             const Lines ends = endsAndStarts(c);
             lines.insert(lines.end(), ends.begin(), ends.end());
             return lines;
         }},
        {"access off across a start", 1, true,
         [](DayContext& c) -> Lines {
             Lines lines;
             if (c.corvaneRunning()) lines.push_back("corvane quit");
             lines.insert(lines.end(), {"trust off", "corvane start",
                                        "wait " + std::to_string(2 + c.below(29)) + "s", "trust on"});
             return lines;
         }},
    };
    return words;
}

} // namespace corvane_cli
