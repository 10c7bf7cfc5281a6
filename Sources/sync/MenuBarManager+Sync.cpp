// The manager's side of layout sync: what it hands the sync service and what it adopts from it.
#include "Sources/sync/MenuBarManager+SyncState.hpp"

#include "Sources/hiding/SubsystemStateDefinition.hpp"

#include "Platform/api/Preferences.hpp"
#include "Sources/app/ToggleShortcut.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/pins/PinnedActionsController.hpp"

#include <algorithm>

template class SubsystemState<MenuBarManager::SyncState>;

namespace {
constexpr const char* pendingItemOrderKey = "Corvane.cloudSync.pendingItemOrder";
constexpr const char* autoHideKey = "autoHideNewArrivals";
constexpr const char* styleKey = "hungryGlyphIndicatorStyle";
constexpr const char* ignoredKey = "hungryIgnoredBundleIdentifiers";
constexpr const char* shortcutKey = "toggleShortcut";
} // namespace

CloudSyncLocalSnapshot MenuBarManager::cloudSyncSnapshot() {
    CloudSyncLocalSnapshot snapshot;
    for (const auto& item : detectedItems.get()) {
        snapshot.ownerNames[item.id()] = item.snapshot.applicationName;
        snapshot.ownerNames.try_emplace(item.snapshot.bundleIdentifier, item.snapshot.applicationName);
    }
    snapshot.hiddenItemIdentifiers = hiddenItemIdentifiers.get();
    // The run starts from the order the ledger last held, so that the first pass of a run does not
    // take an old order from another Mac for a new one and park it again.
    if (!sync_->tookLedgerOrder && cloudSync_) {
        sync_->tookLedgerOrder = true;
        if (!sync_->itemOrder) sync_->itemOrder = cloudSync_->syncedItemOrder();
    }
    snapshot.order = sync_->itemOrder;
    if (pinnedActions_ && pinnedActions_->store) {
        const auto& store = *pinnedActions_->store;
        for (const auto& pin : store.pins.get())
            snapshot.pins.push_back(SyncedPin::from(pin));
        // An unreadable pin document left an empty list that says nothing of the user's pins.
        snapshot.pinsKnown = !store.startedFromUnreadableDocument() || sync_->pinsChanged;
    }
    if (newArrivals_)
        snapshot.preferenceValues[autoHideKey] =
            SyncedValue::boolean(newArrivals_->autoHideNewArrivals.get());
    if (hungryIcons_) {
        snapshot.preferenceValues[styleKey] =
            SyncedValue::string(HungryGlyphIndicatorStyles::rawValue(hungryIcons_->indicatorStyle.get()));
        const auto& ignored = hungryIcons_->ignoredBundleIdentifiers.get();
        snapshot.preferenceValues[ignoredKey] = SyncedValue::strings({ignored.begin(), ignored.end()});
    }
    if (toggleShortcut_) {
        auto current = toggleShortcut_->shortcut.get();
        if (auto& unregistered = sync_->unregisteredShortcut) {
            if (unregistered->kept == current)
                current = unregistered->adopted;
            else
                unregistered.reset();
        }
        snapshot.preferenceValues[shortcutKey] = SyncedValue::shortcut(current);
    }
    return snapshot;
}

void MenuBarManager::applyCloudSyncLayout(const SyncedLayout& layout,
                                          const std::set<std::string>& placedByOtherMacs) {
    if (newArrivals_) newArrivals_->markPlaced(placedByOtherMacs);

    auto rules = expandingBundleRules(layout.hiddenItemIdentifiers());
    if (rules != hiddenItemIdentifiers.get()) {
        std::set<std::string> changed;
        std::set_symmetric_difference(rules.begin(), rules.end(), hiddenItemIdentifiers->begin(),
                                      hiddenItemIdentifiers->end(), std::inserter(changed, changed.end()));
        hiddenItemIdentifiers = std::move(rules);
        persistHiddenItemIdentifiers();
        std::vector<MenuBarItem> moved;
        for (const auto& item : detectedItems.get())
            if (changed.contains(item.id())) moved.push_back(item);
        relayoutAfterHiddenChange(moved);
    }

    if (pinnedActions_ && pinnedActions_->store) pinnedActions_->store->replaceAll(layout.livePins());

    if (layout.order && sync_->itemOrder != layout.order->identifiers) {
        sync_->itemOrder = layout.order->identifiers;
        if (!cloudSync_ || layout.order->stamp.deviceID != cloudSync_->deviceID())
            ns::standardUserDefaults().set(pendingItemOrderKey, rt::PlistValue(layout.order->identifiers));
    }

    const auto preferences = layout.preferenceValues();
    auto value = [&](const char* key) -> const SyncedValue* {
        auto found = preferences.find(key);
        return found == preferences.end() ? nullptr : &found->second;
    };
    if (const auto* v = value(autoHideKey); v && newArrivals_)
        if (const bool* on = std::get_if<bool>(&v->value)) newArrivals_->autoHideNewArrivals = *on;
    if (const auto* v = value(styleKey); v && hungryIcons_)
        if (const auto* text = std::get_if<std::string>(&v->value))
            if (auto style = HungryGlyphIndicatorStyles::parse(*text))
                hungryIcons_->setIndicatorStyle(*style);
    if (const auto* v = value(ignoredKey); v && hungryIcons_)
        if (const auto* list = std::get_if<std::vector<std::string>>(&v->value))
            hungryIcons_->setIgnoredBundleIdentifiers({list->begin(), list->end()});
    if (const auto* v = value(shortcutKey); v && toggleShortcut_)
        if (const auto* synced = std::get_if<SyncedValue::Shortcut>(&v->value)) {
            const auto current = toggleShortcut_->shortcut.get();
            if (!synced->shortcut) {
                if (current) toggleShortcut_->clear();
            } else if (!current || current->keyCode != synced->shortcut->keyCode ||
                       current->modifierFlags != synced->shortcut->modifierFlags) {
                // A shortcut this Mac cannot register leaves the old one in place; the snapshot
                // reports the adopted one meanwhile, or the old one would be stamped anew and win
                // back on every Mac.
                if (!toggleShortcut_->update(*synced->shortcut))
                    sync_->unregisteredShortcut =
                        SyncState::AdoptedShortcut{synced->shortcut, toggleShortcut_->shortcut.get()};
                else
                    sync_->unregisteredShortcut.reset();
            }
        }

    updateControlIcon();
}

rt::Task<bool> MenuBarManager::applyPendingSyncedItemOrder() {
    // An order parked from another Mac waits here until the apply replays it; a stale one from the
    // native mode is dropped, as that mode does not replay orders.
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

void MenuBarManager::pinListDidChange() {
    sync_->pinsChanged = true;
}
