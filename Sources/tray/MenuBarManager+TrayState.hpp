#pragma once

// The manager's tray state, seen only by the tray's own manager file. The rest of the manager
// reaches the tray through the members declared in the header's tray block.
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/tray/MenuBarTray.hpp"

#include <cstdint>
#include <memory>

struct MenuBarManager::TrayState {
    std::unique_ptr<MenuBarTrayController> controller;
    rt::ReplaceableTask<> notchTraySettleTask;
    NotchTrayTuck notchTrayTuck;
    TrayPressTracker presses;
    rt::ReplaceableTask<> pressTask;
    rt::ReplaceableTask<> pendingActivationTask;
    rt::ReplaceableTask<> pendingRehideTask;
    std::int64_t activationGeneration = 0;
    std::int64_t rehideGeneration = 0;
    bool isActivationSpaceReserved = false;
    bool isActivationSpaceRestoring = false;
};
