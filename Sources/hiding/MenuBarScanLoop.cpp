// Keeping the detected items current: one scan loop at a time, requests during a pass folded into
// one further pass. The divider mode walks the applications' menu extras; the native mode reads the
// system menu bar agent, which hosts the other applications' items, and hands what it read to the
// native mode, which publishes it. Also the arrangement an apply makes in the native mode.
#include "Sources/hiding/MenuBarScanLoop.hpp"
#include "Sources/items/EventGate.hpp"

#include "Platform/api/Events.hpp"
#include "Platform/api/Screens.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Detached.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Sources/hiding/ConfiguredHiddenRules.hpp"
#include "Sources/hiding/HidingTexts.hpp"
#include "Sources/hiding/NativeMode.hpp"
#include "Sources/hiding/StatusItemGeometry.hpp"
#include "Sources/hiding/UnscannedItems.hpp"
#include "Sources/items/LocalizedText.hpp"
#include "Sources/items/MenuBarAgentScanner.hpp"
#include "Sources/items/MenuBarItemMover.hpp"
#include "Sources/items/NotificationCenterPanel.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace {

using LocalizedText::lowercased;
using MenuBarAgentScanner::menuBarAgentProcessIdentifier;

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

MenuBarScanLoop::MenuBarScanLoop(HidingCore& core, NativeMode& native, Hooks hooks)
    : core_(core), native_(native), hooks_(std::move(hooks)) {}

MenuBarScanLoop::~MenuBarScanLoop() = default;

void MenuBarScanLoop::scanMenuBarItems() {
    tasks_.spawn(refreshItemsNow());
}

rt::Task<void> MenuBarScanLoop::refreshItemsNow() {
    hooks_.refreshAccessibilityTrust();
    if (!core_.isAccessibilityTrusted()) {
        core_.publishScannedItems({});
        hasCompletedScan_ = false;
        // A loop of another caller may be suspended in a pass; it still owns the scanning state
        // and clears it when it ends, so that no second loop starts beside it.
        if (!loop_.isRunning()) hooks_.setScanning(false);
        native_.syncExpandedRestriction();
        hooks_.syncTray();
        co_return;
    }
    if (loop_.isRunning()) {
        // Fold this request into one more pass of the running loop, and wait for that pass: a
        // caller that acts on detectedItems afterwards must not act on a scan that began before
        // its request.
        needsRescan_ = true;
        auto running = loop_;
        co_await running;
        co_return;
    }
    hooks_.setScanning(true);
    loop_ = rt::SharedTask<void>::start(tasks_, scanLoopTask());
    auto running = loop_;
    co_await running;
}

rt::Task<void> MenuBarScanLoop::scanLoopTask() {
    while (true) {
        needsRescan_ = false;
        co_await scanItemsOnce();
        hooks_.afterPass();
        if (!needsRescan_) break;
        if (!core_.isAccessibilityTrusted()) break;
    }
    hooks_.setScanning(false);
}

std::optional<double> MenuBarScanLoop::scanBoundaryX() {
    auto glyph = hooks_.controlGlyphFrame();
    if (glyph && glyph->width() > 0) return StatusItemGeometryPolicy::boundaryX(*glyph, hooks_.spacerFrame());
    if (!core_.isBarCollapsed()) {
        core_.reportError(std::string(HidingTexts::controlLoading));
        return std::nullopt;
    }
    // Collapsed: every item is on the hidden side anyway.
    auto main = ns::mainScreen();
    return main ? main->frame.maxX() : 10000;
}

