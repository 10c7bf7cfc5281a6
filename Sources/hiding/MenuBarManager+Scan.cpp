// Keeping detectedItems current: one scan loop at a time, requests during a pass folded into one
// further pass, and after each pass the new-arrival processing and the tray's resynchronisation.
#include "Sources/hiding/MenuBarManager+ScanState.hpp"

#include "Sources/hiding/SubsystemStateDefinition.hpp"
#include "Sources/items/LocalizedText.hpp"

#include "Platform/api/Screens.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Detached.hpp"
#include "Sources/hiding/AdoptedBundleRules.hpp"
#include "Sources/hiding/HidingTexts.hpp"
#include "Sources/hiding/OwnStatusItems.hpp"
#include "Sources/hiding/StatusItemGeometry.hpp"
#include "Sources/hiding/UnscannedItems.hpp"

#include <algorithm>
#include <cctype>
#include <map>

template class SubsystemState<MenuBarManager::ScanState>;

namespace {

using LocalizedText::lowercased;

// Which running applications a divider-mode scan looks at.
bool isScanned(const ns::RunningApplication& app, std::int32_t ownProcess,
               const std::optional<std::string>& ownBundle) {
    if (!app.bundleIdentifier) return false;
    if (app.processIdentifier == ownProcess) return false;
    if (ownBundle && *app.bundleIdentifier == *ownBundle) return false;
    if (RunningApplicationScanPolicy::supportedSystemOwners.contains(*app.bundleIdentifier)) return true;
    if (app.activationPolicy == ns::ActivationPolicy::prohibited) return false;
    if (app.bundleIdentifier->starts_with("com.apple.") &&
        app.activationPolicy != ns::ActivationPolicy::accessory)
        return false;
    return true;
}

} // namespace

void MenuBarManager::scanMenuBarItems() {
    actor_.check("MenuBarManager");
    tasks_.spawn(refreshItemsNow());
}

rt::Task<void> MenuBarManager::refreshItemsNow() {
    refreshAccessibilityTrust();
    if (!isAccessibilityTrusted()) {
        detectedItems = std::vector<MenuBarItem>{};
        scan_->hasCompletedScan = false;
        // A loop of another caller may be suspended in a pass; it still owns the scanning state
        // and clears it when it ends, so that no second loop starts beside it.
        if (!scan_->loop.isRunning()) isScanning = false;
        syncExpandedRestriction();
        syncNotchTray();
        co_return;
    }
    if (scan_->loop.isRunning()) {
        // Fold this request into one more pass of the running loop, and wait for that pass: a
        // caller that acts on detectedItems afterwards must not act on a scan that began before
        // its request.
        scan_->needsRescan = true;
        auto running = scan_->loop;
        co_await running;
        co_return;
    }
    isScanning = true;
    scan_->loop = rt::SharedTask<void>::start(tasks_, scanLoopTask());
    auto running = scan_->loop;
    co_await running;
}

rt::Task<void> MenuBarManager::scanLoopTask() {
    while (true) {
        scan_->needsRescan = false;
        co_await scanItemsOnce();
        processNewArrivals();
        rehideAfterCollapsedScan();
        syncNotchTray();
        if (!scan_->needsRescan) break;
        if (!isAccessibilityTrusted()) break;
    }
    isScanning = false;
}

std::optional<double> MenuBarManager::scanBoundaryX() {
    auto glyph = statusItems_->controlGlyphScreenFrame();
    if (glyph && glyph->width() > 0)
        return StatusItemGeometryPolicy::boundaryX(*glyph, statusItemButtonScreenFrame(spacerItem()));
    if (!isCollapsed.get()) {
        errorMessage = std::string(HidingTexts::controlLoading);
        return std::nullopt;
    }
    // Collapsed: every item is on the hidden side anyway.
    auto main = ns::mainScreen();
    return main ? main->frame.maxX() : 10000;
}

MenuBarManager::ScanTargets MenuBarManager::scanTargets() const {
    const auto ownProcess = ns::currentProcessIdentifier();
    const auto ownBundle = ns::mainBundleIdentifier();
    ScanTargets targets;
    for (const auto& app : ns::runningApplications()) {
        if (!isScanned(app, ownProcess, ownBundle)) continue;
        targets.applications.push_back({*app.bundleIdentifier, app.processIdentifier,
                                        app.localizedName.value_or(*app.bundleIdentifier)});
        // A later application with the same bundle identifier wins.
        if (app.icon) targets.icons[*app.bundleIdentifier] = *app.icon;
    }
    return targets;
}

