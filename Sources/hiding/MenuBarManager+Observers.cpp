// The observers and callbacks through which the rest of the system reaches the manager: display
// changes, Accessibility trust, the toggle hot key and pin recordings.
#include "Platform/runtime/WeakOwner.hpp"
#include "Sources/hiding/ControlShell.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/hiding/NativeMode.hpp"

#include "Platform/api/Screens.hpp"
#include "Sources/app/AccessibilityPermission.hpp"
#include "Sources/app/ToggleShortcut.hpp"
#include "Sources/hiding/HidingTexts.hpp"
#include "Sources/hiding/OwnStatusItems.hpp"
#include "Sources/items/OwedWork.hpp"
#include "Sources/pins/PinnedActionsController.hpp"

void MenuBarManager::configureToggleShortcut() {
    const auto owner = rt::weakOwner(*this);
    // The toggle's shortcut meets the rules a pin's does: a pin's combination, or one macOS or most
    // apps use (Command-Q would stop quitting the frontmost app), is refused, recorded or synced.
    toggleShortcut_->conflict =
        owner.bind([this](const HotKeyShortcut& candidate) -> std::optional<std::string> {
            auto refused = pinnedActions_->hotKeys.toggleConflict(candidate);
            if (!refused) return std::nullopt;
            if (refused->kind == PinnedHotKeyConflict::Kind::anotherPin)
                return HidingTexts::shortcutUsedByPin(refused->pinName);
            return refused->message();
        });
    // A stored toggle shortcut that macOS or most apps use (an older build's recorder took it) would
    // take that key from every app: it stays stored, is never registered, and the settings say why.
    if (const auto stored = toggleShortcut_->shortcut.get();
        stored && pinnedActions_->hotKeys.reservedBySystem(*stored))
        toggleShortcut_->refuseStored(HidingTexts::toggleShortcutReserved(stored->displayString()));
    pinnedActions_->hotKeys.toggleShortcut =
        owner.bind([this]() -> std::optional<HotKeyShortcut> { return toggleShortcut_->inEffect(); });
    // The pins registered their stored shortcuts before the toggle was known: one on the toggle's
    // combination gives it up now, and the toggle takes it.
    pinnedActions_->hotKeys.recheck();
    if (toggleShortcut_->errorMessage.get()) toggleShortcut_->registerCurrentShortcut();
    // Every later change of the toggle, recorded here or synced, frees its old combination and
    // takes a new one: the pins meet the rules again at once, so a pin kept off the old
    // combination registers it now, and a pin on the new one reports the clash.
    toggleShortcut_->didChangeShortcut = owner.bind([this] { pinnedActions_->hotKeys.recheck(); });
    // While the toggle's row records, the pins' hot keys step aside as well: a pin's combination
    // then reaches the row, which refuses it, instead of running the pin.
    toggleShortcut_->onRecording = owner.bind([this](bool recording) {
        if (recording)
            pinnedActions_->hotKeys.hold();
        else
            pinnedActions_->hotKeys.release();
    });
    // The toggle's hot key steps aside while a pin's shortcut field records.
    pinnedActions_->hotKeys.onHold = owner.bind([this](bool held) {
        ToggleShortcutController& toggle = *toggleShortcut_;
        if (held)
            toggle.registrar->unregister();
        else if (const auto current = toggle.inEffect(); current && !toggle.isSuspended)
            toggle.registrar->register_(*current);
    });
    toggleShortcut_->registrar->onPress = owner.bind(&MenuBarManager::toggleCollapse);
}

void MenuBarManager::installPinCallbacks() {
    const auto owner = rt::weakOwner(*this);
    auto& pins = *pinnedActions_;
    pins.noticeAnchor = owner.bind([this]() -> std::optional<Rect> { return controlButtonScreenFrame(); });
    pins.isHidingItems = owner.bind([this] { return isCollapsed.get(); });
    pins.willShowManager = owner.bind([this] {
        if (controlShell().isConfigurationShown()) controlShell().closeConfiguration();
    });
    pins.willStartRecording = owner.bind(&MenuBarManager::prepareForPinRecording);
    pins.didEndRecording = owner.bind(&MenuBarManager::pinRecordingDidEnd);
    pins.recordingHUD.trayOccupiedFrame =
        owner.bind([this]() -> std::optional<Rect> { return tray_->occupiedFrame(); });
}

void MenuBarManager::tellPinsTrayItemWillActivate(const MenuBarItemSnapshot& item) {
    if (pinnedActions_) pinnedActions_->trayItemWillActivate(item);
}

void MenuBarManager::keepRecordingPanelClearOfTray() {
    if (pinnedActions_) pinnedActions_->recordingHUD.reposition();
}

void MenuBarManager::observeDisplayChanges() {
    screenObserver_ = ns::addScreenParametersObserver(
        rt::weakOwner(*this).bind([this] { tasks_.spawn(displayChangedTask()); }));
}

