/*
 * Words an energy rate as one line of text, builds and compares the identity of a flagged
 * application, and maps the indicator styles to and from text. Identity always goes through the
 * lower-cased bundle key, and parsing searches the names that rawValue() returns, so the two
 * directions cannot drift apart.
 */
#include "Sources/app/EnergyValues.hpp"

#include "Sources/items/LocalizedText.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
// Rounded half away from zero; values beyond what a 64-bit integer holds are clamped first.
std::string rounded(double value) {
    // Just below 2^63 (about 9.22e18): llround has no specified result beyond that range or for
    // NaN, which the clamp would let through.
    constexpr double limit = 9.0e18;
    if (std::isnan(value)) value = 0;
    value = std::clamp(value, -limit, limit);
    return std::to_string(static_cast<long long>(std::llround(value)));
}
} // namespace

std::string energyDetail(const EnergyRate& rate) {
    std::string text = rounded(rate.cpuPercent) + "% CPU";
    if (rate.wakeupsPerSecond >= 1.0) text += " \u00b7 " + rounded(rate.wakeupsPerSecond) + " wakeups/s";
    // From 0.05 the single decimal reads at least "0.1 W", never "0.0 W".
    if (rate.watts >= 0.05) {
        // The largest double has 309 digits before the point, so the text needs 314 bytes with its
        // terminator.
        char watts[400]; // "%.1f" of the largest double
        std::snprintf(watts, sizeof watts, "%.1f W", rate.watts);
        text += " \u00b7 " + std::string(watts);
    }
    return text;
}

std::string HungryApp::bundleKey() const {
    return LocalizedText::lowercased(bundleIdentifier);
}

std::string HungryApp::id() const {
    return std::to_string(processIdentifier) + ":" + bundleKey();
}

bool HungryApp::names(std::int32_t pid, const std::string& bundle) const {
    return processIdentifier == pid && bundleKey() == LocalizedText::lowercased(bundle);
}

namespace HungryGlyphIndicatorStyles {

std::string rawValue(HungryGlyphIndicatorStyle style) {
    switch (style) {
    case HungryGlyphIndicatorStyle::cornerBadgeDot:
        return "cornerBadgeDot";
    case HungryGlyphIndicatorStyle::compactCountPill:
        return "compactCountPill";
    case HungryGlyphIndicatorStyle::autoPeekToast:
        return "autoPeekToast";
    case HungryGlyphIndicatorStyle::tintedGlyph:
        return "tintedGlyph";
    }
    return "compactCountPill";
}

std::optional<HungryGlyphIndicatorStyle> parse(const std::string& text) {
    for (auto style : all)
        if (rawValue(style) == text) return style;
    return std::nullopt;
}

} // namespace HungryGlyphIndicatorStyles
