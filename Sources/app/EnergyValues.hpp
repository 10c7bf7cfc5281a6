#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The values the energy monitor flags and the control item, the tray and the menu show: a rate,
// a flagged application, an application the monitor watches, and how the control item shows flags.
// They sit here, below the tray and the features, because the control item is the first to show
// them.

struct EnergyRate {
    double cpuPercent = 0;
    double wakeupsPerSecond = 0;
    double watts = 0;
    friend bool operator==(const EnergyRate&, const EnergyRate&) = default;
};

// "12% CPU · 3 wakeups/s · 1.4 W": wake-ups from 1 a second, watts from 0.05.
std::string energyDetail(const EnergyRate& rate);

// A flag belongs to one process: two running copies of one application are flagged, shown, quit
// and forgotten each on its own. What is kept per application (the ignore list) goes by the bundle.
struct HungryApp {
    std::string bundleIdentifier;
    std::string name;
    std::int32_t processIdentifier = 0;
    EnergyRate rate;
    // The bundle identifier lower-cased: what is kept per application.
    std::string bundleKey() const;
    // The flag's identity: its process, with the bundle it ran when flagged, since a process
    // identifier that ends may come back with another application ("412:com.example.foo").
    std::string id() const;
    // Whether this flag is the flag of that process running that application.
    bool names(std::int32_t pid, const std::string& bundleIdentifier) const;
    friend bool operator==(const HungryApp&, const HungryApp&) = default;
};

struct HungryCandidate {
    std::string bundleIdentifier;
    std::string name;
    std::int32_t processIdentifier = 0;
    friend bool operator==(const HungryCandidate&, const HungryCandidate&) = default;
};

enum class HungryGlyphIndicatorStyle { cornerBadgeDot, compactCountPill, autoPeekToast, tintedGlyph };

namespace HungryGlyphIndicatorStyles {
inline constexpr HungryGlyphIndicatorStyle all[] = {
    HungryGlyphIndicatorStyle::cornerBadgeDot, HungryGlyphIndicatorStyle::compactCountPill,
    HungryGlyphIndicatorStyle::autoPeekToast, HungryGlyphIndicatorStyle::tintedGlyph};
std::string rawValue(HungryGlyphIndicatorStyle style);
// Exactly the four case names, letter case included.
std::optional<HungryGlyphIndicatorStyle> parse(const std::string& text);
} // namespace HungryGlyphIndicatorStyles
