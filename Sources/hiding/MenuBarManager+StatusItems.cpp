// The manager's own status items: it makes their owner and forwards to it.
#include "Sources/hiding/MenuBarManager.hpp"

#include "Platform/runtime/WeakOwner.hpp"
#include "Platform/ui/StatusBar.hpp"

#include "Sources/hiding/ConfiguredHiddenRules.hpp"
#include "Sources/hiding/ControlShell.hpp"
#include "Sources/hiding/NativeMode.hpp"
#include "Sources/hiding/OwnStatusItems.hpp"
#include "Sources/hiding/SubsystemPtrDefinition.hpp"
#include "Sources/items/OwedWork.hpp"

// Makes the owner of the control and the spacer, hands it callbacks into the native mode, the
// configuration and the owed-work ledger, and forwards the manager's questions about those items
// to it. When the owner reports the control back in the lane, the divider mode widens the spacer
// of a collapsed bar, remembers which items stood in view, scans again and notes those now on the
// hidden side as owed a show. A later move of the control within the lane asks for a rescan while
// such shows are owed, so the ledger links the two callbacks.
template struct SubsystemDeleter<OwnStatusItems>;

SubsystemPtr<OwnStatusItems> MenuBarManager::makeStatusItems() {
    return SubsystemPtr<OwnStatusItems>(new OwnStatusItems(
        *this,
        {.controlClicked = [this] { handleControlClick(); },
         .nativeControlMoved = [this] { return nativeMode().keepControlInLane(); },
         .nativeRescueRefused =
             [this] { return isNativeModeActive() && nativeMode().controlRescueRefused(); },
         .controlReturned = [this] { controlReturnedToLane(); },
         .controlMovedInLane =
             [this] {
                 // What the keeper passed comes back once a collapsed scan finds room for it.
                 if (isCollapsed.get() && !OwedWork::items(OwedWork::What::show).empty()) rescanWhenFree();
             },
         .controlWindowMoved =
             [this] {
                 // The native mode reads the bar again at once: a clock that widened is clicked
                 // where it grew.
                 if (isNativeModeActive()) nativeMode().barMovedUnderControl();
             },
         .isConfigurationPresented = [this] { return controlShell().isConfigurationPresented(); },
         .isControlHeld = [this] { return isNativeModeActive() && nativeMode().isHoldingControl(); }}));
}

void MenuBarManager::controlReturnedToLane() {
    if (runtimeMode_ != MenuBarRuntimeMode::divider) return;
    if (isCollapsed.get()) statusItems_->setSpacerLength(collapsedSpacerLength());
    // The items the control passed stood in view at the last look, and on the hidden side now.
    std::optional<std::set<ProcessItem>> shownInView;
    // The set is filled here, before the task's scan replaces detectedItems with places read after
    // the move. An empty set and no set differ: empty means a scan had run and nothing qualified,
    // so nothing gets noted, while no set makes notePassedByKeeper judge by position.
    if (hasCompletedScan()) {
        shownInView.emplace();
        for (const auto& item : detectedItems.get())
            if (item.snapshot.isMovable && item.snapshot.zone == MenuBarZone::visible &&
                !ConfiguredHiddenRules::placesHidden(hiddenItemIdentifiers.get(), item.snapshot,
                                                     detectedItems.get()))
                shownInView->insert({item.id(), item.snapshot.processIdentifier});
    }
    // The scan has to be awaited, so it runs as a task of the manager and this callback returns at
    // once.
    tasks_.spawn(notePassedByKeeper(std::move(shownInView)));
}

