#pragma once

// What the launch watcher keeps: the processes it saw running, its workspace observers, and the
// launches an arrival rescan is still looking for. Seen only by the launches' manager file.
#include "Sources/hiding/MenuBarManager.hpp"

#include <cstdint>
#include <optional>
#include <set>

struct MenuBarManager::LaunchState {
    std::set<std::int32_t> observedRunningProcessIdentifiers;
    std::optional<ns::Observation> applicationLaunchObserver;
    std::optional<ns::Observation> applicationTerminationObserver;
    std::optional<ns::Observation> runningApplicationsObservation;
    rt::ReplaceableTask<> arrivalScanTask;
    std::set<std::int32_t> arrivalLaunchProcessIdentifiers;
};
