// The native-mode scan: the system menu bar agent hosts the other applications' items, so a scan
// reads the agent instead of walking each application. The notch rescue, the launch grace and the
// crowded-out items of the native subsystem are not part of this build: what the agent lays out is
// what is published.
#include "Sources/hiding/MenuBarManager.hpp"

#include "Platform/api/Screens.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Detached.hpp"
#include "Sources/hiding/HidingTexts.hpp"
#include "Sources/hiding/StatusItemGeometry.hpp"
#include "Sources/items/MenuBarAgentScanner.hpp"

#include <map>

namespace {

// Icons of the system items hosted for Control Center, by canonical identifier.
const std::map<std::string, std::string>& systemItemSymbolNames() {
    static const std::map<std::string, std::string> names = {
        {"com.apple.menuextra.battery", "battery.100percent"},
        {"com.apple.menuextra.bluetooth", "wave.3.right"},
        {"com.apple.menuextra.clock", "clock"},
        {"com.apple.menuextra.controlcenter", "switch.2"},
        {"com.apple.menuextra.display", "sun.max"},
        {"com.apple.menuextra.keyboardbrightness", "keyboard"},
        {"com.apple.menuextra.screenmirroring", "airplayvideo"},
        {"com.apple.menuextra.sound", "speaker.wave.2"},
        {"com.apple.menuextra.wifi", "wifi"},
    };
    return names;
}

std::optional<std::int32_t> menuBarAgentProcessIdentifier() {
    for (const auto& app : ns::runningApplications())
        if (app.bundleIdentifier == "com.apple.MenuBarAgent") return app.processIdentifier;
    return std::nullopt;
}

MenuBarItem hostedItem(const MenuBarItemSnapshot& snapshot, const std::map<std::string, ItemIcon>& icons) {
    std::optional<ItemIcon> icon;
    if (snapshot.bundleIdentifier == "com.apple.controlcenter") {
        if (snapshot.accessibilityIdentifier) {
            auto name = systemItemSymbolNames().find(*snapshot.accessibilityIdentifier);
            if (name != systemItemSymbolNames().end()) icon = ns::symbolImage(name->second, snapshot.name);
        }
    } else if (auto found = icons.find(snapshot.bundleIdentifier); found != icons.end()) {
        icon = found->second;
    }
    return {snapshot, icon};
}

} // namespace

rt::Task<void> MenuBarManager::refreshHostedItems() {
    const auto agent = menuBarAgentProcessIdentifier();
    if (!agent) {
        errorMessage = std::string(HidingTexts::agentNotRunning);
        co_return;
    }
    const std::int32_t ownProcess = ns::currentProcessIdentifier();
    std::map<std::int32_t, RunningApplicationSnapshot> applications;
    std::map<std::string, ItemIcon> icons;
    for (const auto& app : ns::runningApplications()) {
        if (!app.bundleIdentifier || app.processIdentifier == ownProcess) continue;
        applications[app.processIdentifier] = {*app.bundleIdentifier, app.processIdentifier,
                                               app.localizedName.value_or(*app.bundleIdentifier)};
        if (app.icon) icons[*app.bundleIdentifier] = *app.icon;
    }
    const bool recordsSlots = !isCollapsed.get() && hasNotchedDisplay();
    const std::int32_t agentProcess = *agent;
    auto scanning = rt::detached([agentProcess, ownProcess, applications, recordsSlots] {
        return MenuBarAgentScanner::scan(agentProcess, ownProcess, applications, recordsSlots);
    });
    std::optional<MenuBarAgentScanResult> scan = co_await scanning;
    if (!scan) {
        errorMessage = std::string(menuBarAgentProcessIdentifier() ? HidingTexts::layoutUnreadable
                                                                   : HidingTexts::agentNotRunning);
        co_return;
    }
    std::vector<MenuBarItem> items;
    for (const auto& snapshot : scan->items)
        items.push_back(hostedItem(snapshot, icons));
    hasCompletedScan_ = true;
    detectedItems = std::move(items);
}
