#pragma once

#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/Subscription.hpp"
#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Sources/app/HotKeyShortcut.hpp"
#include "Sources/hiding/HidingCore.hpp"
#include "Sources/hiding/LayoutSync.hpp"
#include "Sources/sync/CloudSyncLocalState.hpp"
#include "Sources/sync/SyncedOrderDrag.hpp"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class AccountJournal;
class CloudSyncService;
class HungryIconsMonitor;
class NewArrivalsManager;
class PinnedActionsController;
class ToggleShortcutController;

// The manager's side of layout sync: the local state the sync service reads and writes (the
// hidden-item rules, the item order, the pins and four preferences), and putting an item order that
// another Mac parked into effect by drags. Owned by the manager, which it reaches through HidingCore;
// the service holds it weakly. It starts no task of its own: its one drag road runs in the apply
// that awaits it, and the drag itself is held by the core.
class MenuBarSyncController final : public CloudSyncLocalState, public LayoutSync {
  public:
    // What the synced preferences and pins belong to; each may be missing.
    struct Collaborators {
        std::shared_ptr<CloudSyncService> service;
        NewArrivalsManager* newArrivals = nullptr;
        HungryIconsMonitor* hungryIcons = nullptr;
        PinnedActionsController* pinnedActions = nullptr;
        ToggleShortcutController* toggleShortcut = nullptr;
    };

    MenuBarSyncController(HidingCore& core, Collaborators collaborators);
    ~MenuBarSyncController() override;
    MenuBarSyncController(const MenuBarSyncController&) = delete;
    MenuBarSyncController& operator=(const MenuBarSyncController&) = delete;

    CloudSyncLocalSnapshot cloudSyncSnapshot() override;
    std::uint64_t changeGeneration() override;
    void applyCloudSyncLayout(const SyncedLayout& layout,
                              const std::set<std::string>& placedByOtherMacs) override;
    rt::Task<bool> applyPendingSyncedItemOrder();
    // The next drag towards the synced order within one zone, the hidden zone first; items in
    // `excluded` are left where they are and ordered around.
    std::optional<SyncedOrderStep> nextSyncedOrderMove(const std::vector<std::string>& syncedOrder,
                                                       const std::set<std::string>& excluded) const;
    void recordAppliedItemOrder();
    const std::optional<std::vector<std::string>>& syncedItemOrder() const { return state_.itemOrder; }
    void pinListDidChange() override;
    // Watches the scans: one that names a hidden rule the synced layout holds without its name
    // asks for a pass, as a local change does, so that the name goes up.
    void observeScans(rt::Publisher<std::vector<MenuBarItem>> scannedItems);
    bool didAdoptRemoteLayout() const override;
    bool holdsChosenRule(const std::string& itemIdentifier) const override;
    void syncedStateDidChange() override;
    void syncedStateIsChanging() override { ++generation_; }
    void hiddenRulesWereDefaulted(const std::set<std::string>& rules) override;
    void hiddenRulesWereDecided(const std::set<std::string>& rules, bool chosen) override;
    void accountDidChange() override;

  private:
    struct State {
        std::optional<std::vector<std::string>> itemOrder;
        // Whether the ledger's order was taken as this run's starting order (once, at the first pass).
        bool tookLedgerOrder = false;
        // The pin list changed since the start (the user, or sync): from then on it is the user's list
        // even when the stored document was unreadable at start.
        bool pinsChanged = false;
    };

