// What the native-mode scan does with the agent's answer: the catalog of every hosted item seen, the
// clock's rectangles, the items held back while an expand is still releasing them or while a fresh
// launch has no slot yet, the items the agent left without a slot (crowded out), and the widths of
// the items standing in the bar.
#include "Sources/native/NativeVisibilityController.hpp"

#include "Platform/api/Screens.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Logger.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/LocalizedText.hpp"
#include "Sources/native/NativeCrowdedOutPolicy.hpp"
#include "Sources/native/NativeVisibilityPolicy.hpp"
#include "Sources/native/NotchScanLog.hpp"

#include <algorithm>
#include <cctype>
#include <map>

namespace {

using LocalizedText::lowercased;

bool hasArea(const Rect& frame) {
    return frame.width() > 0 && frame.height() > 0;
}

using NotchScanLog::notchLog;

// ["a", "b"]: identifiers sorted, quoted, for a log line.
std::string quotedList(std::vector<std::string> identifiers) {
    std::sort(identifiers.begin(), identifiers.end());
    std::string text = "[";
    for (std::size_t i = 0; i < identifiers.size(); ++i)
        text += (i ? ", \"" : "\"") + identifiers[i] + "\"";
    return text + "]";
}

std::set<std::string> identifiersOf(const std::vector<MenuBarItem>& items) {
    std::set<std::string> ids;
    for (const auto& item : items)
        ids.insert(item.id());
    return ids;
}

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

MenuBarItem hostedMenuBarItem(const MenuBarItemSnapshot& snapshot,
                              const std::map<std::string, ItemIcon>& icons) {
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

rt::Task<std::vector<MenuBarItemSnapshot>>
NativeVisibilityController::crowdedOutItems(std::vector<MenuBarItemSnapshot> scanned,
                                            bool includesConfiguredHidden,
                                            std::set<std::string> latchedIdentifiers) {
    const std::int32_t ownProcess = ns::currentProcessIdentifier();
    std::set<std::string> catalogBundles;
    for (const auto& [id, item] : state_.itemCatalog)
        catalogBundles.insert(lowercased(item.snapshot.bundleIdentifier));
    // Applications the agent laid out, and latched ones the catalog knows, need no query.
    std::set<std::string> notQueried;
    for (const auto& item : scanned)
        notQueried.insert(lowercased(item.bundleIdentifier));
    for (const auto& bundle : NativeVisibilityPolicy::hiddenBundleIdentifiers(latchedIdentifiers))
        if (catalogBundles.contains(bundle)) notQueried.insert(bundle);

    std::map<std::string, std::int32_t> running;
    std::vector<RunningApplicationSnapshot> candidates;
    for (const auto& app : ns::runningApplications()) {
        if (!app.bundleIdentifier || app.processIdentifier == ownProcess) continue;
        const std::string& bundle = *app.bundleIdentifier;
        const std::string key = lowercased(bundle);
        running[key] = app.processIdentifier;
        if (notQueried.contains(key)) continue;
        const bool systemOwner = RunningApplicationScanPolicy::supportedSystemOwners.contains(bundle);
        const bool mayHaveItems =
            app.activationPolicy != ns::ActivationPolicy::prohibited &&
            (!bundle.starts_with("com.apple.") || app.activationPolicy == ns::ActivationPolicy::accessory);
        if (systemOwner || mayHaveItems)
            candidates.push_back({bundle, app.processIdentifier, app.localizedName.value_or(bundle)});
    }
    std::set<std::int32_t> runningProcesses;
    for (const auto& [bundle, pid] : running)
        runningProcesses.insert(pid);
    // An application in its launch watch is asked every time.
    const std::set<std::int32_t> launching = state_.launchGrace.watchedProcesses(ns::systemUptime());
    const std::vector<ExtrasMenuBarPresence> presences =
        co_await core_.queryExtrasPresence(std::move(candidates), runningProcesses, launching);
    if (!core_.isBarCollapsed() && hasNotchedDisplay())
        for (const auto& presence : presences)
            notchLog().info(NotchScanLog::extrasLine(presence));

    std::vector<MenuBarItemSnapshot> catalog;
    for (const auto& [id, item] : state_.itemCatalog)
        catalog.push_back(item.snapshot);
    std::stable_sort(catalog.begin(), catalog.end(), [](const auto& a, const auto& b) {
        return LocalizedText::caseInsensitiveSortKey(a.id) < LocalizedText::caseInsensitiveSortKey(b.id);
    });
    co_return NativeCrowdedOutPolicy::missingItems(scanned, presences, catalog, core_.hiddenRules(),
                                                   includesConfiguredHidden, latchedIdentifiers, running,
                                                   launching, ownBundleIdentifier_);
}

void NativeVisibilityController::pruneNativeItemCatalog(const std::set<std::string>& scannedIdentifiers) {
    std::set<std::string> running;
    for (const auto& app : ns::runningApplications())
        if (app.bundleIdentifier) running.insert(lowercased(*app.bundleIdentifier));
    const auto& hidden = core_.hiddenRules();
    const auto& latched = state_.expandedRescue.identifiers;
    std::erase_if(state_.itemCatalog, [&](const auto& entry) {
        const std::string& id = entry.first;
        const std::string owner = lowercased(NativeVisibilityPolicy::owner(id));
        if (owner != "com.apple.controlcenter") return !running.contains(owner);
        // A latched system item has no slot to be scanned in: the catalog is where the tray finds it.
        return !scannedIdentifiers.contains(id) && !hidden.contains(id) && !latched.contains(id);
    });
}

void NativeVisibilityController::noteClockFrames(const MenuBarAgentScanResult& read) {
    // A read cut short that did not reach the clock has not seen it go: the frames known stay.
    if (!read.isWhole && read.clockFrames.empty()) return;
    state_.clockRects.clear();
    const auto screenList = ns::screens();
    if (screenList.empty()) return;
    const double primaryMaxY = screenList.front().frame.maxY();
    for (const auto& f : read.clockFrames)
        state_.clockRects.emplace_back(f.minX(), primaryMaxY - f.maxY(), f.width(), f.height());
}

void NativeVisibilityController::barMovedUnderControl() {
    // The window's move may be heard while blocking work drags: the bar's state is read on the main
    // actor, where the task runs.
    state_.barReread.start(tasks_, rereadBar());
}

rt::Task<void> NativeVisibilityController::rereadBar() {
    // Only while the restriction holds (collapsed, or expanded with the latch's list in force): a
    // click on the clock is lifted for then, and otherwise reaches it as it is.
    if (core_.runtimeMode() != MenuBarRuntimeMode::nativeVisibility || core_.isPreparingForTermination() ||
        (!core_.isBarCollapsed() && !hasRestriction()))
        co_return;
    // The read passes its clock frames on as it ends (see MenuBarScanLoop::hostedScan).
    std::optional<std::vector<MenuBarItemSnapshot>> read = co_await core_.hostedBarItems();
    (void)read;
}

rt::Task<void> NativeVisibilityController::publishHostedScan(HostedScan hosted) {
    const auto& scanned = hosted.scan.items;
    auto item = [&](const MenuBarItemSnapshot& snapshot) {
        return hostedMenuBarItem(snapshot, hosted.icons);
    };
    auto addMissing = [&](const std::vector<MenuBarItem>& items) {
        for (const auto& i : items)
            state_.itemCatalog.try_emplace(i.id(), i);
    };
    auto all = [&](const std::vector<MenuBarItemSnapshot>& snapshots) {
        std::vector<MenuBarItem> items;
        for (const auto& s : snapshots)
            items.push_back(item(s));
        return items;
    };

    for (const auto& snapshot : scanned)
        state_.itemCatalog.insert_or_assign(snapshot.id, item(snapshot));
    core_.noteScanCompleted();

    noteClockFrames(hosted.scan);

    if (core_.isBarCollapsed()) {
        auto crowded = all(co_await crowdedOutItems(scanned, true, {}));
        addMissing(crowded);
        auto scannedIDs = identifiersOf(all(scanned));
        for (const auto& c : crowded)
            scannedIDs.insert(c.id());
        pruneNativeItemCatalog(scannedIDs);
        // Expanded during the query: the expand made the tray's items from what stood before, and
        // its own rescans follow. This reading of the collapsed bar would put every item the
        // collapse kept out back among them, without a slot, as if the notch trapped it.
        if (!core_.isBarCollapsed()) co_return;
        auto published = all(scanned);
        published.insert(published.end(), crowded.begin(), crowded.end());
        core_.publishScannedItems(std::move(published));
        co_return;
    }

    const auto screens = core_.menuBarScreenGeometries();
    const bool latchedShown = presentsLatchedItems();
    const std::set<std::string> latched =
        latchedShown ? state_.expandedRescue.identifiers : std::set<std::string>{};
    // Latched items the restriction keeps out are shown through the latch: as placeholders the tray
    // lists, whatever the agent still reports of them.
    std::vector<MenuBarItemSnapshot> items = latchedShown && !state_.expandedRescue.identifiers.empty()
                                                 ? state_.expandedRescue.presenting(scanned, screens)
                                                 : scanned;

    // The release test: in the first second after an expand, the items it brings back may still be
    // parked or without a frame; they are held back until they stand in the bar.
    const auto returning = hiddenItemsReturningOnExpand();
    std::set<std::string> placedKeys;
    std::set<std::string> placedBundles;
    for (const auto& s : items) {
        if (s.isParked || !hasArea(s.frame)) continue;
        placedKeys.insert(lowercased(s.id));
        placedBundles.insert(s.bundleIdentifier);
    }
    for (const auto& bundle : NativeVisibilityPolicy::hiddenBundleIdentifiers(placedBundles))
        placedKeys.insert(bundle);
    const double now = ns::systemUptime();
    const std::optional<double> lastExpand = core_.lastExpandUptime();
    const bool released =
        !lastExpand || now - *lastExpand >= 1.0 || returning.empty() ||
        std::includes(placedKeys.begin(), placedKeys.end(), returning.begin(), returning.end());
    std::vector<MenuBarItemSnapshot> returningItems;
    if (!released) {
        for (const auto& s : items)
            if (returnsUnplaced(s, returning)) returningItems.push_back(s);
        std::erase_if(items, [&](const MenuBarItemSnapshot& s) {
            return std::any_of(returningItems.begin(), returningItems.end(),
                               [&](const MenuBarItemSnapshot& r) { return r.id == s.id; });
        });
    }
    const bool noNotch = std::none_of(screens.begin(), screens.end(),
                                      [](const MenuBarScreenGeometry& s) { return s.isNotched(); });

    const std::vector<MenuBarItemSnapshot> crowdedOut = co_await crowdedOutItems(scanned, released, latched);

    // A freshly launched application's items without a slot yet wait for it on a notched screen.
    std::vector<MenuBarItemSnapshot> combined = items;
    combined.insert(combined.end(), crowdedOut.begin(), crowdedOut.end());
    const auto settled =
        noNotch ? combined
                : state_.launchGrace.withoutUnplacedItems(
                      combined, screens, ns::systemUptime(), [this](const MenuBarItemSnapshot& s) {
                          return state_.expandedRescue.identifiers.contains(s.id);
                      });
    std::set<std::string> settledIDs;
    for (const auto& s : settled)
        settledIDs.insert(s.id);
    std::vector<std::string> waiting;
    for (const auto& s : combined)
        if (!settledIDs.contains(s.id)) waiting.push_back(s.id);
    if (!waiting.empty()) notchLog().info("Waiting for a slot after launch: " + quotedList(waiting));

    std::erase_if(items, [&](const MenuBarItemSnapshot& s) { return !settledIDs.contains(s.id); });
    std::vector<MenuBarItem> laidOut = all(items);
    std::vector<MenuBarItem> crowded;
    for (const auto& s : crowdedOut)
        if (settledIDs.contains(s.id)) crowded.push_back(item(s));
    addMissing(crowded);
    auto keptIDs = identifiersOf(laidOut);
    for (const auto& c : crowded)
        keptIDs.insert(c.id());
    pruneNativeItemCatalog(keptIDs);

    // A collapse during the awaits: the plain scan is what stands.
    if (core_.isBarCollapsed()) {
        core_.publishScannedItems(all(scanned));
        co_return;
    }
    std::vector<MenuBarItem> published = laidOut;
    published.insert(published.end(), crowded.begin(), crowded.end());
    core_.publishScannedItems(std::move(published));

    std::set<std::string> trappedIDs;
    for (const auto& t : NotchRescuePolicy::trappedItems(items, screens))
        trappedIDs.insert(t.id);
    for (const auto& s : items)
        if (!trappedIDs.contains(s.id) && !s.isParked && hasArea(s.frame))
            state_.laneWidths.insert_or_assign(s.id, s.frame.width());

    if (!noNotch) {
        std::vector<MenuBarItemSnapshot> waitingItems;
        for (const auto& s : combined)
            if (!settledIDs.contains(s.id)) waitingItems.push_back(s);
        // Every crowded-out item counts and shows its trap, also one that still waits for its slot
        // (which then has a second line).
        logExpandedScan(hosted.scan, screens, latchedShown, released, items, crowdedOut, waitingItems,
                        returningItems, now);
    }
    updateExpandedRescue(released, !latchedShown, items);
}