rt::Task<void> MenuBarManager::displayChangedTask() {
    // The control's length and glyph are worked out from the bar's thickness, which another main
    // display may have changed.
    updateControlIcon();
    if (runtimeMode_ == MenuBarRuntimeMode::nativeVisibility) {
        nativeMode().releaseRoomForControl();
        co_await refreshItemsNow();
    } else {
        // The spacer must stay wide enough for the new largest screen.
        if (isCollapsed.get()) statusItems_->setSpacerLength(collapsedSpacerLength());
        // A narrower or another main display can leave the control behind its notch or off its left
        // edge, where it cannot be clicked: the layout repair brings it back at once. An apply
        // repairs the layout itself before it hides.
        if (controlButtonScreenFrame() && !validControlGlyphFrame() && !isApplyingConfiguration.get() &&
            !isPreparingForTermination_) {
            const bool sound = co_await ensureExpandedStatusItemGeometry();
            // A spacer made anew beside the control starts narrow.
            if (sound && isCollapsed.get()) statusItems_->setSpacerLength(collapsedSpacerLength());
        }
        // The items' places were read on the bar that is gone, and a move of one into view is
        // planned off them.
        if (isCollapsed.get()) co_await refreshItemsNow();
    }
    if (isTrayVisible.get()) tray_->reshow();
}

bool MenuBarManager::isAccessibilityTrusted() const {
    return accessibilityPermission_.isTrusted.get();
}

bool MenuBarManager::confirmAccessibilityTrust() {
    return accessibilityPermission_.refresh();
}

void MenuBarManager::refreshAccessibilityTrust() {
    accessibilityPermission_.refresh();
}

void MenuBarManager::observeAccessibilityPermission() {
    accessibilityObservation_ =
        accessibilityPermission_.isTrusted.publisher().removeDuplicates().dropFirst().sink(
            rt::weakOwner(*this).bind([this](bool trusted) {
                objectWillChange().emit();
                if (trusted) tasks_.spawn(trustGrantedTask());
            }));
}

rt::Task<void> MenuBarManager::trustGrantedTask() {
    // A show macOS refused before access went may go through now: what was tried is kept as tried
    // for no process, so the scan tries it again, once.
    std::set<ProcessItem> tried;
    for (const auto& [id, process] : showingTried_)
        tried.insert({id, -1});
    showingTried_ = std::move(tried);
    co_await refreshItemsNow();
    // A refusal that asked for access and a scan is no longer true once a scan has run with it.
    if (hasCompletedScan()) withdrawError(HidingTexts::scanRequired);
    // What was owed while nothing could move is put back now.
    noteTrayAccessGranted();
    co_await applyFirstRunDefaultIfReady();
    collapseIfOwed();
    // Configure opened again only because its close could not collapse without access: that close
    // is made now, unless the user has edited there since.
    if (!hasEditsAwaitingApply()) controlShell().closeConfigurationReopenedForAccess();
    // A change of the hidden set still owed on the expanded bar (the last run quit with it held
    // behind the tray, and this start had no access to make it) is carried out now, once the tray
    // has put back what it holds, and the bar ends as the user keeps it. A collapsed scan moves
    // what the collapsed bar owes; the start makes its own once its scans are in.
    if (!isAwaitingInitialState() && !isCollapsed.get() && owesHiddenChange())
        applyHiddenChangeOnceTrayFree();
}

void MenuBarManager::prepareForPinRecording() {
    tray_->notePinRecording(true);
    auto& shell = controlShell();
    const bool shown = shell.isConfigurationShown();
    const bool restore = shell.restoresCollapsedStateAfterConfiguration();
    // Configure closed, its return to the collapsed bar still to come (the menu it was left for
    // starts the recording): the recording takes that return over.
    const bool returnPending = !shown && shell.collapsesAfterConfiguration();
    const bool collapsed = isCollapsed.get();
    const bool tucked = tray_->isTucked();
    if (shown || returnPending) {
        // Closing drops a pending restore as well: the recording decides what comes after it.
        shell.cancelPendingPopoverRestore();
        if (shown) shell.closeConfiguration();
    }
    // A collapse still owed (access was away when something else ended) is the bar to return to.
    collapsesAfterPinRecording_ = collapsed || (shown && restore) || returnPending || owesCollapse();
    OwedWork::settle(OwedWork::What::collapse, OwedWork::owedCollapseItem);
    if (collapsed) {
        expandForPinRecording();
    } else if (tucked) {
        tray_->untuck();
    }
    tray_->dropDismissHint();
}

void MenuBarManager::expandForPinRecording() {
    const bool activationWasPending = cancelPendingTrayActivation();
    const bool restoreWasPending = cancelPendingTrayRehide(true);
    if (!activationWasPending && !restoreWasPending) {
        expand(false);
        return;
    }
    tasks_.spawn(pinRecordingExpandTask());
}

rt::Task<void> MenuBarManager::pinRecordingExpandTask() {
    const bool cleaned = co_await ensureTrayActivationCleanup();
    if (!cleaned) co_return;
    tray_->close();
    expand(false);
}

void MenuBarManager::pinRecordingDidEnd() {
    tray_->notePinRecording(false);
    if (controlShell().isConfigurationShown() || controlShell().isConfigurationOpening()) {
        collapsesAfterPinRecording_ = false;
        return;
    }
    if (!isCollapsed.get() && collapsesAfterPinRecording_) {
        collapsesAfterPinRecording_ = false;
        if (!isApplyingConfiguration.get()) returnToCollapsedBar("recording");
        return;
    }
    collapsesAfterPinRecording_ = false;
}
