// Opening the item behind a chosen tray cell. Expanded, the item is pressed where it stands.
// Collapsed, a hidden item is first brought into view (with Corvane's own items taken out of the
// bar when there is no other room), pressed, and once what it opened has closed, put back on the
// hidden side by one cleanup that every caller shares, before the bar collapses again.
#include "Sources/tray/MenuBarManager+TrayState.hpp"

#include "Platform/api/Events.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Detached.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/MenuBarItemMover.hpp"
#include "Sources/pins/PinnedActionsController.hpp"
#include "Sources/tray/TrayActivationTexts.hpp"
#include "Sources/tray/TrayRelocationRetry.hpp"

#include <utility>

namespace {

using Kind = MenuBarItemActivationResult::Kind;

constexpr const char* controlCenterBundleIdentifier = "com.apple.controlcenter";

// Every outcome but an activation and a cancellation: the item did not open.
bool isFailure(const MenuBarItemActivationResult& result) {
    return result.kind != Kind::activated && result.kind != Kind::cancelled;
}

// Ends the blocking activation with the task that awaits it, also when that task is freed unresumed.
template <class T> struct CancelsOnExit {
    rt::TaskHandle<T> work;
    ~CancelsOnExit() { work.cancel(); }
};

} // namespace

// ---- Dispatch and the in-place press --------------------------------------------------------------

void MenuBarManager::activateTrayEntry(const MenuBarTrayEntry& entry) {
    actor_.check("MenuBarManager");
    // A Control Center item goes to a running recording as the tray holds it.
    const MenuBarItemSnapshot item = entry.itemSnapshot.bundleIdentifier == controlCenterBundleIdentifier
                                         ? entry.itemSnapshot
                                         : activationSnapshot(entry);
    if (pinnedActions_) pinnedActions_->trayItemWillActivate(item);
    // The native mode opens items through the menu bar agent, a road of its own.
    if (runtimeMode_ == MenuBarRuntimeMode::nativeVisibility) {
        activateNativeTrayEntry(entry);
        return;
    }
    if (!isCollapsed.get()) {
        activateTrayEntryInPlace(entry);
        return;
    }
    startTrayRelocation(entry);
}

MenuBarItemSnapshot MenuBarManager::activationSnapshot(const MenuBarTrayEntry& entry) const {
    MenuBarItemSnapshot snapshot = entry.itemSnapshot;
    for (const auto& item : detectedItems.get()) {
        if (item.snapshot.id != entry.id) continue;
        snapshot = item.snapshot;
        break;
    }
    const auto running = ns::runningApplication(snapshot.processIdentifier);
    if (running && running->bundleIdentifier == snapshot.bundleIdentifier) return snapshot;
    // Relaunched since the scan: the first process that runs the application now.
    for (const auto& app : ns::runningApplications()) {
        if (app.bundleIdentifier != snapshot.bundleIdentifier) continue;
        snapshot.processIdentifier = app.processIdentifier;
        return snapshot;
    }
    return snapshot;
}

void MenuBarManager::activateOwningApplication(const MenuBarItemSnapshot& item) const {
    for (const auto& app : ns::runningApplications()) {
        if (app.processIdentifier != item.processIdentifier && app.bundleIdentifier != item.bundleIdentifier)
            continue;
        ns::activateApplication(app.processIdentifier);
        return;
    }
}

void MenuBarManager::activateTrayEntryInPlace(const MenuBarTrayEntry& entry) {
    cancelTrayPress();
    MenuBarItemSnapshot item = activationSnapshot(entry);
    auto screens = menuBarScreenGeometries();
    // The tray stays open: only the relocation closes it.
    startTrayPress(item, true, {}, {},
                   [item, screens] { return MenuBarItemActivator::activateInPlace(item, screens); });
}

void MenuBarManager::startTrayPress(MenuBarItemSnapshot item, bool activatesOwningApplicationOnFailure,
                                    TrayPressStep beforeActivation, TrayPressFollowUp afterActivation,
                                    std::function<MenuBarItemActivationResult()> activation) {
    auto& presses = tray_->presses;
    presses.latestPress += 1;
    presses.isPressing = true;
    tray_->pressTask.start(tasks_,
                           trayPressTask(presses.latestPress, std::move(item),
                                         activatesOwningApplicationOnFailure, std::move(beforeActivation),
                                         std::move(afterActivation), std::move(activation)));
}

