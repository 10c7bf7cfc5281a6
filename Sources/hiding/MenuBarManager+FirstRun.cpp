// On a fresh install every movable item of other applications starts hidden (or the hidden set
// another Mac synced is kept), the layout is applied, and a hint explains where the items went.
#include "Sources/hiding/ConfigurationApply.hpp"
#include "Sources/hiding/ControlShell.hpp"
#include "Sources/hiding/LayoutSync.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/items/ManagerDefaultsKeys.hpp"

#include "Platform/api/Preferences.hpp"
#include "Sources/items/FirstRunState.hpp"

#include <utility>

rt::Task<void> MenuBarManager::applyFirstRunDefaultIfReady() {
    if (!isAwaitingFirstRunDefault_ || !isAccessibilityTrusted() || !hasCompletedScan() ||
        isApplyingConfiguration.get())
        co_return;
    isAwaitingFirstRunDefault_ = false;

    bool synced = false;
    std::vector<MenuBarItem> toHide;
    if (layoutSync().didAdoptRemoteLayout() && !hiddenItemIdentifiers->empty()) {
        synced = true;
        hiddenItemIdentifiers = expandingBundleRules(hiddenItemIdentifiers.get());
    } else {
        toHide = FirstRunState::itemsToHide(detectedItems.get(), ownBundleIdentifier());
    }
    // The whole default is chosen first and stored once: stored item by item, a crowded bar
    // would encode and write the growing list once per item.
    if (!toHide.empty()) {
        assignItems(toHide, true);
        persistHiddenItemIdentifiers();
        errorMessage = std::nullopt;
    }
    FirstRunState(ns::standardUserDefaults()).recordDefaultLayout(hiddenItemIdentifiers.get());
    if (toHide.empty() && !synced) co_return;

    // Stored before the apply: a quit during it leaves the first run for the next start to finish.
    ns::standardUserDefaults().set(manager_defaults::pendingFirstRunApply, true);
    co_await finishFirstRunApply();
}

rt::Task<void> MenuBarManager::finishFirstRunApply() {
    co_await applyConfiguration();
    apply_->releaseToggleHeldDuringApply();
    // Quitting ended the apply early: neither the hint nor the configuration is due now, and the
    // next start applies again.
    if (isPreparingForTermination_) co_return;
    ns::standardUserDefaults().set(manager_defaults::pendingFirstRunApply, false);
    if (isCollapsed.get()) {
        ns::standardUserDefaults().set(manager_defaults::pendingFirstRunHint, true);
        controlShell().showFirstRunHintIfPending();
    } else {
        const auto kept = errorMessage.get();
        showConfiguration();
        errorMessage = kept;
    }
}
