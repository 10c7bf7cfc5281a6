// The observers and callbacks through which the rest of the system reaches the manager: display
// changes, Accessibility trust, the toggle hot key and pin recordings.
#include "Sources/hiding/MenuBarManager.hpp"

#include "Platform/api/Screens.hpp"
#include "Sources/app/AccessibilityPermission.hpp"
#include "Sources/app/ToggleShortcut.hpp"
#include "Sources/hiding/HidingTexts.hpp"
#include "Sources/pins/PinnedActionsController.hpp"

void MenuBarManager::configureToggleShortcut() {
    std::weak_ptr<MenuBarManager> weak = weak_from_this();
    toggleShortcut_->conflict = [weak](const HotKeyShortcut& candidate) -> std::optional<std::string> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        auto pin = self->pinnedActions_->hotKeys.pinName(candidate);
        if (!pin) return std::nullopt;
        return HidingTexts::shortcutUsedByPin(*pin);
    };
    pinnedActions_->hotKeys.toggleShortcut = [weak]() -> std::optional<HotKeyShortcut> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        return self->toggleShortcut_->shortcut.get();
    };
    // The pins registered their stored shortcuts before the toggle was known: one on the toggle's
    // combination gives it up now, and the toggle takes it.
    pinnedActions_->hotKeys.recheck();
    if (toggleShortcut_->errorMessage.get()) toggleShortcut_->registerCurrentShortcut();
    // The toggle's hot key steps aside while a pin's shortcut field records.
    pinnedActions_->hotKeys.onHold = [weak](bool held) {
        auto self = weak.lock();
        if (!self) return;
        ToggleShortcutController& toggle = *self->toggleShortcut_;
        if (held)
            toggle.registrar->unregister();
        else if (const auto current = toggle.shortcut.get(); current && !toggle.isSuspended)
            toggle.registrar->register_(*current);
    };
    toggleShortcut_->registrar->onPress = [weak] {
        if (auto self = weak.lock()) self->toggleCollapse();
    };
}

void MenuBarManager::installPinCallbacks() {
    std::weak_ptr<MenuBarManager> weak = weak_from_this();
    auto& pins = *pinnedActions_;
    pins.noticeAnchor = [weak]() -> std::optional<Rect> {
        auto self = weak.lock();
        return self ? self->statusItemButtonScreenFrame(self->controlItem_) : std::nullopt;
    };
    pins.isHidingItems = [weak] {
        auto self = weak.lock();
        return self && self->isCollapsed.get();
    };
    pins.willShowManager = [weak] {
        auto self = weak.lock();
        if (self && self->isConfigurationShown()) self->closeConfiguration();
    };
    pins.willStartRecording = [weak] {
        if (auto self = weak.lock()) self->prepareForPinRecording();
    };
    pins.didEndRecording = [weak] {
        if (auto self = weak.lock()) self->pinRecordingDidEnd();
    };
    pins.recordingHUD.trayOccupiedFrame = [weak]() -> std::optional<Rect> {
        auto self = weak.lock();
        return self ? self->trayOccupiedFrame() : std::nullopt;
    };
}

void MenuBarManager::observeDisplayChanges() {
    std::weak_ptr<MenuBarManager> weak = weak_from_this();
    screenObserver_ = ns::addScreenParametersObserver([weak] {
        if (auto self = weak.lock()) self->tasks_.spawn(self->displayChangedTask());
    });
}

rt::Task<void> MenuBarManager::displayChangedTask() {
    if (runtimeMode_ == MenuBarRuntimeMode::nativeVisibility) {
        co_await refreshItemsNow();
    } else if (isCollapsed.get() && spacerItem_) {
        // The spacer must stay wide enough for the new largest screen.
        setLength(spacerItem_, collapsedSpacerLength());
    }
    if (isTrayVisible.get()) reshowTray();
}

bool MenuBarManager::isAccessibilityTrusted() const {
    return accessibilityPermission_.isTrusted.get();
}

void MenuBarManager::refreshAccessibilityTrust() {
    accessibilityPermission_.refresh();
}

void MenuBarManager::observeAccessibilityPermission() {
    std::weak_ptr<MenuBarManager> weak = weak_from_this();
    accessibilityObservation_ =
        accessibilityPermission_.isTrusted.publisher().removeDuplicates().dropFirst().sink(
            [weak](bool trusted) {
                auto self = weak.lock();
                if (!self) return;
                self->objectWillChange().emit();
                if (trusted) self->tasks_.spawn(self->trustGrantedTask());
            });
}

rt::Task<void> MenuBarManager::trustGrantedTask() {
    co_await refreshItemsNow();
    co_await applyFirstRunDefaultIfReady();
}

void MenuBarManager::prepareForPinRecording() {
    notePinRecording(true);
    const bool shown = isConfigurationShown();
    const bool restore = restoresCollapsedStateAfterConfiguration();
    const bool collapsed = isCollapsed.get();
    const bool tucked = isTrayTucked();
    if (shown) {
        // Closing drops a pending restore as well: the recording decides what comes after it.
        cancelPendingPopoverRestore();
        closeConfiguration();
    }
    collapsesAfterPinRecording_ = collapsed || (shown && restore);
    if (collapsed) {
        expandForPinRecording();
    } else if (tucked) {
        untuckTray();
    }
    dropTrayDismissHint();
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
    closeTray();
    expand(false);
}

void MenuBarManager::pinRecordingDidEnd() {
    notePinRecording(false);
    if (isConfigurationShown() || isConfigurationOpening()) {
        collapsesAfterPinRecording_ = false;
        return;
    }
    if (!isCollapsed.get() && collapsesAfterPinRecording_) {
        collapsesAfterPinRecording_ = false;
        if (!isApplyingConfiguration.get()) requestCollapse(false, false);
        return;
    }
    collapsesAfterPinRecording_ = false;
}
