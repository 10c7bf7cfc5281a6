// The manager's side of the tray: the cells come from the latest scan; the activation and re-hide
// work it would track is never pending yet.
#include "Sources/tray/MenuBarManager+TrayState.hpp"

#include "Sources/hiding/SubsystemStateDefinition.hpp"
#include "Sources/tray/MenuBarTrayContents.hpp"

template class SubsystemState<MenuBarManager::TrayState>;

// The tray's callbacks: activating an entry, the panel closing, tucking, and the energy rows.
void MenuBarManager::configureTray() {
    std::weak_ptr<MenuBarManager> weak = weak_from_this();
    tray_->controller = std::make_unique<MenuBarTrayController>(
        [weak](const MenuBarTrayEntry& entry) {
            if (auto self = weak.lock()) self->activateTrayEntry(entry);
        },
        [weak] {
            if (auto self = weak.lock()) {
                self->isTrayVisible = false;
                self->updateControlIcon();
            }
        },
        [weak] {
            if (auto self = weak.lock()) self->tuckTray();
        });
    tray_->controller->onLayoutChange = [] {};
    tray_->controller->onQuitHungryApp = [weak](const HungryApp& app) {
        auto self = weak.lock();
        if (!self || !self->hungryIcons_) return;
        if (self->hungryIcons_->terminate) self->hungryIcons_->terminate(app.processIdentifier);
        self->hungryIcons_->forget(app);
    };
    tray_->controller->onQuitHungryApps = [weak] {
        auto self = weak.lock();
        if (self && self->hungryIcons_) self->hungryIcons_->quitHungryOnes();
    };
}

void MenuBarManager::syncNotchTray() {
    const auto entries = trayEntries();
    const bool mayShow = !isAwaitingInitialState_ && !tray_->notchTrayTuck.isTucked &&
                         !collapseRequests_.isPending() && !isConfigurationOpening() &&
                         !isConfigurationShown() && !isCollapsed.get() && !isApplyingConfiguration.get() &&
                         !entries.empty();
    if (mayShow && tray_->controller) {
        tray_->controller->show(entries,
                                hungryIcons_ ? hungryIcons_->hungryApps.get() : std::vector<HungryApp>{},
                                trayAnchorFrame(), false);
        isTrayVisible = true;
    } else if (tray_->controller && tray_->controller->isPanelVisible()) {
        tray_->controller->close();
        isTrayVisible = false;
        tray_->notchTrayTuck = {};
        stopObservingNotch();
    }
    if (hungryIcons_) hungryIcons_->reconcileCandidates();
}

void MenuBarManager::scheduleNotchTraySettle() {
    tray_->notchTraySettleTask.cancel();
}

void MenuBarManager::stopObservingNotch() {}

bool MenuBarManager::cancelPendingTrayActivation() {
    if (!tray_->pendingActivationTask.isRunning()) return false;
    tray_->activationGeneration += 1;
    tray_->pendingActivationTask.cancel();
    return true;
}

bool MenuBarManager::cancelPendingTrayRehide(bool shouldRestoreTrayActivationSpace) {
    tray_->rehideGeneration += 1;
    tray_->pendingRehideTask.cancel();
    if (!shouldRestoreTrayActivationSpace) return false;
    if (tray_->isActivationSpaceReserved) {
        tray_->isActivationSpaceReserved = false;
        tray_->isActivationSpaceRestoring = true;
        removeStatusItems();
        configureStatusItems(true);
        return true;
    }
    return false;
}

void MenuBarManager::cancelTrayPress() {
    tray_->presses.latestPress += 1;
    tray_->presses.isPressing = false;
    tray_->pressTask.cancel();
}

rt::Task<bool> MenuBarManager::ensureTrayActivationCleanup() {
    tray_->isActivationSpaceRestoring = false;
    co_return validControlGlyphFrame().has_value() && isSpacerLeftOfControl();
}

std::vector<MenuBarTrayEntry> MenuBarManager::trayEntries() const {
    auto entries = MenuBarTrayContents::notchEntries(detectedItems.get(), menuBarScreenGeometries());
    if (!hungryIcons_) return entries;
    return MenuBarTrayContents::withEnergyDetails(std::move(entries), *hungryIcons_);
}

Rect MenuBarManager::trayAnchorFrame() const {
    if (auto button = statusItemButtonScreenFrame(controlItem_)) return *button;
    for (const auto& screen : menuBarScreenGeometries()) {
        if (!screen.isNotched()) continue;
        const Rect& l = *screen.leftMenuBarArea;
        const Rect& r = *screen.rightMenuBarArea;
        return {l.maxX(), std::min(l.minY(), r.minY()), r.minX() - l.maxX(),
                std::max(l.height(), r.height())};
    }
    return Rect::null();
}

void MenuBarManager::activateTrayEntry(const MenuBarTrayEntry&) {}

void MenuBarManager::tuckTray() {
    if (!isTrayVisible.get() || isCollapsed.get()) return;
    tray_->notchTrayTuck.isTucked = true;
    isTrayVisible = false;
    updateControlIcon();
}

MenuBarTrayController* MenuBarManager::trayController() const {
    return tray_->controller.get();
}

// ---- For the rest of the manager ----------------------------------------------------------------

void MenuBarManager::closeTray() {
    closeTrayPanel();
    isTrayVisible = false;
    tray_->notchTrayTuck = {};
    stopObservingNotch();
}

void MenuBarManager::closeTrayPanel() {
    if (tray_->controller) tray_->controller->close();
}

void MenuBarManager::cancelNotchTraySettle() {
    tray_->notchTraySettleTask.cancel();
}

bool MenuBarManager::isTrayTucked() const {
    return tray_->notchTrayTuck.isTucked;
}

void MenuBarManager::untuckTray() {
    tray_->notchTrayTuck = {};
    stopObservingNotch();
    syncNotchTray();
}

void MenuBarManager::reshowTray() {
    if (tray_->controller) tray_->controller->show(trayEntries(), {}, trayAnchorFrame(), false);
}

void MenuBarManager::dropTrayDismissHint() {
    auto& tray = tray_->controller;
    if (!tray || !tray->showsDismissHint) return;
    tray->showsDismissHint = false;
    if (tray->isPanelVisible() && !tray->isTucking()) {
        tray->positionPanel();
        if (tray->onLayoutChange) tray->onLayoutChange();
    } else {
        tray->updateHostedView();
    }
}

std::optional<Rect> MenuBarManager::trayOccupiedFrame() const {
    const auto& tray = tray_->controller;
    if (!tray || !tray->isPanelVisible() || tray->isTucking() || tray->panelFrame().isNull())
        return std::nullopt;
    return MenuBarTrayLayout::occupiedFrame(tray->panelFrame(), tray->showsDismissHint);
}

bool MenuBarManager::isTrayBusy() const {
    return tray_->pressTask.isRunning() || tray_->pendingActivationTask.isRunning() ||
           tray_->isActivationSpaceReserved;
}
