#pragma once

#include "Platform/ui/view/HostingView.hpp"
#include "Platform/ui/view/View.hpp"
#include "Sources/app/AttentionSources.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The configuration popover's cards for what needs the user's attention: a card per new arrival
// waiting for a decision, then, while any application is flagged, the energy card. Each card is
// followed by a divider; with nothing to show the stack is empty and takes no space.
//
// The configuration panel has a fixed size, and undecided arrivals pile up over weeks: there the
// oldest arrivals show as cards (two, or one beside the energy card) and the others wait as one
// summary line below them, each moving up as the user decides one; and the whole stack takes at
// most `heightInPanel` points, scrolling beyond, so that the lists, the header and the footer stay
// in reach whatever the number of cards and of flagged applications.
struct ConfigureAttentionCards {
    using Decide = std::function<void(const std::string& arrivalID, NewArrivalDecision decision)>;
    // What the configuration panel gives the cards: cards at most (the energy card counting as one)
    // and points.
    static constexpr std::size_t cardsInPanel = 2;
    static constexpr double heightInPanel = 170;

    rt::Published<std::vector<NewArrival>>& pendingArrivals;
    HungryAppsSource& hungryApps;
    Decide decide;

    // The cards for the configuration panel.
    ui::view::View body() const;
    // The cards within a room: at most `cards` of them as cards (the energy card counting as one,
    // never fewer than one arrival card while any waits) and the other arrivals as one line, in a
    // stack as tall as its content up to `maxHeight` points, scrolling beyond. Empty with nothing
    // to show.
    ui::view::View bounded(std::size_t cards, double maxHeight) const;
    // The cards, each followed by a divider; none with nothing to show. With a limit, only that many
    // arrivals show as cards and a summary line stands for the rest. The new-arrivals popover, which
    // grows with its content, shows them all above its footer.
    std::vector<ui::view::View> cards(std::optional<std::size_t> arrivalCards = std::nullopt) const;
    // "3 more new arrivals wait: Cedar, Dogwood, Elm" (one: "1 more new arrival waits: Elm").
    static std::string waitingSummary(const std::vector<NewArrival>& waiting);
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
