// A tray click in the native mode. The system's menu bar agent draws the items, so the item behind
// the cell is pressed through the agent. An item the expanded rescue keeps out of the bar is not
// there to press: it is let through the expanded allow list for the press, and kept out again once
// the menu or window it opened has gone.
#include "Sources/native/NativeVisibilityController.hpp"

#include "Platform/api/Events.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Detached.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/LocalizedText.hpp"
#include "Sources/items/MenuBarAgentScanner.hpp"
#include "Sources/native/NativeVisibilityPolicy.hpp"
#include "Sources/tray/MenuBarTrayEntry.hpp"
#include "Sources/tray/TrayActivationController.hpp"

#include <utility>

namespace {

// The agent gets this long to show a press's item; after the reveal, this long to lay it out.
constexpr double appearanceTimeout = 2.0;
constexpr double revealSettle = 0.15;
// What a press opened is read after this pause, every 0.1 s, for at most a minute; three readings
// in a row without it end the wait.
constexpr double dismissalSettle = 0.35;
constexpr double dismissalInterval = 0.1;
constexpr double dismissalLimit = 60;
constexpr int dismissalReadings = 3;

bool isControlCenter(std::string_view bundleIdentifier) {
    return bundleIdentifier == NativeVisibilityPolicy::systemOwnerBundleIdentifier;
}

// What of the application let through for a press the user works now (blocking): a menu of one of
// its items, an item standing expanded, or the pointer on one of its items; none when nothing.
// Control Center goes through one item at a time, so only the pressed one counts for it. The answer
// names the work, so that turning to another item reads as new work.
std::optional<std::string> workedItem(const MenuBarItemSnapshot& item,
                                      std::optional<std::int32_t> agentProcessIdentifier) {
    std::vector<ax::Element> elements;
    if (isControlCenter(item.bundleIdentifier)) {
        if (auto element = AccessibilityMenuBarScanner::resolveElement(item)) elements.push_back(*element);
    } else {
        elements = AccessibilityMenuBarScanner::collectMenuBarItems(
            item.processIdentifier, item.bundleIdentifier,
            AccessibilityMenuBarScanner::recordMessagingTimeout);
    }
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto state = MenuBarItemActivator::hostedReactionState(elements[i], {});
        if (state.shownMenuIdentifier) return "menu " + std::to_string(*state.shownMenuIdentifier);
        if (state.isExpanded) return "expanded " + std::to_string(i);
    }
    if (!agentProcessIdentifier) return std::nullopt;
    const Point pointer = cg::cursorLocation();
    const auto frames = MenuBarAgentScanner::candidateFrames(item, *agentProcessIdentifier);
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].contains(pointer)) return "pointer " + std::to_string(i);
    return std::nullopt;
}

} // namespace

void NativeVisibilityController::activateTrayEntry(const MenuBarTrayEntry& entry) {
    const bool hadReveal = state_.revealedTrayItemIdentifier.has_value();
    auto& activation = hooks_.trayActivation();
    activation.cancelPress();
    // A Control Center item stands as the tray holds it: its process is the system's.
    const bool controlCenter = isControlCenter(entry.itemSnapshot.bundleIdentifier);
    const MenuBarItemSnapshot item =
        controlCenter ? entry.itemSnapshot : activation.activationSnapshot(entry);

    const bool trusted = core_.isAccessibilityTrusted();
    bool reveals = false;
    if (trusted) {
        const auto& held = state_.expandedRescue.identifiers;
        bool isHeld = held.contains(item.id);
        // Another item of the same application held out keeps the whole application out; a Control
        // Center item is held only through its own identifier.
        if (!isHeld && LocalizedText::lowercased(NativeVisibilityPolicy::owner(item.id)) !=
                           NativeVisibilityPolicy::systemOwnerBundleIdentifier)
            isHeld = NativeVisibilityPolicy::hiddenBundleIdentifiers(held).contains(
                LocalizedText::lowercased(item.bundleIdentifier));
        if (isHeld && expandedNativePlan()) {
            state_.revealedTrayItemIdentifier = entry.id;
            reveals = true;
        }
    }
    // The earlier reveal is gone with the cancelled press: its item goes back out now, not when this
    // press ends.
    if (!reveals && hadReveal) syncExpandedRestriction();

    const auto agent = MenuBarAgentScanner::menuBarAgentProcessIdentifier();
    if (!trusted || !agent) {
        if (reveals) {
            state_.revealedTrayItemIdentifier.reset();
            syncExpandedRestriction();
        }
        if (!controlCenter) TrayActivationController::activateOwningApplication(item);
        return;
    }
    // What a press opens may show in the item's own process, or, for Control Center, in any of its.
    std::set<std::int32_t> watched{item.processIdentifier};
    if (controlCenter)
        for (const auto& app : ns::runningApplications())
            if (app.bundleIdentifier && isControlCenter(*app.bundleIdentifier))
                watched.insert(app.processIdentifier);

    TrayActivationController::PressStep before;
    TrayActivationController::PressFollowUp after;
    if (reveals) {
        before = [this] { return revealTrayItem(); };
        after = [this, id = entry.id, item, watched](MenuBarItemActivationResult result) {
            return finishTrayPress(id, item, watched, std::move(result));
        };
    }
    const std::int32_t agentProcess = *agent;
    activation.startPress(
        item, !controlCenter, std::move(before), std::move(after), [item, agentProcess, watched] {
            return MenuBarItemActivator::activateHostedItem(item, agentProcess, watched, appearanceTimeout);
        });
    // The tray stays open on this road.
}

