// The manager's feature members, forwarded to its MenuBarFeaturesController.
#include "Sources/app/MenuBarManager+ControlState.hpp"

#include "Platform/runtime/Clock.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/MenuBarFeaturesController.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/hiding/LayoutSync.hpp"

void MenuBarManager::configureFeatures() {
    features_ = std::make_shared<MenuBarFeaturesController>(
        *this, ownBundleIdentifier(),
        MenuBarFeaturesController::Collaborators{newArrivals_, hungryIcons_, pinnedActions_.get(),
                                                 toggleShortcut_.get()},
        MenuBarFeaturesController::Hooks{
            .isTrayVisible = [this] { return isTrayVisible.get(); },
            .refreshTray = [this] { syncNotchTray(); },
            .popoverDelegate = [this] { return managerPopoverDelegate(); },
            .markControlPress = [this] { control_->noticeControlPress.markedAt = ns::systemUptime(); },
            .syncedStateDidChange = [this] { layoutSync().syncedStateDidChange(); },
            .pinListDidChange = [this] { layoutSync().pinListDidChange(); },
        });
}

void MenuBarManager::observeFeatures() {
    features_->observeFeatures();
}

void MenuBarManager::processNewArrivals() {
    features_->processNewArrivals();
}

std::vector<MenuBarItem> MenuBarManager::items(const NewArrival& arrival) const {
    return movableItems(arrival.id);
}

void MenuBarManager::hungryAppsDidChange() {
    features_->hungryAppsDidChange();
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

void MenuBarManager::revealHungryApps() {
    features_->revealHungryApps();
}

void MenuBarManager::stopNotificationPopoverMonitorsIfIdle() {
    features_->stopNotificationPopoverMonitorsIfIdle();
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

void MenuBarManager::appendHungryApps(ui::Menu& menu) {
    features_->appendHungryApps(menu);
}

HidingFeatures& MenuBarManager::hidingFeatures() const {
    return *features_;
}
