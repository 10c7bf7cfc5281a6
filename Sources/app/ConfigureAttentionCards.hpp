#pragma once

#include "Platform/ui/view/HostingView.hpp"
#include "Platform/ui/view/View.hpp"
#include "Sources/app/AttentionSources.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The configuration popover's cards for what needs the user's attention: one card per new arrival
// waiting for a decision, then, while any application is flagged, the energy card. Each card is
// followed by a divider; with nothing to show the stack is empty and takes no space.
struct ConfigureAttentionCards {
    using Decide = std::function<void(const std::string& arrivalID, NewArrivalDecision decision)>;

    rt::Published<std::vector<NewArrival>>& pendingArrivals;
    HungryAppsSource& hungryApps;
    Decide decide;

    ui::view::View body() const;
    // The cards, each followed by a divider; none with nothing to show. The new-arrivals popover
    // shows them too, above its footer.
    std::vector<ui::view::View> cards() const;
    // Rebuilds the hosting view whenever the pending arrivals or the flagged applications change
    // (those of the sources there are).
    static void observeSources(ui::view::HostingView& host, const AttentionSources& sources);
};

// One pending arrival: icon, "New arrival", the name, where its icon is, and "Make Visible" /
// "Keep Hidden" (the latter answers Return).
ui::view::View NewArrivalCard(const NewArrival& arrival, std::function<void(NewArrivalDecision)> decide);

// The energy card: every flagged application with "Quit" and "Ignore on Battery", and "Quit the
// Hungry Ones" for all of them.
ui::view::View HungryAppsCard(HungryAppsSource& monitor);

// The leaf badge of an item row whose process is flagged as energy-hungry while it runs the item's
// application (letter case of the bundle identifier does not matter); empty otherwise.
struct HungryRowBadge {
    static constexpr const char* label = "Using significant energy";

    HungryAppsSource& monitor;
    std::int32_t processIdentifier = 0;
    std::string bundleIdentifier;

    ui::view::View body() const;
};
