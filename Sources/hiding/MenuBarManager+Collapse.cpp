// Collapsing hides the configured-hidden items, expanding shows everything again. A collapse the
// user asks for goes through a request with an identifier, so that an expand or a newer request
// arriving while it waits on the layout check and the rescan wins.
#include "Sources/hiding/ConfigurationApply.hpp"
#include "Sources/hiding/ControlShell.hpp"
#include "Sources/hiding/HidingFeatures.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/hiding/NativeMode.hpp"
#include "Sources/items/ManagerDefaultsKeys.hpp"
#include "Sources/items/OwedWork.hpp"

#include "Platform/api/Preferences.hpp"
#include "Platform/api/Screens.hpp"
#include "Platform/api/Workspace.hpp"
#include "Sources/hiding/HidingPolicy.hpp"
#include "Sources/hiding/HidingTexts.hpp"
#include "Sources/hiding/OwnStatusItems.hpp"
#include "Sources/items/VarnholtPolicy.hpp"

double MenuBarManager::collapsedSpacerLength() const {
    std::vector<Rect> frames;
    for (const auto& screen : ns::screens())
        frames.push_back(screen.frame);
    return HidingPolicy::collapsedSpacerLength(frames);
}

void MenuBarManager::toggleCollapse() {
    actor_.check("MenuBarManager");
    collapsesAfterPinRecording_ = false;
    // The user chose the bar themselves: a collapse owed from before is theirs to make or not.
    OwedWork::settle(OwedWork::What::collapse, OwedWork::owedCollapseItem);
    // An apply's drags (its synced order's too) are planned on the expanded bar: a collapse between
    // two of them moves everything under the next one. The toggle waits for the run's end; pressed
    // again meanwhile, it takes its request back.
    if (apply_->holdsBackToggle()) return;
    if (runtimeMode_ == MenuBarRuntimeMode::divider) {
        const bool activationWasPending = cancelPendingTrayActivation();
        const bool restoreWasPending = cancelPendingTrayRehide(true);
        if (activationWasPending || restoreWasPending) {
            tasks_.spawn(trayPathCollapseTask());
            return;
        }
    }
    if (isCollapsed.get()) {
        expand(true);
        return;
    }
    tray_->close();
    // The configuration lists edit an expanded bar: a collapse closes them, as a click on the
    // control does before it toggles (the hot key gets here without that click).
    controlShell().cancelPendingPopoverRestore();
    // Closed so, Configure may have set going a change it held: the toggle waits for that run too.
    if (apply_->holdsBackToggle()) return;
    requestCollapse(true, true);
}

rt::Task<void> MenuBarManager::trayPathCollapseTask() {
    const bool cleaned = co_await ensureTrayActivationCleanup();
    if (!cleaned) co_return;
    co_await refreshItemsNow();
    collapse(true);
}

void MenuBarManager::requestCollapse(bool persist, bool showConfigurationOnFailure) {
    tray_->cancelSettle();
    controlShell().cancelPendingConfiguration();
    const auto id = collapseRequests_.begin();
    tasks_.spawn(requestCollapseTask(id, persist, showConfigurationOnFailure));
}

rt::Task<void> MenuBarManager::requestCollapseTask(std::int64_t id, bool persist,
                                                   bool showConfigurationOnFailure) {
    if (runtimeMode_ == MenuBarRuntimeMode::nativeVisibility) {
        const auto outcome = co_await performNativeCollapse(persist);
        if (showConfigurationOnFailure && outcome == NativeCollapseOutcome::failed)
            controlShell().showConfigurationKeepingError();
        collapseRequests_.finish(id);
        co_return;
    }
    const bool sound = co_await ensureExpandedStatusItemGeometry();
    if (!sound) {
        collapseRequests_.finish(id);
        co_return;
    }
    co_await refreshItemsNow();
    // An expand or a newer request came while this one waited: it has lost its right to collapse.
    if (!collapseRequests_.mayCollapse(id)) co_return;
    const bool collapsed = collapse(persist);
    if (showConfigurationOnFailure && !collapsed) controlShell().showConfigurationKeepingError();
    collapseRequests_.finish(id);
}

bool MenuBarManager::collapse(bool persist) {
    return collapse(persist, true);
}

void MenuBarManager::returnToCollapsedBar(const std::string& why) {
    if (isCollapsed.get()) return;
    refreshAccessibilityTrust();
    if (!isAccessibilityTrusted()) {
        // Said at once, made when access comes back (as long as the user does not choose first).
        if (!owesCollapse())
            hidingFeatures().reportUndone({.title = HidingTexts::collapseNeedsAccessTitle,
                                           .message = HidingTexts::collapseNeedsAccess});
        OwedWork::note(OwedWork::What::collapse, OwedWork::owedCollapseItem, why);
        return;
    }
    requestCollapse(false, false);
}

