#include "Sources/features/HungryIcons.hpp"
#include "Sources/items/LocalizedText.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace {
using LocalizedText::lowercased;
} // namespace

HungryIconsMonitor::HungryIconsMonitor()
    : hungryApps({}), indicatorStyle(HungryGlyphIndicatorStyle::compactCountPill) {}

std::optional<HungryApp> HungryIconsMonitor::hungryApp(const std::string& bundleIdentifier) const {
    const std::string wanted = lowercased(bundleIdentifier);
    for (const auto& app : hungryApps.get())
        if (lowercased(app.bundleIdentifier) == wanted) return app;
    return std::nullopt;
}

void HungryIconsMonitor::reconcileCandidates() {}

void HungryIconsMonitor::quitHungryOnes() {
    for (const auto& app : hungryApps.get())
        if (terminate) terminate(app.processIdentifier);
    hungryApps.set({});
}

void HungryIconsMonitor::forget(const HungryApp& app) {
    auto list = hungryApps.get();
    const std::string key = lowercased(app.bundleIdentifier);
    std::erase_if(list, [&](const HungryApp& a) { return lowercased(a.bundleIdentifier) == key; });
    hungryApps.set(std::move(list));
}

namespace HungryIconsPolicy {

std::string detail(const EnergyRate& rate) {
    std::string text = std::to_string(static_cast<long long>(std::lround(rate.cpuPercent))) + "% CPU";
    if (rate.wakeupsPerSecond >= 1.0)
        text +=
            " · " + std::to_string(static_cast<long long>(std::lround(rate.wakeupsPerSecond))) + " wakeups/s";
    if (rate.watts >= 0.05) {
        char watts[32];
        std::snprintf(watts, sizeof watts, "%.1f W", rate.watts);
        text += " · " + std::string(watts);
    }
    return text;
}

} // namespace HungryIconsPolicy
