#pragma once

// The manager's tray state, seen only by the tray's own manager file. The rest of the manager
// reaches the tray through the members declared in the header's tray block.
#include "Platform/api/Observation.hpp"
#include "Platform/runtime/SharedTask.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/items/MenuBarItemActivator.hpp"
#include "Sources/tray/MenuBarTray.hpp"
#include "Sources/tray/TrayGestures.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct MenuBarManager::TrayState {
    std::unique_ptr<MenuBarTrayController> controller;
    rt::ReplaceableTask<> notchTraySettleTask;
    NotchTrayTuck notchTrayTuck;
    NotchRescueTracker notchRescue;
    std::vector<ns::Observation> notchTrayTuckMonitors;
    TrayScrollGesture notchSwipeGesture;
    // A pin recording runs (between its start and end hooks): the dismiss hint waits.
    bool isPinRecording = false;
    // The press of the in-place and native roads; only the press whose number is the latest acts.
    TrayPressTracker presses;
    rt::ReplaceableTask<> pressTask;
    // A relocation of a hidden item for a collapsed tray click: its task while it runs, and its
    // blocking worker, kept after a cancellation until the cleanup has waited for it.
    rt::ReplaceableTask<> pendingActivationTask;
    bool hasPendingActivationTask = false;
    std::optional<rt::TaskHandle<MenuBarItemActivationResult>> pendingActivationWorker;
    // The item brought into view that must go back to the hidden side.
    std::optional<MenuBarItemSnapshot> pendingRelocatedItem;
    rt::ReplaceableTask<> pendingRehideTask;
    // The one cleanup every caller shares; cleared by its creator unless a newer one replaced it.
    std::optional<rt::SharedTask<bool>> pendingCleanupTask;
    std::int64_t activationGeneration = 0;
    std::int64_t rehideGeneration = 0;
    std::int64_t cleanupGeneration = 0;
    // Corvane's own items were removed to make room for a relocated item; restoring: made again,
    // their geometry not yet confirmed.
    bool isActivationSpaceReserved = false;
    bool isActivationSpaceRestoring = false;
};