rt::Task<void> MenuBarManager::trayPressTask(std::int64_t press, MenuBarItemSnapshot item,
                                             bool activatesOnFailure, TrayPressStep beforeActivation,
                                             TrayPressFollowUp afterActivation,
                                             std::function<MenuBarItemActivationResult()> activation) {
    if (beforeActivation) {
        rt::Task<void> before = beforeActivation();
        co_await before;
    }
    if (rt::isCancelled()) co_return;
    CancelsOnExit<MenuBarItemActivationResult> worker{rt::detached(std::move(activation))};
    const MenuBarItemActivationResult result = co_await worker.work;
    // A newer press (or a cancellation) took over: this one changes nothing.
    if (rt::isCancelled() || press != tray_->presses.latestPress) co_return;
    tray_->presses.isPressing = false;
    if (afterActivation) {
        rt::Task<void> after = afterActivation(result);
        co_await after;
    }
    if (isFailure(result) && activatesOnFailure && !MenuBarItemActivationPolicy::isSpotlight(item))
        activateOwningApplication(item);
}

void MenuBarManager::cancelTrayPress() {
    tray_->presses.latestPress += 1;
    tray_->presses.isPressing = false;
    tray_->pressTask.cancel();
    // The expanded plan is not re-applied here: a collapse or a quit owns the restriction next,
    // and a new tray click applies it with its own reveal.
    forgetTrayReveal();
}

// ---- Relocating a hidden item ---------------------------------------------------------------------

void MenuBarManager::startTrayRelocation(const MenuBarTrayEntry& entry) {
    auto& t = *tray_;
    const bool relocationPending = t.hasPendingActivationTask || t.pendingActivationWorker.has_value() ||
                                   t.pendingCleanupTask.has_value();
    if (relocationPending || t.pendingRelocatedItem || t.isActivationSpaceReserved) {
        // A cleanup that failed leaves the item in view with nothing left to retry it: with no
        // re-hide waiting either, the click runs the cleanup again instead of being lost. The click
        // itself opens nothing; the next one does, once the bar is sound again.
        if (!relocationPending && !t.pendingRehideTask.isRunning())
            scheduleTrayRehide(0, std::nullopt, t.isActivationSpaceReserved);
        return;
    }
    closeTray();
    updateControlIcon();
    cancelPendingTrayRehide(true);

    auto geometry = currentMoveGeometry();
    if (!geometry && !t.isActivationSpaceReserved) reserveTrayActivationSpace();
    auto screens = menuBarScreenGeometries();
    t.activationGeneration += 1;
    MenuBarItemSnapshot item = activationSnapshot(entry);
    t.pendingRelocatedItem = item;
    t.pendingActivationWorker = rt::detached([item, screens, geometry] {
        return MenuBarItemActivator::activate(item, screens, 2.5, true, geometry);
    });
    t.hasPendingActivationTask = true;
    t.pendingActivationTask.start(tasks_,
                                  trayRelocationTask(t.activationGeneration, item, std::move(screens)));
}

rt::Task<void> MenuBarManager::trayRelocationTask(std::int64_t generation, MenuBarItemSnapshot item,
                                                  std::vector<MenuBarScreenGeometry> screens) {
    auto& t = *tray_;
    auto first = *t.pendingActivationWorker;
    MenuBarItemActivationResult result = co_await first;
    if (rt::isCancelled() || generation != t.activationGeneration) co_return;
    if (result.kind == Kind::obscured && !t.isActivationSpaceReserved) {
        // Still covered: take Corvane's own items out of the bar and try once more.
        reserveTrayActivationSpace();
        auto retry = rt::detached([item, screens] { return TrayRelocationRetry::activate(item, screens); });
        t.pendingActivationWorker = retry;
        result = co_await retry;
        if (rt::isCancelled() || generation != t.activationGeneration) co_return;
    }
    t.hasPendingActivationTask = false;
    t.pendingActivationWorker.reset();

    if (result.kind == Kind::cancelled) {
        // The canceller's cleanup puts the item back.
        giveBackTrayActivationSpace();
    } else if (result.isActivated()) {
        // The room stays taken while the item's menu is open.
        scheduleTrayRehide(15, TrayInteraction{item, *result.receipt}, t.isActivationSpaceReserved);
    } else {
        giveBackTrayActivationSpace();
        // Unlike the in-place press, this road brings Spotlight forward too.
        activateOwningApplication(item);
        scheduleTrayRehide(0.3, std::nullopt, t.isActivationSpaceReserved);
    }
}

bool MenuBarManager::cancelPendingTrayActivation() {
    auto& t = *tray_;
    if (t.hasPendingActivationTask) {
        t.activationGeneration += 1;
        t.pendingActivationTask.cancel();
    } else if (!t.pendingActivationWorker) {
        return false;
    } else {
        t.activationGeneration += 1;
    }
    // The worker is kept: the cleanup waits for it before it moves anything.
    if (t.pendingActivationWorker) t.pendingActivationWorker->cancel();
    t.hasPendingActivationTask = false;
    return true;
}

