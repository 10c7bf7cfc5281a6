#pragma once

#include "Platform/runtime/Published.hpp"
#include "Sources/app/EnergyValues.hpp"
#include "Sources/app/NewArrivalValues.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the views of the app shell and the tray read of the energy monitor, and what they ask of
// it. The features' monitor implements it.
class HungryAppsSource {
  public:
    virtual ~HungryAppsSource() = default;
    // The flagged applications; a view that shows them observes this.
    virtual rt::Published<std::vector<HungryApp>>& flaggedApps() = 0;
    // The flag of that process while it runs that application (letter case of the bundle
    // identifier aside); nothing once it is no longer flagged.
    virtual std::optional<HungryApp> hungryApp(std::int32_t processIdentifier,
                                               const std::string& bundleIdentifier) const = 0;
    // While that process is still flagged: asks it, and no other copy of the application, to quit
    // (the answer is not looked at), then forgets its flag. A flag that is gone does nothing.
    virtual void quitApp(const HungryApp& app) = 0;
    // Adds the application (lower-cased) to the ignore list, then forgets the flags and the history
    // of every copy of it.
    virtual void ignoreAppOnBattery(const HungryApp& app) = 0;
    virtual void quitHungryOnes() = 0;
};

// The sources of the attention cards, each null while the features have none.
struct AttentionSources {
    // The arrivals waiting for the user's decision; a view that shows them observes this.
    rt::Published<std::vector<NewArrival>>* pendingArrivals = nullptr;
    HungryAppsSource* hungryApps = nullptr;
};