void MenuBarManager::publishScan(std::vector<MenuBarItemSnapshot> scanned,
                                 const std::map<std::string, ItemIcon>& icons) {
    std::vector<MenuBarItem> published;
    published.reserve(scanned.size());
    for (auto& snapshot : scanned) {
        auto icon = icons.find(snapshot.bundleIdentifier);
        published.push_back(
            {std::move(snapshot), icon == icons.end() ? std::nullopt : std::optional(icon->second)});
    }
    detectedItems = std::move(published);
    scan_->hasCompletedScan = true;

    std::set<std::string> fixed;
    std::vector<std::string> systemUIServerIDs;
    for (const auto& item : detectedItems.get()) {
        if (!item.snapshot.isMovable) fixed.insert(item.id());
        if (item.snapshot.bundleIdentifier == "com.apple.systemuiserver")
            systemUIServerIDs.push_back(item.id());
    }
    std::set<std::string> remaining;
    for (const auto& id : hiddenItemIdentifiers.get())
        if (!fixed.contains(id)) remaining.insert(id);
    auto cleaned = MenuBarItemIdentity::migratingLegacySystemUIServerSelection(remaining, systemUIServerIDs);
    if (cleaned != hiddenItemIdentifiers.get()) {
        hiddenItemIdentifiers = std::move(cleaned);
        persistHiddenItemIdentifiers();
    }
    AdoptedBundleRules::expandForDetectedItems(*this);
}

rt::Task<void> MenuBarManager::scanItemsOnce() {
    if (runtimeMode_ == MenuBarRuntimeMode::nativeVisibility) {
        scan_->sawBarCollapsed = false;
        co_await refreshHostedItems();
        co_return;
    }
    const bool collapsedAtStart = isCollapsed.get();
    const std::optional<double> boundary = scanBoundaryX();
    if (!boundary) co_return;
    ScanTargets targets = scanTargets();
    std::vector<RunningApplicationSnapshot> applications = targets.applications;
    const double boundaryX = *boundary;
    auto scanning = rt::detached(
        [applications, boundaryX] { return AccessibilityMenuBarScanner::scan(applications, boundaryX); });
    std::vector<MenuBarItemSnapshot> scanned = co_await scanning;
    if (isCollapsed.get()) {
        std::vector<MenuBarItemSnapshot> offscreen = co_await offscreenItems(targets.applications, scanned);
        scanned.insert(scanned.end(), offscreen.begin(), offscreen.end());
    }
    // A collapse or an expand while the scan ran leaves some frames from either side of it.
    scan_->sawBarCollapsed = collapsedAtStart || isCollapsed.get();
    publishScan(std::move(scanned), targets.icons);
}

rt::Task<std::vector<MenuBarItemSnapshot>>
MenuBarManager::offscreenItems(std::vector<RunningApplicationSnapshot> applications,
                               std::vector<MenuBarItemSnapshot> scanned) {
    std::set<std::string> scannedBundles;
    for (const auto& s : scanned)
        scannedBundles.insert(lowercased(s.bundleIdentifier));
    std::vector<RunningApplicationSnapshot> candidates;
    std::set<std::int32_t> processes;
    for (const auto& app : applications) {
        processes.insert(app.processIdentifier);
        if (!scannedBundles.contains(lowercased(app.bundleIdentifier))) candidates.push_back(app);
    }
    std::vector<ExtrasMenuBarPresence> presences =
        co_await queryExtrasPresence(std::move(candidates), std::move(processes), {});
    co_return NewArrivalPolicy::unscannedItems(scanned, presences);
}

rt::Task<std::vector<ExtrasMenuBarPresence>>
MenuBarManager::queryExtrasPresence(std::vector<RunningApplicationSnapshot> candidates,
                                    std::set<std::int32_t> running, std::set<std::int32_t> askedAnyway) {
    const double now = ns::systemUptime();
    scan_->extrasPresenceCache.retain(running);
    for (std::int32_t pid : askedAnyway)
        scan_->extrasPresenceCache.emptySince.erase(pid);
    auto queried = scan_->extrasPresenceCache.applicationsToQuery(candidates, now);
    // Each extras element gets this long to answer; a scan must not stall on one application.
    auto querying =
        rt::detached([queried] { return AccessibilityMenuBarScanner::extrasPresence(queried, 0.15f); });
    std::vector<ExtrasMenuBarPresence> presences = co_await querying;
    scan_->extrasPresenceCache.record(queried, presences, now);
    co_return presences;
}

bool MenuBarManager::hasCompletedScan() const {
    return scan_->hasCompletedScan;
}

bool MenuBarManager::lastScanSawBarCollapsed() const {
    return scan_->sawBarCollapsed;
}

void MenuBarManager::noteScanCompleted() {
    scan_->hasCompletedScan = true;
}

void MenuBarManager::retainExtrasPresence(const std::set<std::int32_t>& running) {
    scan_->extrasPresenceCache.retain(running);
}

void MenuBarManager::requeryExtrasPresence(const std::set<std::int32_t>& processIdentifiers) {
    for (auto pid : processIdentifiers)
        scan_->extrasPresenceCache.emptySince.erase(pid);
}
