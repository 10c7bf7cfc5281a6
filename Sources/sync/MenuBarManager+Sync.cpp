// The manager's sync members, forwarded to its MenuBarSyncController.
#include "Sources/hiding/MenuBarManager.hpp"

#include "Sources/sync/CloudSync.hpp"
#include "Sources/sync/MenuBarSyncController.hpp"

// Builds the controller the other members here forward to; they dereference `sync_` unchecked, so
// this has to run first.
void MenuBarManager::configureSync() {
    sync_ = std::make_shared<MenuBarSyncController>(
        *this, MenuBarSyncController::Collaborators{cloudSync_, newArrivals_.get(), hungryIcons_.get(),
                                                    pinnedActions_.get(), toggleShortcut_.get()});
    sync_->observeScans(detectedItems.publisher());
    // Without a service the controller still exists and observes scans, but no sync pass is
    // started.
    if (cloudSync_) cloudSync_->start(std::static_pointer_cast<CloudSyncLocalState>(sync_));
}

// True also when no order is parked; false when the run stopped early or gave up on an item.
rt::Task<bool> MenuBarManager::applyPendingSyncedItemOrder() {
    return sync_->applyPendingSyncedItemOrder();
}

void MenuBarManager::recordAppliedItemOrder() {
    sync_->recordAppliedItemOrder();
}

const std::optional<std::vector<std::string>>& MenuBarManager::syncedItemOrder() const {
    return sync_->syncedItemOrder();
}

LayoutSync& MenuBarManager::layoutSync() const {
    return *sync_;
}
