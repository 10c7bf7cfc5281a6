#pragma once

// The manager's tray state, seen only by the tray's own manager file. The rest of the manager
// reaches the tray through the members declared in the header's tray block.
#include "Platform/api/Observation.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/tray/MenuBarTray.hpp"
#include "Sources/tray/NotchRescueTracker.hpp"
#include "Sources/tray/NotchTrayTuck.hpp"
#include "Sources/tray/TrayActivationController.hpp"
#include "Sources/tray/TrayGestures.hpp"

#include <memory>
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
};