bool MenuBarManager::owesCollapse() const {
    return OwedWork::items(OwedWork::What::collapse).contains(OwedWork::owedCollapseItem);
}

void MenuBarManager::collapseIfOwed() {
    if (!owesCollapse()) return;
    if (runtimeMode_ == MenuBarRuntimeMode::divider && isCollapsed.get()) {
        OwedWork::settle(OwedWork::What::collapse, OwedWork::owedCollapseItem);
        return;
    }
    if (!isAccessibilityTrusted() || isApplyingConfiguration.get() ||
        controlShell().isConfigurationPresented() || collapsesAfterPinRecording_ ||
        isPreparingForTermination())
        return;
    requestCollapse(false, false);
}

bool MenuBarManager::collapseAfterLostAccess() {
    return collapse(false, false);
}

void MenuBarManager::reportMovesNeedAccess() {
    hidingFeatures().reportUndone(
        {.title = HidingTexts::movesNeedAccessTitle, .message = HidingTexts::movesNeedAccess});
}

bool MenuBarManager::collapse(bool persist, bool needsCurrentScan) {
    actor_.check("MenuBarManager");
    if (runtimeMode_ == MenuBarRuntimeMode::nativeVisibility) {
        tasks_.spawn(performNativeCollapse(persist));
        return nativeMode().hasVisibilityInterface();
    }

    std::optional<std::string> refusal;
    if (!validControlGlyphFrame() || !isSpacerLeftOfControl()) {
        refusal = HidingTexts::controlOutsideStatusArea;
    } else if (!needsCurrentScan) {
        // The bar goes back to what it was before the run: whatever the run left on the visible
        // side stays in view, and the next scan with access moves it.
    } else if (!isAccessibilityTrusted() || !hasCompletedScan()) {
        refusal = HidingTexts::scanRequired;
    } else if (const auto pending = movesAwaitingApply(); !pending.empty()) {
        refusal = HidingTexts::pendingItems(pending.size());
    }
    if (refusal) {
        // Refused, the bar is as it was: the user chose nothing, and the next launch starts as the
        // last collapse or expand that happened left it.
        errorMessage = *refusal;
        return false;
    }

    // What an earlier refusal said is gone with the state it described.
    withdrawCollapseRefusal();
    tray_->close();
    cancelTrayPress();
    tray_->cancelSettle();
    statusItems_->setSpacerLength(collapsedSpacerLength());
    isCollapsed = true;
    OwedWork::settle(OwedWork::What::collapse, OwedWork::owedCollapseItem);
    updateControlIcon();
    if (persist) storeStartCollapsed(true);
    // Every road to a collapsed bar scanned it first: an item the user chose to show that the scan
    // found on the hidden side (its move never landed, or it came back there while the bar was
    // expanded) is brought into view now rather than at some later scan.
    rehideAfterCollapsedScan();
    return true;
}

void MenuBarManager::withdrawCollapseRefusal() {
    const auto& said = errorMessage.get();
    if (!said) return;
    if (*said == HidingTexts::controlOutsideStatusArea || *said == HidingTexts::scanRequired ||
        *said == HidingTexts::launchWayBackPending) {
        clearError();
        return;
    }
    // The count of items it named may have changed since.
    for (std::size_t count = 1; count <= detectedItems->size(); ++count)
        if (*said == HidingTexts::pendingItems(count)) {
            clearError();
            return;
        }
}

// The one writer of the stored start state: only a collapse or an expand of the user's that took
// effect reaches it, so a refused or failed hide, or the bar shown for Configure, a recording or an
// apply, never turns the next launch's state around.
void MenuBarManager::storeStartCollapsed(bool collapsed) {
    ns::standardUserDefaults().set(manager_defaults::shouldStartCollapsed, collapsed);
}

void MenuBarManager::expand(bool persist) {
    actor_.check("MenuBarManager");
    collapseRequests_.invalidateAll();
    if (runtimeMode_ == MenuBarRuntimeMode::nativeVisibility) {
        nativeMode().supersedeCollapse();
    }
    tray_->close();
    statusItems_->setSpacerLength(0);
    isCollapsed = false;
    lastExpandUptime_ = ns::systemUptime();
    updateControlIcon();
    if (persist) storeStartCollapsed(false);
    if (runtimeMode_ == MenuBarRuntimeMode::nativeVisibility) prepareExpandedRestriction();
    syncNotchTray();
    scheduleNotchTraySettle();
}
