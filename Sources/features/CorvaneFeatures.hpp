#pragma once

#include <memory>

class CloudSyncService;
class HungryIconsMonitor;
class NewArrivalsManager;

// The features container: the new-arrivals manager, the energy monitor and the sync service. It
// names them only, so that what holds the container does not compile their headers.
struct CorvaneFeatures {
    std::shared_ptr<NewArrivalsManager> newArrivals;
    std::shared_ptr<HungryIconsMonitor> hungryIcons;
    std::shared_ptr<CloudSyncService> cloudSync;

    // Over the standard user defaults, the current date and the default install-date look-up.
    static CorvaneFeatures makeDefault();
};

// The panes of the settings window.
enum class SettingsPane { general };
