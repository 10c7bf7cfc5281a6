// On a fresh install every movable item of other applications starts hidden (or the hidden set
// another Mac synced is kept), the layout is applied, and a hint explains where the items went.
#include "Sources/hiding/MenuBarManager.hpp"

#include "Platform/api/Preferences.hpp"
#include "Platform/ui/Popover.hpp"
#include "Platform/ui/StatusBar.hpp"
#include "Platform/ui/view/HostingView.hpp"
#include "Sources/hiding/FirstRunHintView.hpp"
#include "Sources/hiding/StatusItemGeometry.hpp"

#include <utility>

namespace {
constexpr const char* pendingFirstRunHintKey = "Varnholt.pendingFirstRunHint";
}

rt::Task<void> MenuBarManager::applyFirstRunDefaultIfReady() {
    if (!isAwaitingFirstRunDefault_ || !accessibilityPermission_.isTrusted.get() || !hasCompletedScan_ ||
        isApplyingConfiguration.get())
        co_return;
    isAwaitingFirstRunDefault_ = false;

    bool synced = false;
    std::vector<MenuBarItem> toHide;
    if (cloudSync_ && cloudSync_->didAdoptRemoteLayout.get() && !hiddenItemIdentifiers->empty()) {
        synced = true;
        hiddenItemIdentifiers = expandingBundleRules(hiddenItemIdentifiers.get());
    } else {
        toHide = FirstRunState::itemsToHide(detectedItems.get(), ownBundleIdentifier());
    }
    for (const auto& item : toHide) {
        if (!item.snapshot.isMovable) continue;
        assignItem(item, true);
        persistHiddenItemIdentifiers();
        errorMessage = std::nullopt;
    }
    FirstRunState(ns::standardUserDefaults()).recordDefaultLayout(hiddenItemIdentifiers.get());
    if (toHide.empty() && !synced) co_return;

    co_await applyConfiguration();
    // Quitting ended the apply early: neither the hint nor the configuration is due now.
    if (isPreparingForTermination_) co_return;
    if (isCollapsed.get()) {
        ns::standardUserDefaults().set(pendingFirstRunHintKey, true);
        showFirstRunHintIfPending();
    } else {
        const auto kept = errorMessage.get();
        showConfiguration();
        errorMessage = kept;
    }
}

void MenuBarManager::showFirstRunHintIfPending() {
    if (!ns::standardUserDefaults().boolValue(pendingFirstRunHintKey).value_or(false)) return;
    if (!isCollapsed.get() || isConfigurationShown_) return;
    // A hint that closed by itself is gone, whoever kept the reference.
    if (firstRunHintPopover && !firstRunHintPopover->isShown()) firstRunHintPopover.reset();
    if (firstRunHintPopover) return;
    if (!controlItem_ || !controlItem_->button() || !controlItem_->button()->window()) return;

    auto popover = ui::Popover::make();
    popover->setBehavior(ui::PopoverBehavior::transient);
    if (popoverDelegate_) popover->setDelegate(popoverDelegate_);
    std::weak_ptr<MenuBarManager> weak = weak_from_this();
    FirstRunHintView view{[weak] {
        if (auto self = weak.lock()) self->dismissFirstRunHint();
    }};
    popover->setContentViewController(ui::view::HostingController::make([view] { return view.body(); }));
    auto* button = controlItem_->button();
    const Rect glyph =
        StatusItemGeometryPolicy::glyphRect(button->bounds(), ui::StatusBar::system().thickness());
    if (!popover->show(glyph, *button, ui::RectEdge::minY)) return;
    firstRunHintPopover = std::move(popover);
    isFirstRunHintShown_ = true;
}

void MenuBarManager::dismissFirstRunHint() {
    ns::standardUserDefaults().set(pendingFirstRunHintKey, false);
    auto popover = std::exchange(firstRunHintPopover, nullptr);
    isFirstRunHintShown_ = false;
    if (popover) popover->close();
}
