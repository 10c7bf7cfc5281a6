// The manager's native-mode members: it makes the native-visibility controller and forwards to it.
#include "Sources/hiding/ControlShell.hpp"
#include "Sources/hiding/MenuBarManager.hpp"

#include "Sources/hiding/SubsystemPtrDefinition.hpp"
#include "Sources/native/NativeVisibilityController.hpp"
#include "Sources/tray/TrayActivationController.hpp"

// Instantiates the deleter here, where the included header makes the controller a complete type;
// code that knows only its declaration can then still destroy the pointer.
template struct SubsystemDeleter<NativeVisibilityController>;

SubsystemPtr<NativeVisibilityController> MenuBarManager::makeNativeVisibility() {
    // The hooks capture the manager itself and read its members when called, not when made. The
    // manager must therefore outlive their use, and the tray members must exist by the time a hook
    // runs. The activation hook spells out its return type because a plain lambda would deduce a
    // value and try to copy the controller.
    NativeVisibilityController::Hooks hooks{
        .closeTray =
            [this] {
                // One hook bundles the three steps, so the controller cannot close the tray and
                // leave a press or a settle pending.
                tray_->close();
                cancelTrayPress();
                tray_->cancelSettle();
            },
        .syncTray = [this] { syncNotchTray(); },
        .isTrayBusy = [this] { return tray_->isActivationBusy(); },
        .trayEntries = [this] { return trayEntries(); },
        .trayActivation = [this]() -> TrayActivationController& { return *trayActivation_; },
        .isConfigurationPresented = [this] { return controlShell().isConfigurationPresented(); },
        .isFirstRunHintShown = [this] { return controlShell().isFirstRunHintShown(); },
    };
    return SubsystemPtr<NativeVisibilityController>(
        new NativeVisibilityController(*this, ownBundleIdentifier(), std::move(hooks)));
}

rt::Task<NativeCollapseOutcome> MenuBarManager::performNativeCollapse(bool persist) {
    // Hands back the controller's own task without awaiting it. Like the other forwards that go
    // through nativeVisibility_, it needs the controller to be in place already.
    return nativeVisibility_->performNativeCollapse(persist);
}
rt::TaskHandle<void> MenuBarManager::syncExpandedRestriction() {
    return nativeVisibility_->syncExpandedRestriction();
}
void MenuBarManager::prepareExpandedRestriction() {
    nativeVisibility_->prepareExpandedRestriction();
}
void MenuBarManager::updateExpandedRescue(bool releaseLanded, bool measuredUnrestrictedBar,
                                          const std::vector<MenuBarItemSnapshot>& laidOutItems) {
    nativeVisibility_->updateExpandedRescue(releaseLanded, measuredUnrestrictedBar, laidOutItems);
}
std::set<std::string> MenuBarManager::savedRescuedItemIdentifiers() {
    // A static call, so the saved identifiers can be read before a controller exists.
    return NativeVisibilityController::savedRescuedItemIdentifiers();
}
void MenuBarManager::reapplyHidingAfterLayoutChange() {
    nativeVisibility_->reapplyHidingAfterLayoutChange();
}
void MenuBarManager::suspendExpandedRescue() {
    nativeVisibility_->suspendExpandedRescue();
}

// The tray's native road.
const std::optional<std::string>& MenuBarManager::revealedTrayItemIdentifier() const {
    // The caller gets a reference, not a snapshot: copy the value if it must outlast a later
    // reveal or forget.
    return nativeVisibility_->revealedTrayItemIdentifier();
}
void MenuBarManager::activateNativeTrayEntry(const MenuBarTrayEntry& entry) {
    nativeVisibility_->activateTrayEntry(entry);
}
void MenuBarManager::forgetTrayReveal() {
    nativeVisibility_->forgetTrayReveal();
}

// What an expanded scan is read against.
bool MenuBarManager::presentsLatchedItems() const {
    return nativeVisibility_->presentsLatchedItems();
}
std::set<std::string> MenuBarManager::hiddenItemsReturningOnExpand() const {
    return nativeVisibility_->hiddenItemsReturningOnExpand();
}

// For the rest of the manager.
NativeMode& MenuBarManager::nativeMode() const {
    // Exposes the controller only as a NativeMode. The method is const, yet the reference is
    // mutable, because constness of the manager does not reach through the pointer.
    return *nativeVisibility_;
}
