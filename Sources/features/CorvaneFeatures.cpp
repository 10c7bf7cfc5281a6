/*
 * Wires the three features to the real platform: the manager and the monitor share the standard
 * user defaults, while clocks, power, process usage and quitting come in as objects or closures.
 * Sampling does not begin here but with the monitor's start().
 */
#include "Sources/features/CorvaneFeatures.hpp"

#include "Platform/api/Preferences.hpp"
#include "Platform/api/ProcessUsage.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Sources/features/EnergySources.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/sync/CloudSync.hpp"

CorvaneFeatures CorvaneFeatures::makeDefault() {
    CorvaneFeatures features;
    features.newArrivals = std::make_shared<NewArrivalsManager>(
        ns::standardUserDefaults(),
        [] {
            // Dates follow the loop's clock, so that virtual time reaches them too.
            auto* loop = rt::MainLoop::current();
            return loop ? loop->clock().now() : std::chrono::system_clock::now();
        },
        [](const std::string& bundle) { return NewArrivalsManager::installDate(bundle); },
        [] {
            // Measures elapsed time, not a date: the steady clock used without a loop does not
            // move when the system date is changed.
            auto* loop = rt::MainLoop::current();
            return loop ? loop->clock().uptime()
                        : std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch());
        });
    auto powerSource = std::make_shared<IOKitPowerSource>();
    const proc::Timebase timebase = proc::timebase();
    auto reader = std::make_shared<RusageProcessUsageReader>(timebase.numer, timebase.denom);
    // The closure's answer decides the flag: on true the monitor forgets the application, on false
    // it stays flagged and is reported as refusing.
    features.hungryIcons = std::make_shared<HungryIconsMonitor>(
        std::move(powerSource), std::move(reader), ns::standardUserDefaults(),
        [](std::int32_t processIdentifier) { return ns::terminateApplication(processIdentifier); });
    features.cloudSync = CloudSyncService::makeDefault();
    return features;
}