rt::Task<void> MenuBarManager::notePassedByKeeper(std::optional<std::set<ProcessItem>> shownInView) {
    // With no look before the move, the passed items are those that now stand left of the control
    // within the stretch it crossed.
    const double passedWidth = statusItems_->lastPassedWidth();
    // The passed width is read before this wait, so it belongs to the move being handled even if
    // the control moves again during the scan.
    co_await refreshItemsNow();
    const auto onHiddenSide = shownItemsOnHiddenSide();
    const auto control = controlButtonScreenFrame();
    const auto glyph = control ? accessibilityRect(*control) : std::nullopt;
    for (const auto& item : detectedItems.get()) {
        const ProcessItem key{item.id(), item.snapshot.processIdentifier};
        // Items that still stand in view lost nothing and are owed nothing. The key includes the
        // process, so an application that was relaunched during the scan no longer matches the set
        // taken before it.
        if (!onHiddenSide.contains(key)) continue;
        // Without a set, the item's middle decides. With the glyph's left edge at 1000 and a
        // passed width of 120, the stretch runs from 880 up to but not including 1000: a middle of
        // 900 counts as passed, 870 does not. If the control has no frame, nothing counts.
        const bool passed = shownInView ? shownInView->contains(key)
                                        : glyph && item.snapshot.frame.midX() < glyph->minX() &&
                                              item.snapshot.frame.midX() >= glyph->minX() - passedWidth;
        if (passed) OwedWork::note(OwedWork::What::show, item.id(), "keeper");
    }
}

// The value held at subscription is dropped and repeats are filtered out, so the status items hear
// only of real changes of state.
void MenuBarManager::observeCollapseForControl() {
    // Every road that collapses or expands the bar sets this property, whichever mode does it.
    collapseObservation_ = isCollapsed.publisher().removeDuplicates().dropFirst().sink(
        rt::weakOwner(*this).bind([this](bool) { statusItems_->barCollapseDidChange(); }));
}

void MenuBarManager::configureStatusItems(bool forcePositionSeed) {
    statusItems_->configureStatusItems(forcePositionSeed);
}
void MenuBarManager::removeStatusItems() {
    statusItems_->removeStatusItems();
}
const MenuBarManager::StatusItemRef& MenuBarManager::controlItem() const {
    return statusItems_->controlItem();
}
const MenuBarManager::StatusItemRef& MenuBarManager::spacerItem() const {
    return statusItems_->spacerItem();
}
ui::StatusBarButton* MenuBarManager::controlButton() const {
    return statusItems_->controlButton();
}

rt::Task<bool> MenuBarManager::ensureExpandedStatusItemGeometry() {
    return statusItems_->ensureExpandedStatusItemGeometry();
}
rt::Task<bool> MenuBarManager::bringControlBackIntoLane() {
    return statusItems_->bringControlBack();
}
bool MenuBarManager::isRepairingStatusItemLayout() const {
    // isStartLayoutCheckPending_ begins as true, so this answers true from construction until the
    // start clears that flag, even with no repair running.
    return statusItems_->isRepairing() || isStartLayoutCheckPending_ ||
           (isNativeModeActive() && nativeMode().isSeatingControl());
}
bool MenuBarManager::isNativeModeActive() const {
    // The mode alone is not enough: callers here go on to use nativeMode() straight after this
    // test, so the controller must exist too.
    return runtimeMode_ == MenuBarRuntimeMode::nativeVisibility && nativeVisibility_;
}
std::optional<Rect> MenuBarManager::validControlGlyphFrame() const {
    return statusItems_->validControlGlyphFrame();
}
std::optional<Rect> MenuBarManager::controlButtonScreenFrame() const {
    return statusItems_->controlButtonScreenFrame();
}
bool MenuBarManager::isSpacerLeftOfControl() const {
    return statusItems_->isSpacerLeftOfControl();
}
bool MenuBarManager::isSpacerWidened() const {
    const auto& spacer = statusItems_->spacerItem();
    // A missing spacer and one of zero width both count as not widened.
    return spacer && spacer->resolvedWidth() > 0;
}
bool MenuBarManager::isLayingOutOwnItems() const {
    return statusItems_->isLayingOut();
}
void MenuBarManager::removeSupersededStatusItemDefaults() {
    statusItems_->removeSupersededStatusItemDefaults();
}

std::optional<Rect> MenuBarManager::statusItemButtonScreenFrame(const StatusItemRef& item) const {
    return OwnStatusItems::statusItemButtonScreenFrame(item);
}
std::optional<MenuBarMoveGeometry> MenuBarManager::currentMoveGeometry() const {
    return statusItems_->currentMoveGeometry();
}
