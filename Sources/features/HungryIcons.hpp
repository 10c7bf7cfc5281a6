#pragma once

#include "Platform/runtime/Published.hpp"
#include "Platform/runtime/TaskScope.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct EnergyRate {
    double cpuPercent = 0;
    double wakeupsPerSecond = 0;
    double watts = 0;
    friend bool operator==(const EnergyRate&, const EnergyRate&) = default;
};

struct HungryApp {
    std::string bundleIdentifier;
    std::string name;
    std::int32_t processIdentifier = 0;
    EnergyRate rate;
    friend bool operator==(const HungryApp&, const HungryApp&) = default;
};

enum class HungryGlyphIndicatorStyle { cornerBadgeDot, compactCountPill, autoPeekToast, tintedGlyph };

// Flags energy-hungry applications behind hidden icons while on battery. This build keeps the
// monitor's outer shape: it samples nothing, so nothing is ever flagged.
class HungryIconsMonitor {
  public:
    HungryIconsMonitor();

    rt::Published<std::vector<HungryApp>> hungryApps;
    rt::Published<HungryGlyphIndicatorStyle> indicatorStyle;
    rt::ReplaceableTask<> samplingTask;
    std::function<bool(std::int32_t processIdentifier)> terminate;

    std::optional<HungryApp> hungryApp(const std::string& bundleIdentifier) const;
    void reconcileCandidates();
    void quitHungryOnes();
    void forget(const HungryApp& app);
};

namespace HungryIconsPolicy {

// "12% CPU · 3 wakeups/s · 1.4 W": wake-ups from 1 a second, watts from 0.05.
std::string detail(const EnergyRate& rate);

} // namespace HungryIconsPolicy
