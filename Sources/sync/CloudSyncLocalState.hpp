#pragma once

#include "Sources/sync/SyncedLayout.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// This Mac's present state, as the manager hands it to the sync service.
struct CloudSyncLocalSnapshot {
    std::set<std::string> hiddenItemIdentifiers;
    // Application names, keyed by item identifier and also by bundle identifier.
    std::map<std::string, std::string> ownerNames;
    std::optional<std::vector<std::string>> order;
    std::vector<SyncedPin> pins; // in the pin list's order
    // False while this Mac's pin list says nothing about the user's pins (its stored document was
    // unreadable and set aside): then `pins` is not taken as the list, and nothing is deleted.
    bool pinsKnown = true;
    std::map<std::string, SyncedValue> preferenceValues;
    // What this Mac holds without its user having chosen it here: a default (a preference never
    // set, the first-run hidden set), a value kept because the synced one could not be taken (a
    // synced toggle a pin holds here, an order parked from another Mac and dropped when sync
    // stopped), a value learnt from another Mac. Such an entry goes up unchosen and never outranks
    // a value a user chose, whatever sync went through meanwhile; the user's next change makes it
    // one. The hidden items among `hiddenItemIdentifiers`, the preferences by key, and the order.
    std::set<std::string> unchosenHiddenItems;
    // Items not hidden that the user showed after this Mac held them hidden without a choice, or
    // by their application's bare rule alone: a choice, sent as a visible rule also where the ledger
    // holds none (shown before the first sync), or where it holds a hide nobody chose.
    std::set<std::string> shownItems;
    std::set<std::string> unchosenPreferences;
    bool orderUnchosen = false;
    // When this Mac's user made the changes it reports, where known, by item identifier, pin id
    // (its canonical text) and preference key. A pass stamps a change with that date (never one
    // later than its own) rather than the date it first finds the change, so that a change made
    // while sync was off or signed out, or before a restart, loses to a later one made elsewhere.
    struct ChangeTimes {
        std::map<std::string, rt::WallTime> items, pins, preferences;
        std::optional<rt::WallTime> order;
        friend bool operator==(const ChangeTimes&, const ChangeTimes&) = default;
    };
    ChangeTimes changedAt;
    friend bool operator==(const CloudSyncLocalSnapshot&, const CloudSyncLocalSnapshot&) = default;
};

// What the sync service asks of the manager's side of sync.
class CloudSyncLocalState {
  public:
    virtual ~CloudSyncLocalState() = default;
    virtual CloudSyncLocalSnapshot cloudSyncSnapshot() = 0;
    // Moves on with every change of what the snapshot reports, by the time it is asked: while it
    // stands still, a pass that finds iCloud and the ledger as a settled pass left them need not
    // take the snapshot.
    virtual std::uint64_t changeGeneration() = 0;
    virtual void applyCloudSyncLayout(const SyncedLayout& layout,
                                      const std::set<std::string>& placedByOtherMacs) = 0;
    // The account signed in is not the one the ledger was synced under (also after a switch made
    // while Corvane was not running): whatever this Mac noted for the old account's layout ends
    // here, before the pass takes the snapshot or anything else runs.
    virtual void accountDidChange() {}
};