MenuBarScanLoop::ScanTargets MenuBarScanLoop::scanTargets() const {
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

void MenuBarScanLoop::publishScan(std::vector<MenuBarItemSnapshot> scanned,
                                  const std::map<std::string, ItemIcon>& icons) {
    std::vector<MenuBarItem> published;
    published.reserve(scanned.size());
    for (auto& snapshot : scanned) {
        auto icon = icons.find(snapshot.bundleIdentifier);
        published.push_back(
            {std::move(snapshot), icon == icons.end() ? std::nullopt : std::optional(icon->second)});
    }
    core_.publishScannedItems(std::move(published));
    hasCompletedScan_ = true;
    const bool told = core_.resolveEarlierPlaceRules();

    std::set<std::string> fixed;
    std::vector<std::string> systemUIServerIDs;
    for (const auto& item : core_.scannedItems()) {
        if (!item.snapshot.isMovable) fixed.insert(item.id());
        if (item.snapshot.bundleIdentifier == "com.apple.systemuiserver")
            systemUIServerIDs.push_back(item.id());
    }
    std::set<std::string> remaining;
    for (const auto& id : core_.hiddenRules())
        if (!fixed.contains(id)) remaining.insert(id);
    auto cleaned = MenuBarItemIdentity::migratingLegacySystemUIServerSelection(remaining, systemUIServerIDs);
    if (core_.runtimeMode() == MenuBarRuntimeMode::divider)
        cleaned = ConfiguredHiddenRules::migratingCopyNumbers(cleaned, core_.scannedItems());
    if (told || cleaned != core_.hiddenRules()) {
        core_.replaceHiddenRules(std::move(cleaned));
        core_.persistHiddenItemIdentifiers();
    }
    hooks_.placeFoundItemsOfApplicationRules();
}

rt::Task<void> MenuBarScanLoop::scanItemsOnce() {
    if (core_.runtimeMode() == MenuBarRuntimeMode::nativeVisibility) {
        sawBarCollapsed_ = false;
        co_await refreshHostedItems();
        co_return;
    }
    const bool collapsedAtStart = core_.isBarCollapsed();
    const std::optional<double> boundary = scanBoundaryX();
    if (!boundary) co_return;
    ScanTargets targets = scanTargets();
    std::vector<RunningApplicationSnapshot> applications = targets.applications;
    const double boundaryX = *boundary;
    auto scanning = rt::detached(
        [applications, boundaryX] { return AccessibilityMenuBarScanner::scan(applications, boundaryX); });
    std::vector<MenuBarItemSnapshot> scanned = co_await scanning;
    if (core_.isBarCollapsed()) {
        std::vector<MenuBarItemSnapshot> offscreen = co_await offscreenItems(targets.applications, scanned);
        scanned.insert(scanned.end(), offscreen.begin(), offscreen.end());
    }
    // A collapse or an expand while the scan ran leaves some frames from either side of it.
    sawBarCollapsed_ = collapsedAtStart || core_.isBarCollapsed();
    publishScan(std::move(scanned), targets.icons);
}

rt::Task<std::vector<MenuBarItemSnapshot>>
MenuBarScanLoop::offscreenItems(std::vector<RunningApplicationSnapshot> applications,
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
MenuBarScanLoop::queryExtrasPresence(std::vector<RunningApplicationSnapshot> candidates,
                                     std::set<std::int32_t> running, std::set<std::int32_t> askedAnyway) {
    const double now = ns::systemUptime();
    extrasPresenceCache_.retain(running);
    for (std::int32_t pid : askedAnyway)
        extrasPresenceCache_.emptySince.erase(pid);
    auto queried = extrasPresenceCache_.applicationsToQuery(candidates, now);
    // Each extras element gets this long to answer; a scan must not stall on one application.
    auto querying =
        rt::detached([queried] { return AccessibilityMenuBarScanner::extrasPresence(queried, 0.15f); });
    std::vector<ExtrasMenuBarPresence> presences = co_await querying;
    extrasPresenceCache_.record(queried, presences, now);
    co_return presences;
}

void MenuBarScanLoop::retainExtrasPresence(const std::set<std::int32_t>& running) {
    extrasPresenceCache_.retain(running);
}

void MenuBarScanLoop::requeryExtrasPresence(const std::set<std::int32_t>& processIdentifiers) {
    for (auto pid : processIdentifiers)
        extrasPresenceCache_.emptySince.erase(pid);
}

rt::Task<std::optional<std::vector<MenuBarItemSnapshot>>> MenuBarScanLoop::hostedBarItems() {
    std::optional<HostedScan> hosted = co_await hostedScan(false);
    if (!hosted) co_return std::nullopt;
    co_return std::move(hosted->scan.items);
}

rt::Task<std::optional<HostedScan>> MenuBarScanLoop::hostedScan(bool recordsSlots) {
    const auto agent = menuBarAgentProcessIdentifier();
    if (!agent) co_return std::nullopt;
    const std::int32_t ownProcess = ns::currentProcessIdentifier();
    std::map<std::int32_t, RunningApplicationSnapshot> applications;
    std::map<std::string, ItemIcon> icons;
    for (const auto& app : ns::runningApplications()) {
        if (!app.bundleIdentifier || app.processIdentifier == ownProcess) continue;
        applications[app.processIdentifier] = {*app.bundleIdentifier, app.processIdentifier,
                                               app.localizedName.value_or(*app.bundleIdentifier)};
        if (app.icon) icons[*app.bundleIdentifier] = *app.icon;
    }
    const std::int32_t agentProcess = *agent;
    auto scanning = rt::detached([agentProcess, ownProcess, applications, recordsSlots] {
        return MenuBarAgentScanner::scan(agentProcess, ownProcess, applications, recordsSlots);
    });
    std::optional<MenuBarAgentScanResult> scan = co_await scanning;
    if (!scan) co_return std::nullopt;
    native_.noteClockFrames(*scan);
    co_return HostedScan{std::move(*scan), std::move(icons)};
}

rt::Task<void> MenuBarScanLoop::refreshHostedItems() {
    const bool recordsSlots = !core_.isBarCollapsed() && hooks_.hasNotchedDisplay();
    std::optional<HostedScan> hosted = co_await hostedScan(recordsSlots);
    if (!hosted) {
        core_.reportError(std::string(menuBarAgentProcessIdentifier() ? HidingTexts::layoutUnreadable
                                                                      : HidingTexts::agentNotRunning));
        co_return;
    }
    co_await native_.publishHostedScan(std::move(*hosted));
}

rt::Task<void> MenuBarScanLoop::arrangeHostedItemsAroundControl() {
    if (core_.runtimeMode() != MenuBarRuntimeMode::nativeVisibility || !core_.isAccessibilityTrusted() ||
        core_.isBarCollapsed())
        co_return;
    std::map<std::string, int> tries;
    std::size_t moves = 0;
    while (true) {
        // A held button belongs to the user; quitting posts no further drag.
        if (core_.isBarCollapsed() || EventGate::isHandDown() || core_.isPreparingForTermination()) co_return;
        const auto control = core_.controlButtonScreenFrame();
        if (!control) co_return;
        const auto controlAX = hooks_.accessibilityRect(*control);
        if (!controlAX) co_return;
        const auto screen = MenuBarBands::screenOf(core_.menuBarScreenGeometries(), *control);
        if (!screen) co_return;
        const double laneMinX = MenuBarBands::laneMinX(*screen);
        const double laneMaxX = screen->frame.maxX();
        // Behind the notch (or off the screen's edge) every drop beside the control lands where the
        // system refuses it: the control is brought back into the lane first, by its own rescue.
        if (controlAX->minX() < laneMinX) co_return;
        // A drag's press would close Notification Center the user opened on the clock.
        const bool closed = co_await NotificationCenterPanel::closed();
        if (!closed) co_return;

        std::optional<HostedScan> hosted = co_await hostedScan(false);
        if (!hosted) co_return;
        // Opened during the scan: the bar is read again once it has closed.
        if (NotificationCenterPanel::isOpen()) continue;
        const auto& scanned = hosted->scan.items;

        struct Candidate {
            const MenuBarItemSnapshot* item;
            bool hidden;
        };
        std::vector<Candidate> candidates;
        for (const auto& item : scanned) {
            const Rect& f = item.frame;
            if (!item.isMovable || item.isParked || !(f.width() > 0) || !(f.height() > 0)) continue;
            if (tries[item.id] >= 2) continue;
            if (std::fabs(f.midY() - controlAX->midY()) > controlAX->height()) continue;
            if (f.minX() < laneMinX || f.maxX() > laneMaxX) continue;
            // Items stacked on one spot cannot be told apart by a drag.
            const bool stacked =
                std::any_of(scanned.begin(), scanned.end(), [&](const MenuBarItemSnapshot& o) {
                    return o.frame != f && std::fabs(o.frame.minX() - f.minX()) <= 4;
                });
            if (stacked) continue;
            const bool hidden = hooks_.isConfiguredHidden(MenuBarItem{item, std::nullopt});
            const bool misplaced = hidden ? f.minX() > controlAX->minX() : f.maxX() < controlAX->maxX();
            if (misplaced) candidates.push_back({&item, hidden});
        }
        if (candidates.empty()) co_return;
        const Candidate* best = &candidates.front();
        for (const auto& c : candidates) {
            if (std::fabs(c.item->frame.midX() - controlAX->midX()) <
                std::fabs(best->item->frame.midX() - controlAX->midX()))
                best = &c;
        }
        if (!(moves < candidates.size() + 6)) co_return;
        const auto agent = menuBarAgentProcessIdentifier();
        if (!agent) co_return;

        core_.reportProgress(HidingTexts::placingProgress(best->item->name));
        tries[best->item->id] += 1;
        const MenuBarItemSnapshot planned = *best->item;
        const Point from{planned.frame.midX(), planned.frame.midY()};
        const Point to{best->hidden ? controlAX->minX() - 6 : controlAX->maxX() + 6, controlAX->midY()};
        // The drag is for the application's leading icon as the scan found it, looked up again in the
        // agent's windows: a twin icon of the application that slid into its place is not pressed.
        // Bound first: g++ 12 destroys a temporary that holds captures in a co_await twice.
        const std::int32_t agentProcess = *agent;
        rt::Task<MenuBarCommandDragResult> drag = core_.holdHostedDrag([planned, agentProcess, from, to] {
            const auto found = MenuBarAgentScanner::resolveElement(planned, agentProcess);
            if (!found) return MenuBarCommandDragResult::itemMoved;
            return MenuBarItemMover::postCommandDrag({planned.processIdentifier, planned.frame, found->first},
                                                     from, to, false);
        });
        co_await drag;
        co_await rt::sleepFor(rt::seconds(1.1));
        moves += 1;
        if (moves >= 16) co_return;
    }
}
