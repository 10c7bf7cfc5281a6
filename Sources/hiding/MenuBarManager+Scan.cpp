// The manager's scan members: it makes the scan loop and forwards to it.
#include "Platform/runtime/Sleep.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/hiding/MenuBarScanLoop.hpp"
#include "Sources/hiding/NotchTray.hpp"
#include "Sources/hiding/OwnStatusItems.hpp"

#include "Sources/hiding/SubsystemPtrDefinition.hpp"

// Builds the scan loop with the callbacks it needs and forwards the manager's scan calls to it.
// Control runs both ways: callers ask for a pass here, and the loop reports back through the
// hooks, which publish isScanning and run the follow-ups after a pass. A pass that has to wait for
// the bar goes through rescanWhenFree, whose task ends in the same refreshItemsNow as a direct
// call.
template struct SubsystemDeleter<MenuBarScanLoop>;

SubsystemPtr<MenuBarScanLoop> MenuBarManager::makeScanLoop() {
    // The hooks hold a bare `this`, which is sound because the manager owns the loop: scanLoop_ is
    // declared after statusItems_ and tray_, so it is destroyed before them.
    MenuBarScanLoop::Hooks hooks{
        .refreshAccessibilityTrust = [this] { refreshAccessibilityTrust(); },
        .setScanning = [this](bool scanning) { isScanning = scanning; },
        .afterPass =
            [this] {
                processNewArrivals();
                dropSettledOwedHiddenMoves();
                returnTrayItemsLeftInViewWhenFree();
                rehideAfterCollapsedScan();
                retryRefusedShows();
                syncNotchTray();
            },
        .syncTray = [this] { syncNotchTray(); },
        .controlGlyphFrame = [this] { return statusItems_->controlGlyphScreenFrame(); },
        .spacerFrame = [this] { return statusItemButtonScreenFrame(spacerItem()); },
        .hasNotchedDisplay = [this] { return hasNotchedDisplay(); },
        .accessibilityRect = [this](const Rect& appKitRect) { return accessibilityRect(appKitRect); },
        .isConfiguredHidden = [this](const MenuBarItem& item) { return isConfiguredHidden(item); },
        .placeFoundItemsOfApplicationRules = [this] { placeFoundItemsOfApplicationRules(); },
    };
    return SubsystemPtr<MenuBarScanLoop>(new MenuBarScanLoop(*this, nativeMode(), std::move(hooks)));
}

void MenuBarManager::scanMenuBarItems() {
    actor_.check("MenuBarManager");
    scanLoop_->scanMenuBarItems();
}
rt::Task<void> MenuBarManager::refreshItemsNow() {
    return scanLoop_->refreshItemsNow();
}

void MenuBarManager::rescanWhenFree() {
    rescanOwed_ = true;
    // One waiting task serves all requests. A request made while it runs, even in the middle of
    // its refresh, only sets rescanOwed_, and the loop's condition picks that up for one more
    // pass.
    if (!rescanWhenFreeTask_.isRunning() && !isPreparingForTermination())
        rescanWhenFreeTask_.start(tasks_, rescanOnceFree());
}

rt::Task<void> MenuBarManager::rescanOnceFree() {
    while (rescanOwed_) {
        const bool free = co_await untilBarFree(rt::seconds(1));
        // Leaving here keeps rescanOwed_ set, but nothing resumes by itself: the next
        // rescanWhenFree call starts a new task.
        if (!free) co_return;
        // A pass that is held back again asks anew, and this loop takes it.
        rescanOwed_ = false;
        co_await refreshItemsNow();
    }
}
bool MenuBarManager::hasCompletedScan() const {
    return scanLoop_->hasCompletedScan();
}
void MenuBarManager::noteScanCompleted() {
    scanLoop_->noteScanCompleted();
}
rt::Task<std::vector<ExtrasMenuBarPresence>>
MenuBarManager::queryExtrasPresence(std::vector<RunningApplicationSnapshot> candidates,
                                    std::set<std::int32_t> running, std::set<std::int32_t> askedAnyway) {
    return scanLoop_->queryExtrasPresence(std::move(candidates), std::move(running), std::move(askedAnyway));
}
rt::Task<std::optional<std::vector<MenuBarItemSnapshot>>> MenuBarManager::hostedBarItems() {
    return scanLoop_->hostedBarItems();
}
