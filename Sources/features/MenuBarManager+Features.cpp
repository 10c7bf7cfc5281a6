// The manager's feature members, forwarded to its MenuBarFeaturesController.
#include "Sources/hiding/MenuBarManager.hpp"

#include "Platform/ui/Popover.hpp"
#include "Platform/ui/view/HostingView.hpp"
#include "Sources/app/ConfigureAttentionCards.hpp"
#include "Sources/app/ControlItemController.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/MenuBarFeaturesController.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/hiding/LayoutSync.hpp"
#include "Sources/pins/PinnedActionsController.hpp"
#include "Sources/tray/MenuBarTrayContents.hpp"
#include "Sources/tray/NotchTrayController.hpp"

// Creates the controller that the forwarding members below dereference without a check, so this
// has to run before any of them is called. The collaborators are read from the members as they
// stand now: replacing pinnedActions_ afterwards, for one, would leave the controller with the old
// pointer. The hooks capture a plain `this` and must not be called once the manager is gone.
// features_ is assigned before attachFeatures, so the callbacks attached there find it set even if
// they are called at once.
void MenuBarManager::configureFeatures() {
    features_ = std::make_shared<MenuBarFeaturesController>(
        *this, ownBundleIdentifier(),
        MenuBarFeaturesController::Collaborators{newArrivals_, hungryIcons_, pinnedActions_.get(),
                                                 toggleShortcut_.get()},
        MenuBarFeaturesController::Hooks{
            .isTrayVisible = [this] { return isTrayVisible.get(); },
            .refreshTray = [this] { syncNotchTray(); },
            .popoverDelegate = [this] { return control_->popoverDelegate(); },
            .markControlPress = [this] { control_->markControlPress(); },
            .syncedStateIsChanging = [this] { layoutSync().syncedStateIsChanging(); },
            .syncedStateDidChange = [this] { layoutSync().syncedStateDidChange(); },
            .pinListDidChange = [this] { layoutSync().pinListDidChange(); },
        });
    // What the control item shows of the features and the pins.
    control_->attachFeatures({
        .glyphBadges =
            [this] {
                // A feature whose manager is absent leaves its badge fields at their defaults.
                MenuBarGlyphBadges badges;
                if (newArrivals_) badges.hasNewArrivals = !newArrivals_->pending.get().empty();
                if (hungryIcons_) {
                    // The glyph counts the monitor's whole flagged list, while the attention count
                    // below asks the controller for its banner list, so the two numbers need not
                    // agree.
                    badges.hungryCount = static_cast<int>(hungryIcons_->hungryApps.get().size());
                    badges.hungryStyle = hungryIcons_->indicatorStyle.get();
                }
                return badges;
            },
        .attention =
            [this] {
                // Built afresh on each call, so the counts are those of the moment the control
                // item asks.
                ControlMenuAttention attention;
                if (newArrivals_)
                    attention.newArrivalCount = static_cast<int>(newArrivals_->pending.get().size());
                attention.hungryAppCount = static_cast<int>(features_->bannerHungryApps().size());
                return attention;
            },
        .isNewArrivalsShown =
            [this] {
                // The pointer may be null as well as point to a popover that is no longer on
                // screen; both count as not shown.
                const auto& popover = features_->newArrivalsPopover();
                return popover && popover->isShown();
            },
        .isHungryAppsShown =
            [this] {
                const auto& popover = features_->hungryAppsPopover();
                return popover && popover->isShown();
            },
        .closeNewArrivals = [this] { features_->closeNewArrivals(); },
        .showNewArrivals = [this] { features_->showNewArrivals(); },
        .revealHungryApps = [this] { features_->revealHungryApps(); },
        .appendHungryApps = [this](ui::Menu& menu) { features_->appendHungryApps(menu); },
        .appendPinnedActions = [this](ui::Menu& menu) { pinnedActions_->appendMenuSection(menu); },
        .showPinnedActions = [this] { pinnedActions_->showManager(false); },
        .popoverDidClose = [this](ui::Popover* popover) { features_->popoverDidClose(popover); },
        .followedByConfiguration =
            [this](ui::view::HostingView& hosting) {
                // The sources are collected when a hosting view asks to follow them, not when this
                // callback is attached.
                ConfigureAttentionCards::observeSources(hosting, attentionSources());
            },
    });
}

// Both pointers are borrowed from the manager's members and either may be null, which stands for a
// feature that is not there. Whoever keeps them must not use them after newArrivals_ or
// hungryIcons_ has been released.
AttentionSources MenuBarManager::attentionSources() const {
    return {newArrivals_ ? &newArrivals_->pending : nullptr, hungryIcons_.get()};
}

// The tray's hooks use `this`: the tray lives no longer than the manager.
void MenuBarManager::configureTrayEnergy() {
    // hungryIcons_ is tested at each call, not when the hooks are attached, so without a monitor
    // the energy actions simply do nothing. The banner hook goes through features_ instead, so
    // configureFeatures() has to have run before the tray first asks for its banner.
    notchTray().attachEnergy({
        .withEnergyDetails =
            [this](std::vector<MenuBarTrayEntry> entries) {
                // Without a monitor the tray gets its entries back unchanged.
                if (!hungryIcons_) return entries;
                return MenuBarTrayContents::withEnergyDetails(std::move(entries), *hungryIcons_);
            },
        .bannerHungryApps = [this] { return bannerHungryApps(); },
        .reconcileEnergyCandidates =
            [this] {
                if (hungryIcons_) hungryIcons_->reconcileCandidates();
            },
        .quitHungryApp =
            [this](const HungryApp& app) {
                if (hungryIcons_) hungryIcons_->quitApp(app);
            },
        .quitHungryApps =
            [this] {
                if (hungryIcons_) hungryIcons_->quitHungryOnes();
            },
    });
}

void MenuBarManager::observeFeatures() {
    features_->observeFeatures();
}

void MenuBarManager::processNewArrivals() {
    features_->processNewArrivals();
}

// Looks the items up by the arrival's id, which NewArrivalsManager sets to the lowercased bundle
// identifier, and not by the item identifiers recorded when the application was detected.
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

void MenuBarManager::closeHungryAppsPopoverForTray() {
    features_->closeHungryAppsForTray();
}

// May refer to a null pointer, so test it before use. A caller that needs the popover beyond a
// close should copy the shared_ptr, not keep the reference.
const std::shared_ptr<ui::Popover>& MenuBarManager::newArrivalsPopover() const {
    return features_->newArrivalsPopover();
}

const std::shared_ptr<ui::Popover>& MenuBarManager::hungryAppsPopover() const {
    return features_->hungryAppsPopover();
}

void MenuBarManager::appendHungryApps(ui::Menu& menu) {
    features_->appendHungryApps(menu);
}

// Dereferences features_, so there is nothing valid to return before configureFeatures() has run.
HidingFeatures& MenuBarManager::hidingFeatures() const {
    return *features_;
}
