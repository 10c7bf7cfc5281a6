#pragma once

#include <string>
#include <vector>

// One entry of the control item's right-click menu.
struct ControlMenuEntry {
    enum class Kind {
        reviewNewArrivals,
        hungryApps,
        pinnedActions,
        configureItems,
        toggleHiding,
        refreshItems,
        settings,
        version,
        about,
        checkForUpdates,
        automaticUpdates,
        quit,
    };
    Kind kind = Kind::configureItems;
    int count = 0; // the payload of reviewNewArrivals and hungryApps

    static ControlMenuEntry reviewNewArrivals(int count) { return {Kind::reviewNewArrivals, count}; }
    static ControlMenuEntry hungryApps(int count) { return {Kind::hungryApps, count}; }
    static ControlMenuEntry of(Kind kind) { return {kind, 0}; }

    friend bool operator==(const ControlMenuEntry&, const ControlMenuEntry&) = default;
};

// The counts that decide the menu's attention section.
struct ControlMenuAttention {
    int newArrivalCount = 0;
    int hungryAppCount = 0;
};

namespace ControlMenuPlan {

// The sections in display order: the attention section only when it has entries, then the six
// fixed sections.
std::vector<std::vector<ControlMenuEntry>> sections(const ControlMenuAttention& attention);

// "Review New Arrival…" for one, "Review 3 New Arrivals…" for more.
std::string reviewNewArrivalsTitle(int count);

} // namespace ControlMenuPlan
