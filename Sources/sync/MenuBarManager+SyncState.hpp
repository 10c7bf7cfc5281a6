#pragma once

// The manager's side of layout sync: the item order it last applied and hands to the service. Seen
// only by the sync subsystem's manager file.
#include "Sources/app/HotKeyShortcut.hpp"
#include "Sources/hiding/MenuBarManager.hpp"

#include <optional>
#include <string>
#include <vector>

struct MenuBarManager::SyncState {
    std::optional<std::vector<std::string>> itemOrder;
    // Whether the ledger's order was taken as this run's starting order (once, at the first pass).
    bool tookLedgerOrder = false;
    // The pin list changed since the start (the user, or sync): from then on it is the user's list
    // even when the stored document was unreadable at start.
    bool pinsChanged = false;
    // A toggle shortcut adopted from another Mac that this Mac could not register: reported as the
    // synced value while the controller still holds `kept`, so that the old one does not win back.
    struct AdoptedShortcut {
        std::optional<HotKeyShortcut> adopted;
        std::optional<HotKeyShortcut> kept;
    };
    std::optional<AdoptedShortcut> unregisteredShortcut;
};
