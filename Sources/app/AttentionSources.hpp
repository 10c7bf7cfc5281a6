#pragma once

#include "Platform/runtime/Published.hpp"
#include "Sources/app/EnergyValues.hpp"
#include "Sources/app/NewArrivalValues.hpp"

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
    // The flagged application with that bundle identifier, whatever its letter case.
    virtual std::optional<HungryApp> hungryApp(const std::string& bundleIdentifier) const = 0;
    // Asks the application to quit (the answer is not looked at), then forgets its flag.
    virtual void quitApp(const HungryApp& app) = 0;
    // Adds the application (lower-cased) to the ignore list, then forgets its flag and its history.
    virtual void ignoreAppOnBattery(const HungryApp& app) = 0;
    virtual void quitHungryOnes() = 0;
};

// The sources of the attention cards, each null while the features have none.
struct AttentionSources {
    // The arrivals waiting for the user's decision; a view that shows them observes this.
    rt::Published<std::vector<NewArrival>>* pendingArrivals = nullptr;
    HungryAppsSource* hungryApps = nullptr;
};
