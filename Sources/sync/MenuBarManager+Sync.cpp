// The manager's side of layout sync: what it hands the sync service and what it adopts from it.
#include "Sources/sync/MenuBarManager+SyncState.hpp"

#include "Sources/hiding/SubsystemStateDefinition.hpp"

#include "Platform/api/Preferences.hpp"

#include <algorithm>

template class SubsystemState<MenuBarManager::SyncState>;

namespace {
constexpr const char* pendingItemOrderKey = "Corvane.cloudSync.pendingItemOrder";
}

CloudSyncLocalSnapshot MenuBarManager::cloudSyncSnapshot() {
    CloudSyncLocalSnapshot snapshot;
    snapshot.hiddenItemIdentifiers = hiddenItemIdentifiers.get();
    snapshot.order = sync_->itemOrder;
    return snapshot;
}

void MenuBarManager::applyCloudSyncLayout(const SyncedLayout& layout, const std::set<std::string>&) {
    hiddenItemIdentifiers = expandingBundleRules(layout.hiddenItemIdentifiers());
    persistHiddenItemIdentifiers();
    relayoutAfterHiddenChange(detectedItems.get());
}

rt::Task<bool> MenuBarManager::applyPendingSyncedItemOrder() {
    // No order from another Mac is ever parked in this build; a stale one from the native mode is
    // dropped, as that mode does not replay orders.
    if (runtimeMode_ == MenuBarRuntimeMode::nativeVisibility)
        ns::standardUserDefaults().remove(pendingItemOrderKey);
    co_return true;
}

void MenuBarManager::recordAppliedItemOrder() {
    std::vector<MenuBarItem> items = detectedItems.get();
    std::stable_sort(items.begin(), items.end(), [](const MenuBarItem& a, const MenuBarItem& b) {
        return a.snapshot.frame.minX() < b.snapshot.frame.minX();
    });
    std::vector<std::string> order;
    for (const auto& item : items)
        order.push_back(item.id());
    // Identifiers recorded before and not detected now keep their place at the end.
    if (sync_->itemOrder)
        for (const auto& id : *sync_->itemOrder)
            if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
    sync_->itemOrder = std::move(order);
    if (cloudSync_) cloudSync_->localStateDidChange();
}

const std::optional<std::vector<std::string>>& MenuBarManager::syncedItemOrder() const {
    return sync_->itemOrder;
}