void MenuBarManager::reserveTrayActivationSpace() {
    removeStatusItems();
    tray_->isActivationSpaceReserved = true;
    tray_->isActivationSpaceRestoring = false;
}

void MenuBarManager::giveBackTrayActivationSpace() {
    auto& t = *tray_;
    if (!t.isActivationSpaceReserved || t.isActivationSpaceRestoring) return;
    removeStatusItems();
    configureStatusItems(true);
    t.isActivationSpaceRestoring = true;
}

// ---- Re-hiding ------------------------------------------------------------------------------------

void MenuBarManager::scheduleTrayRehide(double after, std::optional<TrayInteraction> interaction,
                                        bool restoringTrayActivationSpace) {
    auto& t = *tray_;
    t.rehideGeneration += 1;
    t.pendingRehideTask.cancel();
    t.pendingRehideTask.start(tasks_, trayRehideTask(t.rehideGeneration, after, std::move(interaction),
                                                     restoringTrayActivationSpace));
}

rt::Task<void> MenuBarManager::trayRehideTask(std::int64_t generation, double after,
                                              std::optional<TrayInteraction> interaction,
                                              bool restoringTrayActivationSpace) {
    auto& t = *tray_;
    if (interaction) {
        // The 15 s passed along with an interaction are the dismissal wait's own limit.
        rt::Task<void> dismissal = waitForTrayInteractionDismissal(interaction->item, interaction->receipt);
        co_await dismissal;
    } else {
        const bool slept = co_await rt::sleepFor(rt::seconds(after));
        (void)slept;
    }
    if (rt::isCancelled() || generation != t.rehideGeneration) co_return;
    if (restoringTrayActivationSpace || t.pendingRelocatedItem) {
        const bool cleaned = co_await ensureTrayActivationCleanup();
        if (!cleaned) co_return;
        if (rt::isCancelled() || generation != t.rehideGeneration) co_return;
        co_await refreshItemsNow();
        if (rt::isCancelled() || generation != t.rehideGeneration) co_return;
    }
    // The collapse that the tray click interrupted, not a new choice of the user's: not persisted.
    collapse(false);
}

rt::Task<void> MenuBarManager::waitForTrayInteractionDismissal(MenuBarItemSnapshot item,
                                                               MenuBarItemActivationReceipt receipt) {
    const bool settled = co_await rt::sleepFor(rt::seconds(0.35));
    (void)settled;
    if (rt::isCancelled()) co_return;
    const double start = ns::systemUptime();
    int unseen = 0;
    while (ns::systemUptime() < start + 15) {
        auto reading = rt::detached([item] {
            MenuBarItemReactionState state;
            if (auto element = AccessibilityMenuBarScanner::resolveElement(item)) {
                state.shownMenuIdentifier = MenuBarItemActivator::shownMenuIdentifier(*element);
                state.isExpanded = MenuBarItemActivator::isExpanded(*element);
            }
            state.windowIdentifiers = MenuBarItemActivator::onScreenWindowIdentifiers(item.processIdentifier);
            return state;
        });
        const MenuBarItemReactionState state = co_await reading;
        if (rt::isCancelled()) co_return;
        if (receipt.isInteractionVisible(state)) {
            unseen = 0;
        } else if (++unseen >= 3) {
            co_return;
        }
        const bool slept = co_await rt::sleepFor(rt::seconds(0.1));
        (void)slept;
        if (rt::isCancelled()) co_return;
    }
    // A menu still open at the limit: the item is dragged away all the same, but never while the
    // user holds a button down in it.
    while (cg::pressedMouseButtons() != 0) {
        const bool slept = co_await rt::sleepFor(rt::seconds(0.1));
        (void)slept;
        if (rt::isCancelled()) co_return;
    }
}

bool MenuBarManager::cancelPendingTrayRehide(bool shouldRestoreTrayActivationSpace) {
    auto& t = *tray_;
    t.rehideGeneration += 1;
    t.pendingRehideTask.cancel();
    if (!shouldRestoreTrayActivationSpace) return false;
    if (t.isActivationSpaceReserved) {
        giveBackTrayActivationSpace();
        return true;
    }
    return t.pendingRelocatedItem.has_value();
}

// ---- Cleaning up ----------------------------------------------------------------------------------

rt::Task<bool> MenuBarManager::ensureTrayActivationCleanup() {
    auto& t = *tray_;
    if (t.pendingCleanupTask) {
        auto running = *t.pendingCleanupTask;
        const bool cleaned = co_await running;
        co_return cleaned;
    }
    t.cleanupGeneration += 1;
    auto started = rt::SharedTask<bool>::start(tasks_, sharedTrayActivationCleanup(t.cleanupGeneration));
    t.pendingCleanupTask = started;
    const bool cleaned = co_await started;
    co_return cleaned;
}

