#pragma once

// The manager's side of layout sync: the item order it last applied and hands to the service. Seen
// only by the sync subsystem's manager file.
#include "Sources/hiding/MenuBarManager.hpp"

#include <optional>
#include <string>
#include <vector>

struct MenuBarManager::SyncState {
    std::optional<std::vector<std::string>> itemOrder;
};
