// The manager's native-mode members: it makes the native-visibility controller and forwards to it.
#include "Sources/hiding/MenuBarManager.hpp"

#include "Sources/hiding/SubsystemStateDefinition.hpp"
#include "Sources/native/NativeVisibilityController.hpp"
#include "Sources/tray/TrayActivationController.hpp"

template struct SubsystemDeleter<NativeVisibilityController>;

SubsystemPtr<NativeVisibilityController> MenuBarManager::makeNativeVisibility() {
    NativeVisibilityController::Hooks hooks{
        .closeTray =
            [this] {
                tray_->close();
                cancelTrayPress();
                tray_->cancelSettle();
            },
        .syncTray = [this] { syncNotchTray(); },
        .isTrayBusy = [this] { return tray_->isActivationBusy(); },
        .trayEntries = [this] { return trayEntries(); },
        .trayActivation = [this]() -> TrayActivationController& { return *trayActivation_; },
        .isConfigurationPresented = [this] { return isConfigurationOpening() || isConfigurationShown(); },
    };
    return SubsystemPtr<NativeVisibilityController>(
        new NativeVisibilityController(*this, ownBundleIdentifier(), std::move(hooks)));
}

void MenuBarManager::observePointerForClockLift() {
    // The monitor's events reach the controller only while the manager that owns it lives.
    nativeVisibility_->observePointerForClockLift(
        std::shared_ptr<NativeVisibilityController>(shared_from_this(), nativeVisibility_.get()));
}

rt::Task<NativeCollapseOutcome> MenuBarManager::performNativeCollapse(bool persist) {
    return nativeVisibility_->performNativeCollapse(persist);
}
rt::TaskHandle<void> MenuBarManager::syncExpandedRestriction() {
    return nativeVisibility_->syncExpandedRestriction();
}
void MenuBarManager::prepareExpandedRestriction() {
    nativeVisibility_->prepareExpandedRestriction();
}
bool MenuBarManager::isExpandedAllowlistSuppressed() const {
    return nativeVisibility_->isExpandedAllowlistSuppressed();
}
std::optional<NativeVisibilityPlan> MenuBarManager::expandedNativePlan() const {
    return nativeVisibility_->expandedNativePlan();
}
void MenuBarManager::updateExpandedRescue(bool releaseLanded, bool measuredUnrestrictedBar,
                                          const std::vector<MenuBarItemSnapshot>& laidOutItems) {
    nativeVisibility_->updateExpandedRescue(releaseLanded, measuredUnrestrictedBar, laidOutItems);
}
const NativeExpandedRescueLatch& MenuBarManager::expandedRescue() const {
    return nativeVisibility_->expandedRescue();
}
std::set<std::string> MenuBarManager::savedRescuedItemIdentifiers() {
    return NativeVisibilityController::savedRescuedItemIdentifiers();
}
void MenuBarManager::reapplyHidingAfterLayoutChange() {
    nativeVisibility_->reapplyHidingAfterLayoutChange();
}
std::set<std::string> MenuBarManager::runningBundleIdentifiers() const {
    return nativeVisibility_->runningBundleIdentifiers();
}
rt::Task<void> MenuBarManager::pinControlToLeadingEdge(std::int64_t generation) {
    return nativeVisibility_->pinControlToLeadingEdge(generation);
}
void MenuBarManager::suspendExpandedRescue() {
    nativeVisibility_->suspendExpandedRescue();
}
void MenuBarManager::handlePointerEvent(NativeClockLiftPolicy::PointerEvent event, Point at) {
    nativeVisibility_->handlePointerEvent(event, at);
}
bool MenuBarManager::isNativeRestrictionLiftedForClock() const {
    return nativeVisibility_->isLiftedForClock();
}
bool MenuBarManager::isNotificationCenterPresented() {
    return NativeVisibilityController::isNotificationCenterPresented();
}
std::vector<Rect> MenuBarManager::fallbackClockRects() const {
    return nativeVisibility_->fallbackClockRects();
}

// The tray's native road.
const std::optional<std::string>& MenuBarManager::revealedTrayItemIdentifier() const {
    return nativeVisibility_->revealedTrayItemIdentifier();
}
void MenuBarManager::activateNativeTrayEntry(const MenuBarTrayEntry& entry) {
    nativeVisibility_->activateTrayEntry(entry);
}
void MenuBarManager::forgetTrayReveal() {
    nativeVisibility_->forgetTrayReveal();
}

// The hosted-items refresh's native half.
bool MenuBarManager::presentsLatchedItems() const {
    return nativeVisibility_->presentsLatchedItems();
}
std::set<std::string> MenuBarManager::hiddenItemsReturningOnExpand() const {
    return nativeVisibility_->hiddenItemsReturningOnExpand();
}
void MenuBarManager::logExpandedScan(const MenuBarAgentScanResult& scan,
                                     const std::vector<MenuBarScreenGeometry>& screens, bool isRestricted,
                                     bool releaseLanded, const std::vector<MenuBarItemSnapshot>& laidOut,
                                     const std::vector<MenuBarItemSnapshot>& crowdedOut,
                                     const std::vector<MenuBarItemSnapshot>& waiting,
                                     const std::vector<MenuBarItemSnapshot>& returning, double now) const {
    nativeVisibility_->logExpandedScan(scan, screens, isRestricted, releaseLanded, laidOut, crowdedOut,
                                       waiting, returning, now);
}

// For the rest of the manager.
void MenuBarManager::supersedeNativeCollapse() {
    nativeVisibility_->supersedeCollapse();
}
void MenuBarManager::prepareNativeModeForTermination() {
    nativeVisibility_->prepareForTermination();
}
bool MenuBarManager::hasNativeRestriction() const {
    return nativeVisibility_->hasRestriction();
}
bool MenuBarManager::hasNativeVisibilityInterface() {
    return nativeVisibility_->hasVisibilityInterface();
}
void MenuBarManager::retainLaunchGrace(const std::set<std::int32_t>& running, double now) {
    nativeVisibility_->retainLaunchGrace(running, now);
}
void MenuBarManager::recordNativeLaunches(const std::set<std::int32_t>& launched, double now) {
    nativeVisibility_->recordLaunches(launched, now);
}
void MenuBarManager::refreshNativeRestrictionAfterLaunch() {
    nativeVisibility_->refreshRestrictionAfterLaunch();
}
void MenuBarManager::scheduleNativeRescueScan() {
    nativeVisibility_->scheduleRescueScan();
}
void MenuBarManager::watchLaunchedIcons() {
    nativeVisibility_->watchLaunchedIcons();
}
void MenuBarManager::shutDownNativeVisibility() {
    nativeVisibility_->shutdown();
}
