// The manager's apply members: it makes the configuration apply and forwards to it.
#include "Sources/hiding/ConfigurationApply.hpp"
#include "Sources/hiding/ConfigurationApplyRules.hpp"
#include "Sources/hiding/ControlShell.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/hiding/MenuBarScanLoop.hpp"

#include "Sources/hiding/SubsystemPtrDefinition.hpp"

// Connects the manager with the object that carries out an apply, in both directions. The
// manager's calls go down through apply_, while the run reaches popovers, collapse, item order and
// geometry through hooks that capture the manager, which must therefore outlive it. Pressing Apply
// first releases the edits held for it, then starts the run. The text a run leaves in errorMessage
// can later be withdrawn move by move.
template struct SubsystemDeleter<ConfigurationApply>;

SubsystemPtr<ConfigurationApply> MenuBarManager::makeApply() {
    ConfigurationApply::Hooks hooks{
        .setApplying =
            [this](bool applying) {
                // Runs before the flag changes: a start records which shown items stand on the
                // hidden side, and an end compares against that record to refill showingTried_,
                // which the collapsed rescan reads only once the flag is down.
                noteApplyRunning(applying);
                isApplyingConfiguration = applying;
            },
        .configurationPopover = [this]() -> const std::shared_ptr<ui::Popover>& {
            return configurationPopover();
        },
        .dropCollapsedStateRestore = [this] { controlShell().dropCollapsedStateRestore(); },
        .closeConfiguration = [this] { controlShell().closeConfiguration(); },
        .arrangeHostedItemsAroundControl = [this] { return scanLoop_->arrangeHostedItemsAroundControl(); },
        .performNativeCollapse = [this](bool persist) { return performNativeCollapse(persist); },
        .applyPendingSyncedItemOrder = [this] { return applyPendingSyncedItemOrder(); },
        .recordAppliedItemOrder = [this] { recordAppliedItemOrder(); },
        .collapsePolicy = [this] { return collapsePolicy(); },
        .editAwaitsApply = [this](const std::string& id,
                                  MenuBarZone zone) { return editAwaitsApply(id, zone); },
        .spacerFrame = [this] { return statusItemButtonScreenFrame(spacerItem()); },
    };
    return SubsystemPtr<ConfigurationApply>(new ConfigurationApply(*this, std::move(hooks)));
}

void MenuBarManager::applyConfigurationAndHide() {
    actor_.check("MenuBarManager");
    // The press applies every edit, and a change Configure held with them; one that starts no run
    // (a run under way, no access) leaves them waiting.
    if (!isApplyingConfiguration.get() && isAccessibilityTrusted() && !isPreparingForTermination()) {
        // Cleared before the run starts, because the run asks editAwaitsApply through its hook and
        // would still find these edits waiting.
        editsAwaitingApply_.clear();
        hiddenChangeHeldForConfiguration_ = false;
    }
    apply_->applyConfigurationAndHide();
}

void MenuBarManager::withdrawRefusedShow(const std::string& itemName) {
    withdrawReportedMove(itemName, MenuBarZone::visible);
}

bool MenuBarManager::withdrawReportedMove(const std::string& itemName, MenuBarZone targetZone) {
    const auto& shown = errorMessage.get();
    if (!shown) return false;
    auto left = ConfigurationApplyRules::summaryWithout(*shown, targetZone, itemName);
    if (!left) return false;
    // With the last line gone the message must become nullopt: settleChangeWithNothingToMove takes
    // any value, even empty text, as a report that keeps the bar expanded.
    if (left->empty())
        errorMessage = std::nullopt;
    else
        errorMessage = std::move(*left);
    return true;
}

// This and the forwarders below are no coroutines: they return the apply's own task and move their
// by-value arguments into it.
rt::Task<void> MenuBarManager::applyConfiguration() {
    return apply_->applyConfiguration();
}
rt::Task<ItemPlacementOutcome>
MenuBarManager::placeItems(std::optional<std::vector<MenuBarItemSnapshot>> only) {
    return apply_->placeItems(std::move(only));
}
rt::Task<bool> MenuBarManager::waitForMoveVerification(MenuBarItemSnapshot item, MenuBarZone targetZone) {
    return apply_->waitForMoveVerification(std::move(item), targetZone);
}
rt::Task<MenuBarCommandDragResult>
MenuBarManager::holdHostedDrag(std::function<MenuBarCommandDragResult()> drag) {
    return apply_->holdHostedDrag(std::move(drag));
}
