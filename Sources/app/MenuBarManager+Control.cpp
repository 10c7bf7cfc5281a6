// The manager's control item members: it makes the control item's controller and forwards to it.
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/hiding/NativeMode.hpp"

#include "Platform/ui/view/HostingView.hpp"
#include "Sources/app/AccessibilityPermission.hpp"
#include "Sources/app/AppUpdates.hpp"
#include "Sources/app/CollapsedMenuView.hpp"
#include "Sources/app/ControlItemController.hpp"
#include "Sources/app/ToggleShortcut.hpp"
#include "Sources/hiding/OwnStatusItems.hpp"
#include "Sources/hiding/SubsystemPtrDefinition.hpp"

// The deleter is instantiated here because deleting the controller needs its complete type, which
// this file includes.
template struct SubsystemDeleter<ControlItemController>;

// Builds the controller and the hooks through which it reaches back into the manager. Each hook
// captures a plain this, so the controller must not call one after the manager is gone. The hooks
// are moved into the controller, which leaves the local set spent.
SubsystemPtr<ControlItemController> MenuBarManager::makeControlItem() {
    ControlItemController::Hooks hooks{
        .isTrayVisible = [this] { return isTrayVisible.get(); },
        .cancelTrayWork =
            [this] {
                // Both are cancelled, whichever of them was pending.
                const bool activationCancelled = cancelPendingTrayActivation();
                const bool rehideCancelled = cancelPendingTrayRehide(true);
                // The results are joined only after both calls. With the calls written inside the
                // ||, a true from the first would skip the second and leave the rehide pending.
                return activationCancelled || rehideCancelled;
            },
        .trayCleanup = [this] { return ensureTrayActivationCleanup(); },
        .closeTray = [this] { tray_->close(); },
        .configurationDidCloseExpanded =
            [this] {
                syncExpandedRestriction();
                syncNotchTray();
                scheduleNotchTraySettle();
            },
        .configurationDidClose = [this] { placeChangeHeldForConfiguration(); },
        .configurationWillOpen = [this] { collapsesAfterPinRecording_ = false; },
        .controlGlyphScreenFrame = [this] { return statusItems_->controlGlyphScreenFrame(); },
        .firstRunHintDidClose = [this] { nativeMode().firstRunHintDidClose(); },
        .configurationContent =
            [this](std::function<void()> showPinnedActions) {
                auto view = std::make_shared<CollapsedMenuView>(
                    rt::weakOwner(*this), accessibilityPermission_, std::move(showPinnedActions));
                // The closure shares ownership of the view, so the view lives as long as the body
                // can still be asked for, although the local pointer ends with this hook.
                auto controller = ui::view::HostingController::make([view] { return view->body(); });
                auto hosting = controller->hostingView();
                // The view follows everything it reads: the manager, the permission, its own drop
                // marker and the objects whose rows it shows (the features add theirs).
                std::weak_ptr<ui::View> weakHosting = hosting;
                // The hosting view keeps the subscriptions that hold this closure, so a strong
                // pointer in it would make the hosting view keep itself alive.
                auto invalidate = [weakHosting] {
                    if (auto h = weakHosting.lock())
                        static_cast<ui::view::HostingView*>(h.get())->invalidate();
                };
                hosting->keep(std::make_shared<rt::Subscription>(objectWillChange().connect(invalidate)));
                hosting->observe(accessibilityPermission_.isTrusted);
                hosting->observe(view->targetedSection);
                if (toggleShortcut_)
                    hosting->keep(std::make_shared<rt::Subscription>(
                        toggleShortcut_->objectWillChange().connect(invalidate)));
                // The row and the optional objects around it are tested once, while the content is
                // built. One that is null at that moment gets no subscription here.
                if (auto* row = view->toggleShortcutSettings()) hosting->observe(*row);
                if (updates_) hosting->observe(updates_->isAutomatic);
                return controller;
            },
        .rescan = [this] { scanMenuBarItems(); },
        .showSettings =
            [this] {
                // std::nullopt names no pane and leaves the choice to the callback; without a
                // callback the request does nothing.
                if (showSettings_) showSettings_(std::nullopt);
            },
    };
    // The controller gets a plain pointer to the updates, null when there are none, and does not
    // own them.
    return SubsystemPtr<ControlItemController>(
        new ControlItemController(*this, updates_.get(), ownBundleIdentifier(), std::move(hooks)));
}

// Dereferences control_ without a check, as the forwarders below do, so the controller must be in
// place before any of them is called.
ControlShell& MenuBarManager::controlShell() {
    return *control_;
}
const ControlShell& MenuBarManager::controlShell() const {
    return *control_;
}
void MenuBarManager::showConfiguration() {
    control_->showConfiguration();
}
const std::shared_ptr<ui::Popover>& MenuBarManager::configurationPopover() const {
    return control_->configurationPopover();
}
void MenuBarManager::popoverDidClose(ui::Popover* popover) {
    control_->popoverDidClose(popover);
}
void MenuBarManager::updateControlIcon() {
    control_->updateControlIcon();
}
void MenuBarManager::handleControlClick() {
    control_->handleControlClick();
}
void MenuBarManager::showContextMenu(ui::Button& button) {
    control_->showContextMenu(button);
}
// The trigger carries its own count: newlyTrapped(3) arrives with 3, trayShown() with 0.
void MenuBarManager::pulseControl(CoralPulseTrigger trigger) {
    control_->pulseControl(trigger);
}