rt::Task<void> NativeVisibilityController::revealTrayItem() {
    rt::TaskHandle<void> applying = syncExpandedRestriction();
    if (applying.isValid()) co_await applying;
    // Whether the item has appeared is left to the press, which waits for it.
    const bool settled = co_await rt::sleepFor(rt::seconds(revealSettle));
    (void)settled;
}

rt::Task<void> NativeVisibilityController::finishTrayPress(std::string entryIdentifier,
                                                           MenuBarItemSnapshot item,
                                                           std::set<std::int32_t> watchedProcessIdentifiers,
                                                           MenuBarItemActivationResult result) {
    // The press stays in flight through this wait: scans and drags of the bar hold back while the
    // user works in what the item opened, or in another item of the application let through.
    if (result.isActivated()) {
        rt::Task<void> dismissal = waitForHostedInteractionDismissal(*result.receipt, std::move(item),
                                                                     std::move(watchedProcessIdentifiers));
        co_await dismissal;
    }
    if (rt::isCancelled()) co_return;
    // A newer click that revealed another item is left alone.
    if (state_.revealedTrayItemIdentifier != entryIdentifier) co_return;
    state_.revealedTrayItemIdentifier.reset();
    syncExpandedRestriction();
}

rt::Task<void> NativeVisibilityController::waitForHostedInteractionDismissal(
    MenuBarItemActivationReceipt receipt, MenuBarItemSnapshot item, std::set<std::int32_t> watched) {
    const bool settled = co_await rt::sleepFor(rt::seconds(dismissalSettle));
    (void)settled;
    double start = ns::systemUptime();
    if (rt::isCancelled()) co_return;
    const auto agent = MenuBarAgentScanner::menuBarAgentProcessIdentifier();
    // The minute's limit is for work that never ends (a menu left open); it counts again from when
    // the user turns to other work (another item's menu, the pointer on an item).
    std::optional<std::string> lastWorked;
    int unseen = 0;
    while (ns::systemUptime() < start + dismissalLimit) {
        auto reading = rt::detached([receipt, item, watched, agent]() -> std::optional<std::string> {
            // The items first: a menu of another item of the application may show in the window the
            // pressed one's did, and is that item's work.
            if (auto worked = workedItem(item, agent)) return worked;
            if (MenuBarItemActivator::isHostedInteractionVisible(receipt, item, watched)) return "pressed";
            return std::nullopt;
        });
        const std::optional<std::string> worked = co_await reading;
        if (worked) {
            unseen = 0;
            if (lastWorked && worked != lastWorked) start = ns::systemUptime();
            lastWorked = worked;
        } else if (++unseen >= dismissalReadings) {
            co_return;
        }
        const bool slept = co_await rt::sleepFor(rt::seconds(dismissalInterval));
        (void)slept;
        if (rt::isCancelled()) co_return;
    }
}