    HidingCore& core_;
    Collaborators c_;
    // The scanned items' owners as last seen: a scan tells sync nothing, so the names it brings are
    // compared whenever the generation is asked for or a snapshot taken, and moving it on.
    struct Owner {
        std::string itemIdentifier;
        std::string bundleIdentifier;
        std::string applicationName;
        friend bool operator==(const Owner&, const Owner&) = default;
    };
    bool ownersChanged() const;
    void noteOwners();
    // The application names of the scanned items, by item and by bundle identifier.
    std::map<std::string, std::string> ownerNames() const;
    void scanDidPublish();
    // The toggle shortcut this Mac kept when it could not take the synced one, as long as the
    // toggle still holds it: the synced one, which the ledger holds, is reported in its place. None
    // while the ledger holds nothing to take (sync off, signed out, another account).
    std::optional<HotKeyShortcut> refusedToggleShortcut() const;
    // Drops the note of a kept toggle shortcut; `chosen`: the toggle was set (by the user, or to
    // the synced one), so that it is no longer the kept one either.
    void forgetKeptToggleShortcut(bool chosen);
    // Drops an order parked from another Mac, unapplied; the order this Mac keeps meanwhile is
    // reported as kept.
    void dropParkedItemOrder();
    // The order the bar shows now, as the synced order records it (on the order it held before).
    std::vector<std::string> recordedScreenOrder() const;
    // Keeps the note of unchosen hidden items to those hidden now, adding `added`; those the user
    // showed meanwhile are noted as shown.
    // `learnt`: sync hid `added` here.
    void keepUnchosenHiddenItems(const std::set<std::string>& hidden, const std::set<std::string>& added,
                                 bool learnt = false);
    // Keeps the note of learnt hidden items to those of `unchosen`, adding `added`.
    void keepLearntHiddenItems(const std::set<std::string>& unchosen, const std::set<std::string>& added);
    // Notes the rules sync took out here (`removed`), those of `unchosenBefore` as this Mac's
    // defaults; one of `learntBefore` came from the account and is not this Mac's to get back.
    void noteLearntShownItems(const std::set<std::string>& removed,
                              const std::set<std::string>& unchosenBefore,
                              const std::set<std::string>& learntBefore);
    // Sync showed these: no choice of the user's here.
    void forgetShownItems(const std::set<std::string>& identifiers);
    // The user set the preference: the value learnt from another Mac is no longer what it holds.
    void forgetLearntPreference(const char* key);
    // The four synced preferences as they stand.
    std::map<std::string, SyncedValue> preferenceValues() const;
    // Those of `values` that hold no choice of the user's here.
    std::set<std::string> unchosenPreferences(const std::map<std::string, SyncedValue>& values) const;
    // Takes the synced toggle shortcut refused before, once nothing here holds its combination.
    void retryRefusedToggleShortcut();
    // Notes the present date as when the user changed these entries here ("item:", "pin:" and
    // "preference:" followed by the entry's key, or "order"); nothing while sync applies a layout.
    void noteChanges(const std::vector<std::string>& entries);
    // Sync hid or showed these: the user's earlier change to them here is no longer what they hold.
    void forgetItemChangeTimes(const std::set<std::string>& identifiers);
    void noteHiddenChanges(const std::set<std::string>& hidden);
    void notePreference(const char* key);
    std::vector<SyncedPin> currentPins() const;
    // When the user last changed the entry here ("item:", "pin:" or "preference:" and its key), and
    // setting it back to a time noted before (none: no change of the user's is noted).
    std::optional<rt::WallTime> changeTime(const std::string& entry) const;
    void setChangeTime(const std::string& entry, std::optional<rt::WallTime> at);
    void storeJournal(const AccountJournal& journal);
    // The user made or edited these pins here: they leave the account's journal.
    void pinsMadeHere(const std::set<std::string>& ids);
    // Leaving an account: each kind of entry back as the journal says it stood.
    // The rules back as they stood; the identifiers whose placement that changed.
    std::set<std::string> walkBackHiddenRules(const AccountJournal& journal);
    // The arrival cards the account took away, where their icons are among `moved`.
    void walkBackArrivals(const AccountJournal& journal, const std::set<std::string>& moved);
    void walkBackPins(const AccountJournal& journal);
    void walkBackPreferences(const AccountJournal& journal);
    CloudSyncLocalSnapshot::ChangeTimes changeTimes() const;

    State state_;
    std::uint64_t generation_ = 0;
    std::vector<Owner> owners_;
    bool retryQueued_ = false;
    // Sync is adopting a hidden set: what leaves it now is no choice of the user's.
    bool adoptingHiddenRules_ = false;
    // Sync is applying a layout: what changes now is no change the user made here.
    bool applyingLayout_ = false;
    // The hidden set and the pins as last seen, to tell which entries a change touched.
    std::optional<std::set<std::string>> lastHidden_;
    std::optional<std::vector<SyncedPin>> lastPins_;
    std::map<std::string, SyncedValue> lastValues_;
    std::vector<rt::Subscription> observations_;
    rt::WeakAnchor<MenuBarSyncController> weak_{this};
};
