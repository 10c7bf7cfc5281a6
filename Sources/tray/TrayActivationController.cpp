#include "Sources/tray/TrayActivationController.hpp"

#include "Platform/api/Events.hpp"
#include "Platform/api/Preferences.hpp"
#include "Platform/api/Screens.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Detached.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Sources/hiding/ConfiguredHiddenRules.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/EventGate.hpp"
#include "Sources/items/ManagerDefaultsKeys.hpp"
#include "Sources/items/MenuBarItemMover.hpp"
#include "Sources/items/OwedWork.hpp"
#include "Sources/tray/TrayActivationTexts.hpp"
#include "Sources/tray/TrayRelocationRetry.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using Kind = MenuBarItemActivationResult::Kind;

constexpr const char* controlCenterBundleIdentifier = "com.apple.controlcenter";

// Every outcome but an activation, a cancellation and a click whose moment passed under the user's
// held button: the item did not open.
bool isFailure(const MenuBarItemActivationResult& result) {
    return result.kind != Kind::activated && result.kind != Kind::cancelled &&
           result.kind != Kind::buttonHeld;
}

// What the item shows now: its menu, its expanded flag and its process's windows (blocking).
MenuBarItemReactionState reactionState(const MenuBarItemSnapshot& item) {
    MenuBarItemReactionState state;
    if (auto element = AccessibilityMenuBarScanner::resolveElement(item)) {
        state.shownMenuIdentifier = MenuBarItemActivator::shownMenuIdentifier(*element);
        state.isExpanded = MenuBarItemActivator::isExpanded(*element);
    }
    state.windowIdentifiers = MenuBarItemActivator::onScreenWindowIdentifiers(item.processIdentifier);
    return state;
}

} // namespace

TrayActivationController::TrayActivationController(HidingCore& core, Hooks hooks)
    : core_(core), hooks_(std::move(hooks)) {}

TrayActivationController::~TrayActivationController() = default;

bool TrayActivationController::isBusy() const {
    return state_.pressTask.isRunning() || state_.pendingActivationTask.isRunning() ||
           state_.isActivationSpaceReserved;
}

bool TrayActivationController::holdsRelocatedItem() const {
    return isBusy() || state_.pendingRelocatedItem || state_.pendingRehideTask.isRunning() ||
           state_.pendingCleanupTask;
}

bool TrayActivationController::waitsToRetryWayBack() const {
    const auto& t = state_;
    return t.pendingRelocatedItem && !t.pressTask.isRunning() && !t.pendingActivationTask.isRunning() &&
           !t.pendingRehideTask.isRunning() && !t.pendingCleanupTask;
}

void TrayActivationController::shutdown() {
    tasks_.shutdown();
    state_.pressWorker.cancel();
    state_.pendingActivationWorker.cancel();
    state_.returnDrag.cancel();
}

// ---- Dispatch and the in-place press --------------------------------------------------------------

void TrayActivationController::activate(const MenuBarTrayEntry& entry) {
    // A Control Center item goes to a running recording as the tray holds it.
    const MenuBarItemSnapshot item = entry.itemSnapshot.bundleIdentifier == controlCenterBundleIdentifier
                                         ? entry.itemSnapshot
                                         : activationSnapshot(entry);
    if (hooks_.itemWillActivate) hooks_.itemWillActivate(item);
    // The native mode opens items through the menu bar agent, a road of its own.
    if (core_.runtimeMode() == MenuBarRuntimeMode::nativeVisibility) {
        if (hooks_.activateNative) hooks_.activateNative(entry);
        return;
    }
    if (!core_.isBarCollapsed()) {
        activateInPlace(entry);
        return;
    }
    startRelocation(entry);
}

