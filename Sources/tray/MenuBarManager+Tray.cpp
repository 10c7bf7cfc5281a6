// The manager's side of the tray. This build has no tray cells yet: the tray never shows, and
// the activation and re-hide work it would track is never pending.
#include "Sources/hiding/MenuBarManager.hpp"

void MenuBarManager::syncNotchTray() {
    const auto entries = trayEntries();
    const bool mayShow = !isAwaitingInitialState_ && !notchTrayTuck_.isTucked &&
                         !collapseRequests_.isPending() && !isConfigurationOpening_ &&
                         !isConfigurationShown_ && !isCollapsed.get() && !isApplyingConfiguration.get() &&
                         !entries.empty();
    if (mayShow && trayController_) {
        trayController_->show(entries,
                              hungryIcons_ ? hungryIcons_->hungryApps.get() : std::vector<HungryApp>{},
                              trayAnchorFrame(), false);
        isTrayVisible = true;
    } else if (trayController_ && trayController_->isPanelVisible()) {
        trayController_->close();
        isTrayVisible = false;
        notchTrayTuck_ = {};
        stopObservingNotch();
    }
    if (hungryIcons_) hungryIcons_->reconcileCandidates();
}

void MenuBarManager::scheduleNotchTraySettle() {
    notchTraySettleTask_.cancel();
}

void MenuBarManager::stopObservingNotch() {}

bool MenuBarManager::cancelPendingTrayActivation() {
    if (!pendingTrayActivationTask_.isRunning()) return false;
    trayActivationGeneration_ += 1;
    pendingTrayActivationTask_.cancel();
    return true;
}

bool MenuBarManager::cancelPendingTrayRehide(bool shouldRestoreTrayActivationSpace) {
    trayRehideGeneration_ += 1;
    pendingTrayRehideTask_.cancel();
    if (!shouldRestoreTrayActivationSpace) return false;
    if (isTrayActivationSpaceReserved_) {
        isTrayActivationSpaceReserved_ = false;
        isTrayActivationSpaceRestoring_ = true;
        removeStatusItems();
        configureStatusItems(true);
        return true;
    }
    return false;
}

void MenuBarManager::cancelTrayPress() {
    trayPresses_.latestPress += 1;
    trayPresses_.isPressing = false;
    trayPressTask_.cancel();
}

rt::Task<bool> MenuBarManager::ensureTrayActivationCleanup() {
    isTrayActivationSpaceRestoring_ = false;
    co_return validControlGlyphFrame().has_value() && isSpacerLeftOfControl();
}

std::vector<MenuBarTrayEntry> MenuBarManager::trayEntries() const {
    return {};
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
    notchTrayTuck_.isTucked = true;
    isTrayVisible = false;
    updateControlIcon();
}
