// The native-mode scan: the system menu bar agent hosts the other applications' items, so a scan
// reads the agent instead of walking each application, and hands what it read to the native mode,
// which publishes it. Also the arrangement an apply makes in this mode: hidden items left of the
// control, visible ones right of it.
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/hiding/NativeMode.hpp"

#include "Platform/api/Events.hpp"
#include "Platform/api/Screens.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Detached.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Sources/hiding/HidingTexts.hpp"
#include "Sources/hiding/StatusItemGeometry.hpp"
#include "Sources/items/MenuBarAgentScanner.hpp"
#include "Sources/items/MenuBarItemMover.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

using MenuBarAgentScanner::menuBarAgentProcessIdentifier;

} // namespace

// One scan of the agent without slot recording, reduced to its items: the icons gathered with it
// are dropped. Nullopt means the bar could not be read, which differs from an empty list.
rt::Task<std::optional<std::vector<MenuBarItemSnapshot>>> MenuBarManager::hostedBarItems() {
    std::optional<HostedScan> hosted = co_await hostedScan(false);
    if (!hosted) co_return std::nullopt;
    co_return std::move(hosted->scan.items);
}

// Collects the running applications first, then has a detached task scan the agent against that
// list. Nullopt comes back when the agent is not running or when the scan itself yields nothing.
rt::Task<std::optional<HostedScan>> MenuBarManager::hostedScan(bool recordsSlots) {
    const auto agent = menuBarAgentProcessIdentifier();
    if (!agent) co_return std::nullopt;
    const std::int32_t ownProcess = ns::currentProcessIdentifier();
    std::map<std::int32_t, RunningApplicationSnapshot> applications;
    std::map<std::string, ItemIcon> icons;
    for (const auto& app : ns::runningApplications()) {
        // The bundle identifier keys the icons and stands in for a missing name, so an application
        // without one cannot be entered.
        if (!app.bundleIdentifier || app.processIdentifier == ownProcess) continue;
        applications[app.processIdentifier] = {*app.bundleIdentifier, app.processIdentifier,
                                               app.localizedName.value_or(*app.bundleIdentifier)};
        if (app.icon) icons[*app.bundleIdentifier] = *app.icon;
    }
    const std::int32_t agentProcess = *agent;
    // The work runs detached, so it captures copies and no reference into this coroutine. The
    // icons stay behind and join the result afterwards.
    auto scanning = rt::detached([agentProcess, ownProcess, applications, recordsSlots] {
        return MenuBarAgentScanner::scan(agentProcess, ownProcess, applications, recordsSlots);
    });
    std::optional<MenuBarAgentScanResult> scan = co_await scanning;
    if (!scan) co_return std::nullopt;
    co_return HostedScan{std::move(*scan), std::move(icons)};
}

rt::Task<void> MenuBarManager::refreshHostedItems() {
    // Decided before the scan suspends: slots are recorded only from an expanded bar, and only
    // when some display has a notch.
    const bool recordsSlots = !isCollapsed.get() && hasNotchedDisplay();
    std::optional<HostedScan> hosted = co_await hostedScan(recordsSlots);
    if (!hosted) {
        // The agent is looked up again to tell a missing agent from one that runs but gave no
        // readable layout. Nothing is published on either path.
        errorMessage = std::string(menuBarAgentProcessIdentifier() ? HidingTexts::layoutUnreadable
                                                                   : HidingTexts::agentNotRunning);
        co_return;
    }
    co_await nativeMode().publishHostedScan(std::move(*hosted));
}

