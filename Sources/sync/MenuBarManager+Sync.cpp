// The manager's side of layout sync: what it hands the sync service and what it adopts from it.
#include "Sources/sync/MenuBarManager+SyncState.hpp"

#include "Sources/hiding/SubsystemStateDefinition.hpp"

#include "Platform/api/Events.hpp"
#include "Platform/api/Preferences.hpp"
#include "Platform/runtime/Detached.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Sources/app/ToggleShortcut.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/pins/PinnedActionsController.hpp"
#include "Sources/sync/SyncedItemOrderPolicy.hpp"
#include "Sources/sync/SyncedOrderDrag.hpp"

#include <algorithm>
#include <map>

template class SubsystemState<MenuBarManager::SyncState>;

namespace {
constexpr const char* pendingItemOrderKey = "Corvane.cloudSync.pendingItemOrder";
constexpr const char* autoHideKey = "autoHideNewArrivals";
constexpr const char* styleKey = "hungryGlyphIndicatorStyle";
constexpr const char* ignoredKey = "hungryIgnoredBundleIdentifiers";
constexpr const char* shortcutKey = "toggleShortcut";
// The items `keep` takes, by their frame's minX; items with equal minX keep their detected order.
template <class Keep>
std::vector<const MenuBarItem*> leftToRight(const std::vector<MenuBarItem>& items, Keep keep) {
    std::vector<const MenuBarItem*> kept;
    for (const auto& item : items)
        if (keep(item)) kept.push_back(&item);
    std::stable_sort(kept.begin(), kept.end(), [](const MenuBarItem* a, const MenuBarItem* b) {
        return a->snapshot.frame.minX() < b->snapshot.frame.minX();
    });
    return kept;
}

std::vector<std::string> identifiers(const std::vector<const MenuBarItem*>& items) {
    std::vector<std::string> ids;
    for (const auto* item : items)
        ids.push_back(item->id());
    return ids;
}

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

    if (pinnedActions_ && pinnedActions_->store) {
        // Another Mac may have pinned an application this one has: its icon is drawn from here.
        pinnedActions_->adoptSyncedPins(layout.livePins());
    }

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
    auto& defaults = ns::standardUserDefaults();
    const std::optional<std::vector<std::string>> parked = defaults.stringArray(pendingItemOrderKey);
    if (!parked) co_return true;
    // Removes the order this run read, and only that: an order parked from another Mac while the
    // run dragged is newer and waits for the next apply.
    auto consume = [&defaults, &parked] {
        if (defaults.stringArray(pendingItemOrderKey) == parked) defaults.remove(pendingItemOrderKey);
    };
    // The native mode does not replay orders.
    if (runtimeMode_ == MenuBarRuntimeMode::nativeVisibility) {
        consume();
        co_return true;
    }

    std::set<std::string> excluded;
    std::map<std::string, int> attempts;
    const std::size_t passLimit = 2 * detectedItems->size() + 4;
    for (std::size_t passes = 0;;) {
        // Each step is worked out from a scan begun after the previous drag had settled.
        co_await refreshItemsNow();
        if (isPreparingForTermination_) co_return false;
        const auto geometry = currentMoveGeometry();
        if (!geometry) co_return false;
        // A held button is the user's: nothing is dragged under their hand.
        if (cg::pressedMouseButtons() != 0) co_return false;
        const std::optional<SyncedOrderStep> step = nextSyncedOrderMove(*parked, excluded);
        if (!step) {
            consume();
            co_return excluded.empty();
        }
        const std::string& id = step->move.itemIdentifier;
        const auto path = SyncedOrderDrag::path(step->source.snapshot.frame, step->anchor.snapshot.frame,
                                                geometry->screens);
        // An item still out of place after two drags will not go there; nor one that cannot be
        // pressed or would have to cross the notch.
        if (++attempts[id] > 2 || !path) {
            excluded.insert(id);
        } else {
            applyProgress = "Ordering " + step->source.snapshot.name + "…";
            const Point from = path->grab;
            const Point to = path->drop;
            auto dragging =
                rt::detached([from, to] { return MenuBarItemMover::postCommandDrag(from, to, false); });
            hostedDragInFlight_.adopt(dragging);
            const MenuBarCommandDragResult result = co_await dragging;
            if (result != MenuBarCommandDragResult::posted) co_return false;
            const bool slept = co_await rt::sleepFor(rt::seconds(0.25));
            (void)slept; // an interrupted pause ends the pause only
        }
        if (++passes >= passLimit) co_return false;
    }
}

std::optional<SyncedOrderStep>
MenuBarManager::nextSyncedOrderMove(const std::vector<std::string>& syncedOrder,
                                    const std::set<std::string>& excluded) const {
    for (const MenuBarZone zone : {MenuBarZone::hidden, MenuBarZone::visible}) {
        const auto items = leftToRight(detectedItems.get(), [&](const MenuBarItem& item) {
            return item.snapshot.isMovable && item.snapshot.zone == zone && !excluded.contains(item.id());
        });
        const auto current = identifiers(items);
        const auto desired = SyncedItemOrderPolicy::desiredOrder(current, syncedOrder);
        const auto move = SyncedItemOrderPolicy::nextMove(current, desired);
        if (!move) continue;
        auto first = [&items](const std::string& id) -> const MenuBarItem* {
            for (const auto* item : items)
                if (item->id() == id) return item;
            return nullptr;
        };
        const MenuBarItem* source = first(move->itemIdentifier);
        const MenuBarItem* anchor = first(move->beforeIdentifier);
        if (source && anchor) return SyncedOrderStep{*move, *source, *anchor};
    }
    return std::nullopt;
}

void MenuBarManager::recordAppliedItemOrder() {
    const auto screen =
        identifiers(leftToRight(detectedItems.get(), [](const MenuBarItem&) { return true; }));
    std::optional<std::vector<std::string>> previous = sync_->itemOrder;
    if (!previous && cloudSync_) previous = cloudSync_->syncedItemOrder();
    sync_->itemOrder = SyncedItemOrderPolicy::recording(screen, previous);
    if (cloudSync_) cloudSync_->localStateDidChange();
}

const std::optional<std::vector<std::string>>& MenuBarManager::syncedItemOrder() const {
    return sync_->itemOrder;
}

void MenuBarManager::pinListDidChange() {
    sync_->pinsChanged = true;
}
