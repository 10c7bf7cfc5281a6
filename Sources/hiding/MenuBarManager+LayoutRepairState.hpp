#pragma once

// The layout repair's state: the geometry check in flight, and whether recreating the own items
// under a new autosave version has already failed once. Seen only by the repair's manager file.
#include "Sources/hiding/MenuBarManager.hpp"

struct MenuBarManager::LayoutRepairState {
    rt::SharedTask<bool> pendingGeometryTask;
    bool hasFailedRecreate = false;
};