// Makes one drag per round and measures control, screen and items afresh before the next, since a
// drag can shift the neighbours too. It ends once nothing is misplaced, a measurement fails, the
// bar collapses, a button is held, the app quits or a move limit is reached.
rt::Task<void> MenuBarManager::arrangeHostedItemsAroundControl() {
    if (runtimeMode_ != MenuBarRuntimeMode::nativeVisibility || !isAccessibilityTrusted() ||
        isCollapsed.get())
        co_return;
    // Kept across rounds by item identifier: an item dragged twice is passed over from then on, so
    // one that will not stay put cannot hold up the rest.
    std::map<std::string, int> tries;
    std::size_t moves = 0;
    while (true) {
        // A held button belongs to the user; quitting posts no further drag.
        if (isCollapsed.get() || cg::pressedMouseButtons() != 0 || isPreparingForTermination_) co_return;
        const auto control = controlButtonScreenFrame();
        if (!control) co_return;
        const auto controlAX = accessibilityRect(*control);
        if (!controlAX) co_return;
        std::optional<MenuBarScreenGeometry> screen;
        for (const auto& s : menuBarScreenGeometries()) {
            if (s.frame.intersects(*control)) {
                screen = s;
                break;
            }
        }
        if (!screen) co_return;

        std::optional<HostedScan> hosted = co_await hostedScan(false);
        if (!hosted) co_return;
        // On a screen with an area right of the notch only that area counts as the lane; otherwise
        // the whole screen width does.
        const double laneMinX =
            screen->rightMenuBarArea ? screen->rightMenuBarArea->minX() : screen->frame.minX();
        const double laneMaxX = screen->frame.maxX();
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
            const bool hidden = isConfiguredHidden(MenuBarItem{item, std::nullopt});
            // With the control at 1000 to 1030, a hidden item starting at 1040 is misplaced and
            // one starting at 970 is not; a visible item ending at 995 is misplaced and one ending
            // at 1060 is not.
            const bool misplaced = hidden ? f.minX() > controlAX->minX() : f.maxX() < controlAX->maxX();
            if (misplaced) candidates.push_back({&item, hidden});
        }
        if (candidates.empty()) co_return;
        // The misplaced item nearest the control goes first; on a tie the earlier one stays. The
        // pointers reach into this round's candidates and scan, which both outlive the drag below.
        const Candidate* best = &candidates.front();
        for (const auto& c : candidates) {
            if (std::fabs(c.item->frame.midX() - controlAX->midX()) <
                std::fabs(best->item->frame.midX() - controlAX->midX()))
                best = &c;
        }
        // The limit follows what is still misplaced: with 2 candidates left, the round gives up
        // after 8 moves. The fixed 16 below caps the total.
        if (!(moves < candidates.size() + 6)) co_return;

        applyProgress = HidingTexts::placingProgress(best->item->name);
        // Counted before the drag, so a drag that fails uses up a try as well.
        tries[best->item->id] += 1;
        const MenuBarDragItem target{best->item->processIdentifier, best->item->frame, std::nullopt};
        const Point from{best->item->frame.midX(), best->item->frame.midY()};
        // Aims 6 points past the control's edge: for a control at 1000 to 1030, a hidden item is
        // dropped at 994 and a visible one at 1036.
        const Point to{best->hidden ? controlAX->minX() - 6 : controlAX->maxX() + 6, controlAX->midY()};
        // Bound first: g++ 12 destroys a temporary that holds captures in a co_await twice.
        rt::Task<MenuBarCommandDragResult> drag = holdHostedDrag(
            [target, from, to] { return MenuBarItemMover::postCommandDrag(target, from, to, false); });
        // The result is not looked at: the next round's scan shows whether the item moved.
        co_await drag;
        co_await rt::sleepFor(rt::seconds(1.1));
        moves += 1;
        if (moves >= 16) co_return;
    }
}

// Runs the drag detached while hostedDragInFlight_ keeps hold of it, and returns its result once
// it has ended.
rt::Task<MenuBarCommandDragResult>
MenuBarManager::holdHostedDrag(std::function<MenuBarCommandDragResult()> drag) {
    auto dragging = hostedDragInFlight_.adopt(rt::detached(std::move(drag)));
    const MenuBarCommandDragResult result = co_await dragging;
    co_return result;
}
