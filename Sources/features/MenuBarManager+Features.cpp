// The manager's feature members, forwarded to its MenuBarFeaturesController.
#include "Sources/app/MenuBarManager+ControlState.hpp"

#include "Platform/runtime/Clock.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/MenuBarFeaturesController.hpp"

void MenuBarManager::configureFeatures() {
    features_ = std::make_shared<MenuBarFeaturesController>(
        *this,
        MenuBarFeaturesController::Collaborators{newArrivals_, hungryIcons_, pinnedActions_.get(),
                                                 toggleShortcut_.get()},
        MenuBarFeaturesController::Hooks{
            .isTrayVisible = [this] { return isTrayVisible.get(); },
            .refreshTray = [this] { syncNotchTray(); },
            .popoverDelegate = [this] { return managerPopoverDelegate(); },
            .markControlPress = [this] { control_->noticeControlPress.markedAt = ns::systemUptime(); },
            .syncedStateDidChange = [this] { syncedStateDidChange(); },
            .pinListDidChange = [this] { pinListDidChange(); },
        });
}

void MenuBarManager::observeFeatures() {
    features_->observeFeatures();
}

void MenuBarManager::hungryAppsDidChange() {
    features_->hungryAppsDidChange();
}

PinnedNoticePresenter& MenuBarManager::energyNotice() {
    return features_->energyNotice();
}

std::vector<HungryCandidate> MenuBarManager::hungryCandidates() const {
    return features_->hungryCandidates();
}

std::vector<HungryApp> MenuBarManager::bannerHungryApps() const {
    return features_->bannerHungryApps();
}

void MenuBarManager::resolveNewArrival(const std::string& id, NewArrivalDecision decision) {
    features_->resolveNewArrival(id, decision);
}

void MenuBarManager::showNewArrivals() {
    features_->showNewArrivals();
}

void MenuBarManager::showHungryApps() {
    features_->showHungryApps();
}

void MenuBarManager::revealHungryApps() {
    features_->revealHungryApps();
}

void MenuBarManager::stopNotificationPopoverMonitorsIfIdle() {
    features_->stopNotificationPopoverMonitorsIfIdle();
}

void MenuBarManager::startNotificationPopoverMonitors() {
    features_->startNotificationPopoverMonitors();
}

void MenuBarManager::handleNotificationPopoverClick(Point point, bool isPrimaryButton) {
    features_->handleNotificationPopoverClick(point, isPrimaryButton);
}

void MenuBarManager::closeNewArrivalsPopover() {
    features_->closeNewArrivals();
}

void MenuBarManager::closeHungryAppsPopoverForTray() {
    features_->closeHungryAppsForTray();
}

void MenuBarManager::featurePopoverDidClose(ui::Popover* popover) {
    features_->popoverDidClose(popover);
}

const std::shared_ptr<ui::Popover>& MenuBarManager::newArrivalsPopover() const {
    return features_->newArrivalsPopover();
}

const std::shared_ptr<ui::Popover>& MenuBarManager::hungryAppsPopover() const {
    return features_->hungryAppsPopover();
}

std::size_t MenuBarManager::notificationPopoverMonitorCount() const {
    return features_->notificationPopoverMonitorCount();
}

void MenuBarManager::appendHungryApps(ui::Menu& menu) {
    features_->appendHungryApps(menu);
}

void MenuBarManager::quitHungryOnesFromMenu() {
    features_->quitHungryOnesFromMenu();
}

void MenuBarManager::quitHungryAppFromMenu(ui::MenuItem& item) {
    features_->quitHungryAppFromMenu(item);
}

void MenuBarManager::ignoreHungryAppFromMenu(ui::MenuItem& item) {
    features_->ignoreHungryAppFromMenu(item);
}