// The shared run clears its own handle: a caller that started it may be cancelled while it waits.
rt::Task<bool> MenuBarManager::sharedTrayActivationCleanup(std::int64_t generation) {
    const bool cleaned = co_await performTrayActivationCleanup();
    if (generation == tray_->cleanupGeneration) tray_->pendingCleanupTask.reset();
    co_return cleaned;
}

rt::Task<bool> MenuBarManager::performTrayActivationCleanup() {
    auto& t = *tray_;
    co_await waitForPendingTrayActivationWorker();
    if (t.isActivationSpaceReserved) {
        const bool restored = co_await performTrayActivationSpaceRestoration();
        if (!restored) {
            // The item stays in view: say why rather than leave it there without a word.
            if (t.pendingRelocatedItem)
                errorMessage = TrayActivationTexts::controlUnavailable(t.pendingRelocatedItem->name);
            co_return false;
        }
    }
    // A collapsed bar's spacer reaches past the screen's left edge: an item dropped on it lands
    // between it and the control, still in view, and still reads as hidden there. The spacer
    // shrinks for the way back; the re-hide collapses again.
    const bool itemToReturn =
        t.pendingRelocatedItem && ns::runningApplication(t.pendingRelocatedItem->processIdentifier);
    if (itemToReturn && isCollapsed.get()) {
        expand(false);
        const bool slept = co_await rt::sleepFor(rt::seconds(0.25));
        (void)slept;
    }
    const bool quietly = co_await restorePendingRelocatedTrayItem(false);
    if (quietly) co_return true;
    if (t.pendingRelocatedItem && isCollapsed.get()) {
        expand(false);
        const bool slept = co_await rt::sleepFor(rt::seconds(0.25));
        (void)slept;
    }
    const bool reported = co_await restorePendingRelocatedTrayItem(true);
    if (!reported) co_return false;
    co_return validControlGlyphFrame().has_value() && isSpacerLeftOfControl();
}

rt::Task<void> MenuBarManager::waitForPendingTrayActivationWorker() {
    auto& t = *tray_;
    if (!t.pendingActivationWorker) co_return;
    auto worker = *t.pendingActivationWorker;
    const auto ignored = co_await worker;
    (void)ignored;
    t.pendingActivationWorker.reset();
}

rt::Task<bool> MenuBarManager::performTrayActivationSpaceRestoration() {
    auto& t = *tray_;
    if (!t.isActivationSpaceReserved)
        co_return validControlGlyphFrame().has_value() && isSpacerLeftOfControl();
    giveBackTrayActivationSpace();
    const bool sound = co_await ensureExpandedStatusItemGeometry();
    // Unconfirmed, the items stay made: a later cleanup confirms them without making them again.
    if (sound) {
        removeSupersededStatusItemDefaults();
        t.isActivationSpaceReserved = false;
        t.isActivationSpaceRestoring = false;
    }
    co_return sound;
}

rt::Task<bool> MenuBarManager::restorePendingRelocatedTrayItem(bool reportingFailure) {
    auto& t = *tray_;
    if (!t.pendingRelocatedItem) co_return true;
    const MenuBarItemSnapshot item = *t.pendingRelocatedItem;
    if (!ns::runningApplication(item.processIdentifier)) {
        // Its application quit: there is nothing left to move.
        t.pendingRelocatedItem.reset();
        co_return true;
    }
    const auto geometry = currentMoveGeometry();
    if (!geometry) {
        if (reportingFailure) errorMessage = TrayActivationTexts::controlUnavailable(item.name);
        co_return false;
    }
    auto move = rt::detached(
        [item, geometry = *geometry] { return MenuBarItemMover::move(item, MenuBarZone::hidden, geometry); });
    const MenuBarMoveResult moved = co_await move;
    switch (moved) {
    case MenuBarMoveResult::eventsPosted:
    case MenuBarMoveResult::alreadyPlaced: {
        const bool verified = co_await waitForMoveVerification(item, MenuBarZone::hidden);
        if (!verified) {
            if (reportingFailure) errorMessage = TrayActivationTexts::returnUnverified(item.name);
            co_return false;
        }
        t.pendingRelocatedItem.reset();
        co_await refreshItemsNow();
        co_return true;
    }
    case MenuBarMoveResult::accessibilityDenied:
        if (reportingFailure) errorMessage = TrayActivationTexts::accessibilityNeeded(item.name);
        co_return false;
    default:
        if (reportingFailure) errorMessage = TrayActivationTexts::returnFailed(item.name);
        co_return false;
    }
}
