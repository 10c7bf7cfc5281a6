// On a fresh install every movable item of other applications starts hidden, the layout is applied,
// and a hint explains where the items went. A Mac that took the layout its iCloud account holds
// keeps what a user chose there, also to show an item: the default is only for the items the
// account holds no choice for.
#include "Sources/hiding/ConfigurationApply.hpp"
#include "Sources/hiding/ConfiguredHiddenRules.hpp"
#include "Sources/hiding/ControlShell.hpp"
#include "Sources/hiding/LayoutSync.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/items/ManagerDefaultsKeys.hpp"

#include "Platform/api/Preferences.hpp"
#include "Sources/items/FirstRunState.hpp"

#include <algorithm>
#include <utility>

rt::Task<void> MenuBarManager::applyFirstRunDefaultIfReady() {
    if (!isAwaitingFirstRunDefault_ || !isAccessibilityTrusted() || !hasCompletedScan() ||
        isApplyingConfiguration.get())
        co_return;
    isAwaitingFirstRunDefault_ = false;

    const bool synced = layoutSync().didAdoptRemoteLayout();
    std::vector<MenuBarItem> toHide = FirstRunState::itemsToHide(detectedItems.get(), ownBundleIdentifier());
    // What a user chose anywhere stands; the items the account holds no choice for take this
    // Mac's own default.
    if (synced)
        std::erase_if(toHide, [&](const MenuBarItem& item) {
            return ConfiguredHiddenRules::hides(hiddenItemIdentifiers.get(), item.snapshot,
                                                detectedItems.get()) ||
                   layoutSync().holdsChosenRule(
                       ConfiguredHiddenRules::placeKey(item.snapshot, detectedItems.get()));
        });
    // The whole default is chosen first and stored once: stored item by item, a crowded bar
    // would encode and write the growing list once per item.
    if (!toHide.empty()) {
        assignItems(toHide, true);
        persistHiddenItemIdentifiers();
        errorMessage = std::nullopt;
        // Hidden by default, not by the user: sync sends them as no choice, which gives way to any.
        layoutSync().hiddenRulesWereDefaulted(hiddenItemIdentifiers.get());
    }
    FirstRunState(ns::standardUserDefaults()).recordDefaultLayout(hiddenItemIdentifiers.get());
    // A synced layout that hides nothing here has nothing to apply either.
    if (toHide.empty() && (!synced || hiddenItemIdentifiers->empty())) co_return;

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
        controlShell().showConfigurationKeepingError();
    }
}