MenuBarItemSnapshot TrayActivationController::activationSnapshot(const MenuBarTrayEntry& entry) const {
    MenuBarItemSnapshot snapshot = entry.itemSnapshot;
    for (const auto& item : core_.scannedItems()) {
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

void TrayActivationController::activateOwningApplication(const MenuBarItemSnapshot& item) {
    for (const auto& app : ns::runningApplications()) {
        if (app.processIdentifier != item.processIdentifier && app.bundleIdentifier != item.bundleIdentifier)
            continue;
        ns::activateApplication(app.processIdentifier);
        return;
    }
}

void TrayActivationController::activateInPlace(const MenuBarTrayEntry& entry) {
    cancelPress();
    MenuBarItemSnapshot item = activationSnapshot(entry);
    auto screens = core_.menuBarScreenGeometries();
    // The tray stays open: only the relocation closes it.
    startPress(item, true, {}, {},
               [item, screens] { return MenuBarItemActivator::activateInPlace(item, screens); });
}

void TrayActivationController::startPress(MenuBarItemSnapshot item, bool activatesOwningApplicationOnFailure,
                                          PressStep beforeActivation, PressFollowUp afterActivation,
                                          std::function<MenuBarItemActivationResult()> activation) {
    auto& presses = state_.presses;
    presses.latestPress += 1;
    presses.isPressing = true;
    state_.pressWorker.cancel();
    state_.pressTask.start(tasks_, pressTask(presses.latestPress, std::move(item),
                                             activatesOwningApplicationOnFailure, std::move(beforeActivation),
                                             std::move(afterActivation), std::move(activation)));
}

rt::Task<void> TrayActivationController::pressTask(std::int64_t press, MenuBarItemSnapshot item,
                                                   bool activatesOnFailure, PressStep beforeActivation,
                                                   PressFollowUp afterActivation,
                                                   std::function<MenuBarItemActivationResult()> activation) {
    if (beforeActivation) {
        rt::Task<void> before = beforeActivation();
        co_await before;
    }
    if (rt::isCancelled()) co_return;
    MenuBarItemActivationResult result;
    for (;;) {
        // Held by the controller: a newer press, a cancellation or the controller's end stops it.
        auto worker = state_.pressWorker.adopt(rt::detached(activation));
        result = co_await worker;
        // A newer press (or a cancellation) took over: this one changes nothing.
        if (rt::isCancelled() || press != state_.presses.latestPress) co_return;
        if (result.kind != Kind::buttonHeld) break;
        // Held back under the user's button: it goes on once the button is up, unless the hold
        // outlasts the click's moment.
        const bool goesOn = co_await waitForButtonRelease(heldClickPatience);
        if (rt::isCancelled() || press != state_.presses.latestPress) co_return;
        if (!goesOn) break;
    }
    state_.presses.isPressing = false;
    if (afterActivation) {
        rt::Task<void> after = afterActivation(result);
        co_await after;
    }
    if (isFailure(result) && activatesOnFailure && !MenuBarItemActivationPolicy::isSpotlight(item))
        activateOwningApplication(item);
}

void TrayActivationController::cancelPress() {
    state_.presses.latestPress += 1;
    state_.presses.isPressing = false;
    state_.pressTask.cancel();
    state_.pressWorker.cancel();
    // The expanded plan is not re-applied here: a collapse or a quit owns the restriction next,
    // and a new tray click applies it with its own reveal.
    if (hooks_.forgetReveal) hooks_.forgetReveal();
}

// ---- Relocating a hidden item ---------------------------------------------------------------------

void TrayActivationController::startRelocation(const MenuBarTrayEntry& entry) {
    auto& t = state_;
    const bool relocationPending = t.hasPendingActivationTask ||
                                   t.pendingActivationWorker.handle().isValid() ||
                                   t.pendingCleanupTask.has_value();
    if (relocationPending || t.pendingRelocatedItem || t.isActivationSpaceReserved) {
        // A cleanup that failed leaves the item in view with nothing left to retry it: with no
        // re-hide waiting either, the click runs the cleanup again instead of being lost. The click
        // itself opens nothing; the next one does, once the bar is sound again.
        if (!relocationPending && !t.pendingRehideTask.isRunning())
            scheduleRehide(0, std::nullopt, t.isActivationSpaceReserved);
        return;
    }
    if (hooks_.closeTray) hooks_.closeTray();
    core_.updateControlIcon();
    cancelPendingRehide(true);

    auto geometry = core_.currentMoveGeometry();
    if (!geometry && !t.isActivationSpaceReserved) reserveActivationSpace();
    auto screens = core_.menuBarScreenGeometries();
    t.activationGeneration += 1;
    MenuBarItemSnapshot item = activationSnapshot(entry);
    t.pendingRelocatedItem = item;
    t.tuckedItem.reset();
    t.wayBackRetriesMade = 0;
    t.collapsesAfterWayBack = true;
    // Noted before anything moves: a quit (or a crash) before the way back leaves the item in view,
    // its stored place with it, and the next start puts it back.
    auto noted = notedItemsInView();
    if (noted.insert(item.id).second) noteItemsInView(noted);
    t.pendingActivationWorker.adopt(rt::detached([item, screens, geometry] {
        return MenuBarItemActivator::activate(item, screens, 2.5, true, geometry);
    }));
    t.hasPendingActivationTask = true;
    t.pendingActivationTask.start(tasks_, relocationTask(t.activationGeneration, item, std::move(screens)));
}

rt::Task<void> TrayActivationController::relocationTask(std::int64_t generation, MenuBarItemSnapshot item,
                                                        std::vector<MenuBarScreenGeometry> screens) {
    auto& t = state_;
    auto stale = [&] { return rt::isCancelled() || generation != t.activationGeneration; };
    // Screen changes, counted as the system announces them (a change and its undoing still slid the
    // bar), and read off the screens themselves (an announcement may come after the attempt ended).
    // An attempt under way when one comes works on a bar that is gone: it is stopped at once.
    std::uint64_t screenChanges = 0;
    bool cutByScreens = false;
    const ns::Observation screenWatch =
        ns::addScreenParametersObserver([this, &screenChanges, &cutByScreens] {
            ++screenChanges;
            auto worker = state_.pendingActivationWorker.handle();
            if (!worker.isValid() || worker.isDone()) return;
            cutByScreens = true;
            worker.cancel();
        });
    std::uint64_t plannedFor = 0;
    int replans = 0;
    // The screens kept changing under every plan: the item did not fail to open, so its
    // application is not brought forward in its place.
    bool outrunByScreens = false;

    auto first = t.pendingActivationWorker.handle();
    MenuBarItemActivationResult result = co_await first;
    bool retried = false;
    while (!stale()) {
        const bool cut = std::exchange(cutByScreens, false);
        if (result.kind == Kind::activated || (result.kind == Kind::cancelled && !cut)) break;
        if (result.kind == Kind::buttonHeld) {
            // Held back under the user's button, as the in-place press is; then tried again on the
            // bar as the release finds it.
            const bool goesOn = co_await waitForButtonRelease(heldClickPatience);
            if (stale() || !goesOn) break;
        } else if (cut || screenChanges != plannedFor || core_.menuBarScreenGeometries() != screens) {
            // The bar moved under the attempt (its drop or its click planned on screens that are
            // gone): planned again, whole, once the bar stands still.
            if (++replans > screenChangeReplans) {
                outrunByScreens = true;
                break;
            }
            co_await waitForScreensToSettle(screenChanges);
            if (stale()) break;
            // The stopped attempt may have clicked already: what it opened is the user's.
            auto reading = rt::detached([item] { return reactionState(item); });
            const MenuBarItemReactionState now = co_await reading;
            if (stale()) break;
            if (now.shownMenuIdentifier || now.isExpanded) {
                result = MenuBarItemActivationResult::activated({}, now);
                break;
            }
            // The move is planned off the items' places next to Corvane's own: those of the last
            // scan lie on the bar that is gone.
            rt::Task<void> rescan = core_.refreshItemsNow();
            co_await rescan;
            if (stale()) break;
            retried = false;
        } else if (result.kind == Kind::obscured && !t.isActivationSpaceReserved) {
            // Still covered: take Corvane's own items out of the bar and try once more.
            reserveActivationSpace();
            retried = true;
        } else {
            break;
        }
        plannedFor = screenChanges;
        screens = core_.menuBarScreenGeometries();
        if (retried) {
            auto retry = t.pendingActivationWorker.adopt(
                rt::detached([item, screens] { return TrayRelocationRetry::activate(item, screens); }));
            result = co_await retry;
        } else {
            auto again = t.pendingActivationWorker.adopt(
                rt::detached([item, screens, geometry = core_.currentMoveGeometry()] {
                    return MenuBarItemActivator::activate(item, screens, 2.5, true, geometry);
                }));
            result = co_await again;
        }
    }
    if (stale()) co_return;
    t.hasPendingActivationTask = false;
    t.pendingActivationWorker.cancel();
    // Given up under changing screens, the item goes back as after a failure.
    if (outrunByScreens && result.kind == Kind::cancelled)
        result = MenuBarItemActivationResult::of(Kind::obscured);

    if (result.kind == Kind::cancelled) {
        // The canceller's cleanup puts the item back.
        giveBackActivationSpace();
    } else if (result.isActivated()) {
        // The room stays taken while the item's menu is open.
        scheduleRehide(15, Interaction{item, *result.receipt}, t.isActivationSpaceReserved);
    } else {
        giveBackActivationSpace();
        // Unlike the in-place press, this road brings Spotlight forward too.
        if (isFailure(result) && !outrunByScreens) activateOwningApplication(item);
        scheduleRehide(0.3, std::nullopt, t.isActivationSpaceReserved);
    }
}

rt::Task<void> TrayActivationController::waitForScreensToSettle(const std::uint64_t& screenChanges) {
    // The system announces a reconfiguration in steps, and Corvane's own items follow each: a plan
    // waits until a quarter of a second has passed without one, two seconds at most.
    for (int i = 0; i < 8; ++i) {
        const std::uint64_t seen = screenChanges;
        const bool slept = co_await rt::sleepFor(rt::seconds(0.25));
        if (!slept || rt::isCancelled() || screenChanges == seen) co_return;
    }
}

bool TrayActivationController::cancelPendingActivation() {
    auto& t = state_;
    if (t.hasPendingActivationTask) {
        t.activationGeneration += 1;
        t.pendingActivationTask.cancel();
    } else if (!t.pendingActivationWorker.handle().isValid()) {
        return false;
    } else {
        t.activationGeneration += 1;
    }
    // The worker is kept: the cleanup waits for it before it moves anything.
    t.pendingActivationWorker.handle().cancel();
    t.hasPendingActivationTask = false;
    return true;
}

void TrayActivationController::reserveActivationSpace() {
    if (!state_.isActivationSpaceReserved) {
        const auto geometry = core_.currentMoveGeometry();
        state_.reservedControlWidth =
            geometry ? std::optional<double>(geometry->controlFrame.width()) : std::nullopt;
        state_.reservedFromSoundPlace =
            geometry && core_.validControlGlyphFrame().has_value() && core_.isSpacerLeftOfControl();
    }
    core_.removeStatusItems();
    state_.isActivationSpaceReserved = true;
    state_.isActivationSpaceRestoring = false;
}

void TrayActivationController::giveBackActivationSpace() {
    auto& t = state_;
    if (!t.isActivationSpaceReserved || t.isActivationSpaceRestoring) return;
    core_.removeStatusItems();
    // Made again where they stood when that was sound: the spacer stays right of the hidden side as
    // it was, and the bar collapses again without a move. The place a lost control is seeded with
    // may lie left of items stored further right (those an apply carried the control past, hidden
    // ones among them), which would stand in view until a drag, one macOS may refuse, took it back
    // past them. A control that stood outside the lane is seeded anew, as one the bar has lost.
    core_.configureStatusItems(!t.reservedFromSoundPlace);
    t.isActivationSpaceRestoring = true;
}

// ---- Re-hiding ------------------------------------------------------------------------------------

void TrayActivationController::scheduleRehide(double after, std::optional<Interaction> interaction,
                                              bool restoringActivationSpace) {
    auto& t = state_;
    t.rehideGeneration += 1;
    t.pendingRehideTask.cancel();
    t.pendingRehideTask.start(
        tasks_, rehideTask(t.rehideGeneration, after, std::move(interaction), restoringActivationSpace));
}

rt::Task<void> TrayActivationController::rehideTask(std::int64_t generation, double after,
                                                    std::optional<Interaction> interaction,
                                                    bool restoringActivationSpace) {
    auto& t = state_;
    if (interaction) {
        // The 15 s passed along with an interaction are the dismissal wait's own limit.
        rt::Task<void> dismissal = waitForInteractionDismissal(interaction->item, interaction->receipt);
        co_await dismissal;
    } else {
        const bool slept = co_await rt::sleepFor(rt::seconds(after));
        (void)slept;
    }
    if (rt::isCancelled() || generation != t.rehideGeneration) co_return;
    if (restoringActivationSpace || t.pendingRelocatedItem) {
        const bool cleaned = co_await ensureCleanup();
        if (!cleaned) {
            // Left out, the item holds the bar expanded and every change of the hidden set waits
            // behind it: the way back is tried again later rather than only at the user's click.
            if (!rt::isCancelled() && generation == t.rehideGeneration) retryWayBackLater();
            co_return;
        }
        t.wayBackRetriesMade = 0;
        // macOS moves items again: another item noted in view that the start could not put back
        // is worth its try again at the next scan.
        t.notedTried.clear();
        if (rt::isCancelled() || generation != t.rehideGeneration) co_return;
        co_await core_.refreshItemsNow();
        if (rt::isCancelled() || generation != t.rehideGeneration) co_return;
    }
    // A new screen may have put Corvane's own items behind the notch meanwhile: the collapse waits
    // for the repair to bring them back rather than be refused on a bar about to be right again.
    co_await waitForOwnItemsInLane();
    if (rt::isCancelled() || generation != t.rehideGeneration) co_return;
    // The collapse that the tray click interrupted, not a new choice of the user's: not persisted.
    if (std::exchange(t.collapsesAfterWayBack, true)) core_.collapse(false);
}

void TrayActivationController::retryWayBackLater() {
    auto& t = state_;
    if (!t.pendingRelocatedItem || t.wayBackRetriesMade >= wayBackRetries ||
        core_.isPreparingForTermination())
        return;
    t.wayBackRetry.start(tasks_, wayBackRetryTask());
}

rt::Task<void> TrayActivationController::wayBackRetryTask() {
    const bool slept = co_await rt::sleepFor(rt::seconds(wayBackRetryInterval));
    if (!slept || rt::isCancelled() || core_.isPreparingForTermination()) co_return;
    ++state_.wayBackRetriesMade;
    retryWayBackNow();
}

void TrayActivationController::retryWayBackNow() {
    auto& t = state_;
    // A press, a relocation, a rehide or a cleanup under way sees the item back itself (or starts
    // its own later try when it fails).
    if (!t.pendingRelocatedItem || t.pressTask.isRunning() || t.pendingActivationTask.isRunning() ||
        t.pendingRehideTask.isRunning() || t.pendingCleanupTask || core_.isPreparingForTermination())
        return;
    scheduleRehide(0, std::nullopt, t.isActivationSpaceReserved);
}

rt::Task<void> TrayActivationController::waitForInteractionDismissal(MenuBarItemSnapshot item,
                                                                     MenuBarItemActivationReceipt receipt) {
    const bool settled = co_await rt::sleepFor(rt::seconds(0.35));
    (void)settled;
    if (rt::isCancelled()) co_return;
    const double start = ns::systemUptime();
    int unseen = 0;
    while (ns::systemUptime() < start + 15) {
        auto reading = rt::detached([item] { return reactionState(item); });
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
    co_await waitForButtonRelease(std::nullopt);
}

rt::Task<bool> TrayActivationController::waitForButtonRelease(std::optional<double> limit) {
    const bool released = co_await EventGate::released(limit);
    co_return released;
}

rt::Task<void> TrayActivationController::waitForHandOnWayBack() {
    const bool released = co_await waitForButtonRelease(wayBackHoldPatience);
    if (released || rt::isCancelled()) co_return;
    // Meanwhile the bar may stand as the way back left it: Corvane's own items out of it, or made
    // again with a narrow spacer, and the hidden side in view. A press passes before the collapse
    // that follows the way back; held longer, the bar would be called collapsed while it shows what
    // it hides. It is expanded for what it is, and the way back collapses it again once done. A bar
    // whose wide spacer keeps the hidden side off the screen is let be: nothing comes into view for
    // a held button.
    const bool showsHiddenSide = state_.isActivationSpaceReserved || !core_.validControlGlyphFrame() ||
                                 !core_.isSpacerLeftOfControl() || !core_.isSpacerWidened();
    if (state_.pendingRelocatedItem && core_.isBarCollapsed() && showsHiddenSide) core_.expand(false);
    co_await waitForButtonRelease(std::nullopt);
}

bool TrayActivationController::cancelPendingRehide(bool shouldRestoreActivationSpace) {
    auto& t = state_;
    t.rehideGeneration += 1;
    t.pendingRehideTask.cancel();
    if (!shouldRestoreActivationSpace) return false;
    if (t.isActivationSpaceReserved) {
        giveBackActivationSpace();
        return true;
    }
    return t.pendingRelocatedItem.has_value();
}

// ---- Cleaning up ----------------------------------------------------------------------------------

rt::Task<bool> TrayActivationController::ensureCleanup() {
    auto& t = state_;
    if (t.pendingCleanupTask) {
        auto running = *t.pendingCleanupTask;
        const bool cleaned = co_await running;
        co_return cleaned;
    }
    t.cleanupGeneration += 1;
    auto started = rt::SharedTask<bool>::start(tasks_, sharedCleanup(t.cleanupGeneration));
    t.pendingCleanupTask = started;
    const bool cleaned = co_await started;
    co_return cleaned;
}

// The shared run clears its own handle: a caller that started it may be cancelled while it waits.
rt::Task<bool> TrayActivationController::sharedCleanup(std::int64_t generation) {
    const bool cleaned = co_await performCleanup();
    if (generation == state_.cleanupGeneration) state_.pendingCleanupTask.reset();
    co_return cleaned;
}

rt::Task<bool> TrayActivationController::performCleanup() {
    auto& t = state_;
    co_await waitForPendingWorker();
    co_await tuckRelocatedItemBesideHiddenSide();
    if (t.isActivationSpaceReserved) {
        // Unconfirmed, the item stays in view untouched; the layout repair has said why, and a
        // text of the cleanup's own would only cover it.
        const bool restored = co_await performActivationSpaceRestoration();
        if (!restored) co_return false;
    }
    // First a quiet try, with the bar as it is: dropped on a collapsed spacer, the item goes past it
    // and off the screen with the rest of the hidden side. Only when that fails does the bar
    // expand for a second try, which says why it failed.
    const bool quietly = co_await restorePendingRelocatedItem(false);
    if (quietly) co_return true;
    if (t.pendingRelocatedItem && core_.isBarCollapsed()) {
        core_.expand(false);
        const bool slept = co_await rt::sleepFor(rt::seconds(0.25));
        (void)slept;
    }
    const bool reported = co_await restorePendingRelocatedItem(true);
    if (!reported) co_return false;
    co_return core_.validControlGlyphFrame().has_value() && core_.isSpacerLeftOfControl();
}

rt::Task<void> TrayActivationController::waitForPendingWorker() {
    auto& t = state_;
    if (!t.pendingActivationWorker.handle().isValid()) co_return;
    auto worker = t.pendingActivationWorker.handle();
    const auto ignored = co_await worker;
    (void)ignored;
    t.pendingActivationWorker.cancel();
}

rt::Task<bool> TrayActivationController::performActivationSpaceRestoration() {
    auto& t = state_;
    if (!t.isActivationSpaceReserved)
        co_return core_.validControlGlyphFrame().has_value() && core_.isSpacerLeftOfControl();
    giveBackActivationSpace();
    const bool sound = co_await core_.ensureExpandedStatusItemGeometry();
    // Unconfirmed, the items stay made: a later cleanup confirms them without making them again.
    if (sound) {
        core_.removeSupersededStatusItemDefaults();
        t.isActivationSpaceReserved = false;
        t.isActivationSpaceRestoring = false;
    }
    co_return sound;
}

// Corvane's own items come back where they stood, right of the hidden side. Where the lane no
// longer has their room beside the item (it was full to the notch, or an item grew meanwhile), they
// could come back only behind the notch, the spacer with them, where no drop reaches the hidden
// side: the item goes first, still in view, to the lane's leading edge, left of every other item
// there and so beside the hidden ones. The control and its spacer then come back right of it, and
// the lane holds them as it did before the tray opened.
rt::Task<void> TrayActivationController::tuckRelocatedItemBesideHiddenSide() {
    auto& t = state_;
    if (!t.isActivationSpaceReserved || !t.pendingRelocatedItem || !t.reservedControlWidth) co_return;
    const MenuBarItemSnapshot item = *t.pendingRelocatedItem;
    // Each try is planned on the bar as a fresh scan shows it, and read back the same way: a drag
    // macOS ignored is tried again, three times at most. A drag the user's hand met (held before it,
    // or came down while it was out) was no refusal of macOS and uses up no try: it is planned again
    // once the hand is up, as often as the hand cuts it.
    bool refusedBefore = false;
    for (int refused = 0; refused < 3;) {
        if (refusedBefore) {
            const bool slept = co_await rt::sleepFor(rt::seconds(0.5));
            if (!slept) co_return;
        }
        co_await waitForHandOnWayBack();
        if (rt::isCancelled() || !ns::runningApplication(item.processIdentifier)) co_return;
        const EventGate::HandMark hand = EventGate::markHand();
        // Read from the bar itself: with Corvane's own items out of it no scan can run, and the
        // last one shows the bar before they went.
        const auto screens = core_.menuBarScreenGeometries();
        auto reading = rt::detached([item, screens]() -> std::optional<std::pair<Rect, std::optional<Rect>>> {
            const auto element = AccessibilityMenuBarScanner::resolveElement(item);
            const auto frame = element ? AccessibilityMenuBarScanner::trustedFrame(*element) : std::nullopt;
            if (!frame) return std::nullopt;
            const auto screen = MenuBarItemMover::menuBarScreen(*frame, screens);
            if (!screen || !screen->rightMenuBarArea) return std::pair{*frame, std::optional<Rect>()};
            // The leftmost item standing whole in the lane beside the notch.
            return std::pair{*frame,
                             AccessibilityMenuBarScanner::firstItemFrom(screen->rightMenuBarArea->minX(),
                                                                        screen->frame.maxX(), frame->midY())};
        });
        const auto read = co_await reading;
        if (rt::isCancelled() || !read) co_return;
        const Rect frame = read->first;
        const std::optional<Rect> leading = read->second;
        const auto screen = MenuBarItemMover::menuBarScreen(frame, screens);
        if (!screen || !screen->isNotched() ||
            !MenuBarItemMover::isFullyVisibleInStatusLane(frame, screens, 1))
            co_return;
        // Already the leading one (or nothing stands in the lane): nothing to do.
        if (!leading || leading->minX() >= frame.minX() ||
            (!t.tucksWhateverTheRoom &&
             leading->minX() - screen->rightMenuBarArea->minX() >= *t.reservedControlWidth))
            co_return;
        const auto grab = MenuBarItemMover::safeMenuBarGrabPoint(frame, *screen, 2);
        if (!grab) co_return;
        const Point drop{leading->minX() + std::min(4.0, leading->width() / 4), leading->midY()};
        auto tuck = t.returnDrag.adopt(rt::detached([item, frame, grab = *grab, drop] {
            const auto element = AccessibilityMenuBarScanner::resolveElement(item);
            if (!element) return MenuBarMoveResult::itemUnavailable;
            switch (MenuBarItemMover::postCommandDrag({item.processIdentifier, frame, *element}, grab, drop,
                                                      false)) {
            case MenuBarCommandDragResult::posted:
                return MenuBarMoveResult::eventsPosted;
            case MenuBarCommandDragResult::cancelled:
                return MenuBarMoveResult::cancelled;
            default:
                return MenuBarMoveResult::itemUnavailable;
            }
        }));
        const MenuBarMoveResult tucked = co_await tuck;
        if (rt::isCancelled() || tucked == MenuBarMoveResult::cancelled) co_return;
        if (tucked == MenuBarMoveResult::eventsPosted) t.tuckedItem = item.id;
        refusedBefore = !EventGate::handCameSince(hand);
        if (refusedBefore) ++refused;
    }
}

rt::Task<void> TrayActivationController::waitForOwnItemsInLane() {
    // The repair or the keeper brings the control back into the lane, the spacer beside it, within a
    // few seconds of a new screen; past that the way back goes on with the bar as it is, and says
    // what it could not do. A control without a window at all is not on its way anywhere.
    const auto outOfPlace = [this] {
        return core_.isLayingOutOwnItems() ||
               (core_.controlButtonScreenFrame() &&
                (!core_.validControlGlyphFrame() || !core_.isSpacerLeftOfControl()));
    };
    const double limit = ns::systemUptime() + ownItemsPatience;
    while (outOfPlace() && ns::systemUptime() < limit) {
        const bool slept = co_await rt::sleepFor(rt::seconds(0.25));
        if (!slept) co_return;
    }
}

rt::Task<bool> TrayActivationController::restorePendingRelocatedItem(bool reportingFailure) {
    auto& t = state_;
    // A move the user's hand met (a press that closed the item's menu, a click on the desktop, a
    // drag begun there) is theirs, not a refusal: it is planned again on the bar as the release
    // finds it, as often as the hand cuts it, and only what macOS refused is said.
    // A new screen (a smaller scaling, a display added) lays the bar out again under the move, and
    // the layout repair carries Corvane's own items after it: the way back is planned again on the
    // bar they leave, a few times at most, rather than said to have failed on a bar that is gone.
    std::uint64_t screenChanges = 0;
    const ns::Observation screenWatch =
        ns::addScreenParametersObserver([&screenChanges] { ++screenChanges; });
    int replans = 0;
    for (;;) {
        if (!t.pendingRelocatedItem) co_return true;
        const MenuBarItemSnapshot item = *t.pendingRelocatedItem;
        co_await waitForHandOnWayBack();
        if (rt::isCancelled()) co_return false;
        co_await waitForOwnItemsInLane();
        if (rt::isCancelled()) co_return false;
        if (!ns::runningApplication(item.processIdentifier)) {
            // Its application quit: there is nothing left to move.
            t.pendingRelocatedItem.reset();
            co_return true;
        }
        bool leftInView = co_await standsInViewAsOwed(item);
        if (!leftInView && !rt::isCancelled()) leftInView = co_await bringsTuckedOwedShowIntoView(item);
        if (leftInView) {
            t.pendingRelocatedItem.reset();
            t.tuckedItem.reset();
            auto noted = notedItemsInView();
            if (noted.erase(item.id) > 0) noteItemsInView(noted);
            OwedWork::settle(OwedWork::What::show, item.id);
            // The apply's report said macOS refused this show: it has come about now. An earlier
            // try at the way back (access away, a drag refused) said why the item was still out:
            // it is where it belongs now, and nothing is to go back.
            core_.withdrawRefusedShow(item.name);
            withdrawWayBackErrors(item.name);
            co_await core_.refreshItemsNow();
            co_return true;
        }
        if (rt::isCancelled()) co_return false;
        const EventGate::HandMark hand = EventGate::markHand();
        const std::uint64_t plannedFor = screenChanges;
        const auto geometry = core_.currentMoveGeometry();
        if (!geometry) {
            if (reportingFailure) core_.reportError(TrayActivationTexts::controlUnavailable(item.name));
            co_return false;
        }
        auto move = t.returnDrag.adopt(rt::detached([item, geometry = *geometry] {
            return MenuBarItemMover::move(item, MenuBarZone::hidden, geometry);
        }));
        const MenuBarMoveResult moved = co_await move;
        if (rt::isCancelled()) co_return false;
        bool verified = false;
        if (moved == MenuBarMoveResult::eventsPosted || moved == MenuBarMoveResult::alreadyPlaced) {
            verified = co_await core_.waitForMoveVerification(item, MenuBarZone::hidden);
            if (rt::isCancelled()) co_return false;
        }
        if (verified) {
            t.pendingRelocatedItem.reset();
            t.tuckedItem.reset();
            auto noted = notedItemsInView();
            if (noted.erase(item.id) > 0) noteItemsInView(noted);
            // What an earlier try said of the item is over; on a bar left expanded no collapse or
            // run comes after to take it back.
            withdrawWayBackErrors(item.name);
            co_await core_.refreshItemsNow();
            co_return true;
        }
        if (moved != MenuBarMoveResult::cancelled && EventGate::handCameSince(hand)) continue;
        if (moved != MenuBarMoveResult::cancelled && screenChanges != plannedFor &&
            ++replans <= screenChangeReplans)
            continue;
        if (!reportingFailure) co_return false;
        switch (moved) {
        case MenuBarMoveResult::eventsPosted:
        case MenuBarMoveResult::alreadyPlaced:
            core_.reportError(TrayActivationTexts::returnUnverified(item.name));
            break;
        case MenuBarMoveResult::accessibilityDenied:
            core_.reportError(TrayActivationTexts::accessibilityNeeded(item.name));
            break;
        default:
            core_.reportError(TrayActivationTexts::returnFailed(item.name));
            break;
        }
        co_return false;
    }
}

void TrayActivationController::withdrawWayBackErrors(const std::string& itemName) {
    for (const std::string& said :
         {TrayActivationTexts::controlUnavailable(itemName),
          TrayActivationTexts::accessibilityNeeded(itemName), TrayActivationTexts::returnFailed(itemName),
          TrayActivationTexts::returnUnverified(itemName)})
        core_.withdrawError(said);
}

// An item the user's configuration shows, and whose show macOS refused earlier (the ledger still owes
// it), was dragged into view by the tray, where it belongs: that drag made the owed show. Standing
// whole in the lane right of the control, it stays there rather than being dragged back to the
// hidden side for the next apply to bring out again.
rt::Task<bool> TrayActivationController::standsInViewAsOwed(MenuBarItemSnapshot item) {
    if (!OwedWork::items(OwedWork::What::show).contains(item.id) ||
        ConfiguredHiddenRules::hides(core_.hiddenRules(), item, core_.scannedItems()))
        co_return false;
    const auto control = core_.validControlGlyphFrame();
    if (!control || !core_.isSpacerLeftOfControl()) co_return false;
    const auto screens = core_.menuBarScreenGeometries();
    auto reading = rt::detached([item]() -> std::optional<Rect> {
        const auto element = AccessibilityMenuBarScanner::resolveElement(item);
        return element ? AccessibilityMenuBarScanner::trustedFrame(*element) : std::nullopt;
    });
    const auto frame = co_await reading;
    if (rt::isCancelled() || !frame) co_return false;
    co_return frame->minX() >= control->maxX() &&
        MenuBarItemMover::isFullyVisibleInStatusLane(*frame, screens, 1);
}

// The tuck took an item owed a show to the lane's leading edge, so that Corvane's own items could
// come back right of it. With them back it crosses to their right, where the configuration wants
// it, rather than going to the hidden side for the next apply to bring out again. Where that cannot
// be done (no room beside the control, the drag refused), it goes back hidden as any other. A
// crossing the user's hand met (held before it, or came down while it was out) was no refusal of
// macOS: it is planned again once the hand is up, as often as the hand cuts it.
rt::Task<bool> TrayActivationController::bringsTuckedOwedShowIntoView(MenuBarItemSnapshot item) {
    auto& t = state_;
    for (;;) {
        co_await waitForHandOnWayBack();
        if (rt::isCancelled()) co_return false;
        // Judged again after every cut: the set may have changed while the hand was down.
        if (t.tuckedItem != item.id || !OwedWork::items(OwedWork::What::show).contains(item.id) ||
            ConfiguredHiddenRules::hides(core_.hiddenRules(), item, core_.scannedItems()))
            co_return false;
        if (!core_.validControlGlyphFrame() || !core_.isSpacerLeftOfControl()) co_return false;
        const auto geometry = core_.currentMoveGeometry();
        if (!geometry) co_return false;
        const EventGate::HandMark hand = EventGate::markHand();
        auto move = t.returnDrag.adopt(rt::detached([item, geometry = *geometry] {
            return MenuBarItemMover::move(item, MenuBarZone::visible, geometry);
        }));
        const MenuBarMoveResult moved = co_await move;
        if (rt::isCancelled() || moved == MenuBarMoveResult::cancelled) co_return false;
        if (moved == MenuBarMoveResult::eventsPosted || moved == MenuBarMoveResult::alreadyPlaced) {
            const bool verified = co_await core_.waitForMoveVerification(item, MenuBarZone::visible);
            if (rt::isCancelled()) co_return false;
            if (verified) co_return co_await standsInViewAsOwed(item);
        }
        const bool cutByHand = moved == MenuBarMoveResult::cutByUser ||
                               moved == MenuBarMoveResult::buttonHeld || EventGate::handCameSince(hand);
        if (!cutByHand) co_return false;
    }
}

// ---- Across a quit --------------------------------------------------------------------------------

std::set<std::string> TrayActivationController::notedItemsInView() {
    return OwedWork::items(OwedWork::What::putBack);
}

void TrayActivationController::noteItemsInView(const std::set<std::string>& identifiers) {
    OwedWork::owe(OwedWork::What::putBack, identifiers, "tray");
}

namespace {

// The application a noted identifier belongs to: the part before its first separator.
std::string noteBundleIdentifier(const std::string& identifier) {
    return identifier.substr(0, identifier.find("::"));
}

bool runsApplication(const std::string& bundleIdentifier) {
    const auto apps = ns::runningApplications();
    return std::any_of(apps.begin(), apps.end(),
                       [&](const auto& app) { return app.bundleIdentifier == bundleIdentifier; });
}

} // namespace

void TrayActivationController::returnItemsLeftInViewWhenFree() {
    auto& t = state_;
    if (t.noteDrain.isRunning() || holdsRelocatedItem() || core_.isApplyRunning() ||
        core_.isAwaitingInitialState() || core_.isPreparingForTermination() ||
        !core_.isAccessibilityTrusted() || core_.runtimeMode() != MenuBarRuntimeMode::divider)
        return;
    const std::set<std::string> noted = notedItemsInView();
    if (noted.empty()) return;
    // Only a noted item that stands in view for a process not yet tried, or one not seen yet, is
    // worth a run: what a run could not put back stays noted for the next start (or access coming
    // back) without being dragged at again after every scan.
    bool due = false;
    for (const auto& item : core_.scannedItems())
        if (noted.contains(item.id()) && !t.notedTried.contains({item.id(), item.snapshot.processIdentifier}))
            due = true;
    for (const auto& [identifier, since] : t.notedUnseenSince)
        if (noted.contains(identifier)) due = true;
    if (due) t.noteDrain.start(tasks_, returnItemsLeftInView());
}

void TrayActivationController::accessibilityGranted() {
    state_.notedTried.clear();
    // A way back that failed for want of access is worth its tries again, the first one now.
    state_.wayBackRetriesMade = 0;
    state_.wayBackRetry.cancel();
    retryWayBackNow();
    returnItemsLeftInViewWhenFree();
}

rt::Task<void> TrayActivationController::returnItemsLeftInView() {
    auto& t = state_;
    std::set<std::string> noted = notedItemsInView();
    if (noted.empty()) co_return;
    // The native mode arranges every item around the control itself; nothing is dragged back here.
    if (core_.runtimeMode() != MenuBarRuntimeMode::divider) {
        noteItemsInView({});
        co_return;
    }
    // Without access nothing can move: the note waits for access to come back.
    if (!core_.isAccessibilityTrusted() || holdsRelocatedItem()) co_return;
    // Only what still stands in view against the configuration moves: an item that is back on the
    // hidden side already, or that the user has shown since, is let be, and so is one whose
    // application is gone. One whose application runs but whose item is not there yet (an item
    // appears a moment after its application starts, or relaunched) keeps its note for a while.
    const double now = ns::systemUptime();
    std::vector<MenuBarItemSnapshot> inView;
    std::set<std::string> dropped;
    for (const std::string& id : noted) {
        const auto& items = core_.scannedItems();
        const auto found = std::find_if(items.begin(), items.end(),
                                        [&](const MenuBarItem& item) { return item.id() == id; });
        bool keep = false;
        if (found != items.end()) {
            t.notedUnseenSince.erase(id);
            keep = found->snapshot.isMovable && found->snapshot.zone == MenuBarZone::visible &&
                   ConfiguredHiddenRules::hides(core_.hiddenRules(), found->snapshot, items);
            if (keep) inView.push_back(found->snapshot);
        } else if (runsApplication(noteBundleIdentifier(id))) {
            const auto since = t.notedUnseenSince.try_emplace(id, now).first->second;
            keep = now - since < unseenItemPatience;
            if (!keep) t.notedUnseenSince.erase(id);
        } else {
            t.notedUnseenSince.erase(id);
        }
        if (!keep) dropped.insert(id);
    }
    forgetNotedItems(dropped);
    // An item not there yet is looked for again, within the patience, until it appears.
    if (!t.notedUnseenSince.empty() && !t.unseenWatch.isRunning())
        t.unseenWatch.start(tasks_, watchForUnseenNotedItems());
    for (const MenuBarItemSnapshot& item : inView) {
        t.notedTried.insert({item.id, item.processIdentifier});
        const bool back = co_await putNotedItemBack(item);
        if (rt::isCancelled() || core_.isPreparingForTermination()) co_return;
        // One that would not go stays noted for the next start; the bar reports it as any item
        // left in view does.
        if (back) forgetNotedItems({item.id});
    }
}

rt::Task<void> TrayActivationController::watchForUnseenNotedItems() {
    auto& t = state_;
    while (!t.notedUnseenSince.empty()) {
        const bool slept = co_await rt::sleepFor(rt::seconds(1));
        if (!slept || core_.isPreparingForTermination()) co_return;
        // A scan that finds the item runs the put-back once nothing else is under way; one that
        // does not, past the patience, lets the note go.
        co_await core_.refreshItemsNow();
        if (rt::isCancelled()) co_return;
        if (!t.noteDrain.isRunning() && !holdsRelocatedItem() && !core_.isApplyRunning()) {
            const double now = ns::systemUptime();
            std::set<std::string> overdue;
            for (const auto& [identifier, since] : t.notedUnseenSince)
                if (now - since >= unseenItemPatience) overdue.insert(identifier);
            for (const auto& identifier : overdue)
                t.notedUnseenSince.erase(identifier);
            forgetNotedItems(overdue);
        }
    }
}

void TrayActivationController::forgetNotedItems(const std::set<std::string>& identifiers) {
    // Read again: a tray click since may have noted an item of its own.
    auto noted = notedItemsInView();
    const std::size_t before = noted.size();
    for (const auto& identifier : identifiers)
        noted.erase(identifier);
    if (noted.size() != before) noteItemsInView(noted);
}

rt::Task<bool> TrayActivationController::putNotedItemBack(MenuBarItemSnapshot item) {
    auto& t = state_;
    // First the way any item goes to the hidden side.
    std::vector<MenuBarItemSnapshot> only{item};
    const ItemPlacementOutcome placed = co_await core_.placeItems(std::move(only));
    if (rt::isCancelled() || core_.isPreparingForTermination()) co_return false;
    if (!placed.failures.contains(item.id)) co_return true;
    if (holdsRelocatedItem()) co_return false;
    const bool wasCollapsed = core_.isBarCollapsed();
    // Refused, the item is held as a tray click's own way back that failed: the same later tries
    // see it back (macOS may stop refusing without telling anyone), the changes of the hidden set
    // that come meanwhile wait behind it, and the user's click on the control tries at once. The bar
    // collapses after it only where the user keeps it collapsed.
    t.pendingRelocatedItem = item;
    t.tuckedItem.reset();
    t.wayBackRetriesMade = 0;
    t.collapsesAfterWayBack =
        wasCollapsed ||
        ns::standardUserDefaults().boolValue(manager_defaults::shouldStartCollapsed).value_or(false);
    // Beside the notch a lane the item fills to the housing has the control at its leading edge
    // and the spacer behind the notch, where no drop reaches the hidden side: the item goes back
    // the way a tray click's clean-up takes it, to the lane's leading edge with Corvane's own items
    // out of the bar, and they come back right of it.
    const auto screen = MenuBarItemMover::menuBarScreen(item.frame, core_.menuBarScreenGeometries());
    if (!screen || !screen->isNotched()) {
        retryWayBackLater();
        co_return false;
    }
    reserveActivationSpace();
    // The bar lays itself out again without Corvane's items (an item they pushed behind the notch
    // comes back into the lane) before the way to its leading edge is planned.
    const bool settled = co_await rt::sleepFor(rt::seconds(0.5));
    if (!settled) co_return false;
    t.tucksWhateverTheRoom = true;
    const bool cleaned = co_await ensureCleanup();
    t.tucksWhateverTheRoom = false;
    if (rt::isCancelled() || core_.isPreparingForTermination()) co_return false;
    if (cleaned && wasCollapsed) core_.collapse(false);
    if (!cleaned) retryWayBackLater();
    co_return cleaned && !t.pendingRelocatedItem;
}
