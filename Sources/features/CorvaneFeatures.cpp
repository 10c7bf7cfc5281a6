#include "Sources/features/CorvaneFeatures.hpp"

#include "Platform/api/Preferences.hpp"
#include "Platform/runtime/MainLoop.hpp"

CorvaneFeatures CorvaneFeatures::makeDefault() {
    CorvaneFeatures features;
    features.newArrivals = std::make_shared<NewArrivalsManager>(
        ns::standardUserDefaults(),
        [] {
            // Dates follow the loop's clock, so that virtual time reaches them too.
            auto* loop = rt::MainLoop::current();
            return loop ? loop->clock().now() : std::chrono::system_clock::now();
        },
        [](const std::string& bundle) { return NewArrivalsManager::installDate(bundle); });
    features.hungryIcons =
        std::make_shared<HungryIconsMonitor>(nullptr, nullptr, ns::standardUserDefaults(), nullptr);
    features.cloudSync = std::make_shared<CloudSyncService>();
    return features;
}
