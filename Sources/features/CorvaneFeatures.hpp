#pragma once

#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/sync/CloudSync.hpp"

#include <memory>
#include <optional>

// The features container: the new-arrivals manager, the energy monitor and the sync service.
struct CorvaneFeatures {
    std::shared_ptr<NewArrivalsManager> newArrivals;
    std::shared_ptr<HungryIconsMonitor> hungryIcons;
    std::shared_ptr<CloudSyncService> cloudSync;

    // Over the standard user defaults, the current date and the default install-date look-up.
    static CorvaneFeatures makeDefault();
};

// The panes of the settings window.
enum class SettingsPane { general };
