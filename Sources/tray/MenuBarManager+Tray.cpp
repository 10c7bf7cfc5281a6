// The manager's tray members: it makes the tray's two controllers, the panel's side
// (NotchTrayController) and the activation (TrayActivationController), and forwards to them.
#include "Sources/hiding/MenuBarManager.hpp"

#include "Sources/app/AccessibilityPermission.hpp"
#include "Sources/app/MenuBarControlDecorations.hpp"
#include "Sources/hiding/ControlShell.hpp"
#include "Sources/hiding/MenuBarScanLoop.hpp"
#include "Sources/hiding/SubsystemPtrDefinition.hpp"
#include "Sources/tray/NotchTrayController.hpp"
#include "Sources/tray/TrayActivationController.hpp"

// Instantiated here, where the header above makes TrayActivationController a complete type: a
// delete needs that to run the destructor.
template struct SubsystemDeleter<TrayActivationController>;

namespace {
// The manager holds the one implementation of the tray its core sees.
NotchTrayController& panelSide(NotchTray& tray) {
    // The cast is unchecked. It holds because configureTray() puts a NotchTrayController in tray_;
    // another implementation there would make this undefined behaviour.
    return static_cast<NotchTrayController&>(tray);
}
} // namespace

// The controllers live no longer than the manager: their hooks use `this`. The energy monitor's
// hooks come from the features' side (configureTrayEnergy).
void MenuBarManager::configureTray() {
    // Made first, because the panel's side is handed *trayActivation_ below. The closeTray hook
    // reads tray_ only when called, so it can be built before tray_ is set but must not run until
    // then.
    trayActivation_.reset(new TrayActivationController(
        *this,
        {.closeTray = [this] { tray_->close(); },
         .itemWillActivate = [this](const MenuBarItemSnapshot& item) { tellPinsTrayItemWillActivate(item); },
         .activateNative = [this](const MenuBarTrayEntry& entry) { activateNativeTrayEntry(entry); },
         .forgetReveal = [this] { forgetTrayReveal(); }}));
    // These hooks ask the manager at the moment of the call and keep no copy of its state.
    // scanLoop_ is dereferenced only then, so it must exist by the time the tray first asks about
    // the last scan.
    NotchTrayController::Hooks hooks{
        .isConfigurationPresented = [this] { return controlShell().isConfigurationPresented(); },
        .lastScanSawBarCollapsed = [this] { return scanLoop_->lastScanSawBarCollapsed(); },
        .refreshAccessibilityTrust = [this] { return accessibilityPermission_.refresh(); },
        .closeHungryAppsPopover = [this] { closeHungryAppsPopoverForTray(); },
        .pulseControl = [this](CoralPulseTrigger trigger) { pulseControl(trigger); },
        .layoutDidChange = [this] { keepRecordingPanelClearOfTray(); },
    };
    tray_ = std::make_unique<NotchTrayController>(*this, *trayActivation_, isTrayVisible, std::move(hooks));
}

// Dereferences tray_, so configureTray() must have run before this or a forward that goes through
// it. A const manager still gives a mutable controller, since constness stops at the pointer.
NotchTrayController& MenuBarManager::notchTray() const {
    return panelSide(*tray_);
}

void MenuBarManager::stopObservingNotch() {
    notchTray().stopObservingNotch();
}
std::vector<MenuBarTrayEntry> MenuBarManager::trayEntries() const {
    return notchTray().entries();
}
Rect MenuBarManager::trayAnchorFrame() const {
    return notchTray().anchorFrame();
}
void MenuBarManager::tuckTray() {
    notchTray().tuck();
}

// The activation.
void MenuBarManager::activateTrayEntry(const MenuBarTrayEntry& entry) {
    actor_.check("MenuBarManager");
    trayActivation_->activate(entry);
}
void MenuBarManager::cancelTrayPress() {
    trayActivation_->cancelPress();
}
bool MenuBarManager::cancelPendingTrayActivation() {
    return trayActivation_->cancelPendingActivation();
}
bool MenuBarManager::cancelPendingTrayRehide(bool shouldRestoreTrayActivationSpace) {
    return trayActivation_->cancelPendingRehide(shouldRestoreTrayActivationSpace);
}
// Not a coroutine itself: the controller's task is handed on as it is, and the caller awaits it to
// learn the result.
rt::Task<bool> MenuBarManager::ensureTrayActivationCleanup() {
    return trayActivation_->ensureCleanup();
}
rt::Task<void> MenuBarManager::returnTrayItemsLeftInView() {
    return trayActivation_->returnItemsLeftInView();
}
// Unlike the task above, this gives the caller nothing to await and no result.
void MenuBarManager::returnTrayItemsLeftInViewWhenFree() {
    trayActivation_->returnItemsLeftInViewWhenFree();
}
void MenuBarManager::noteTrayAccessGranted() {
    trayActivation_->accessibilityGranted();
}
