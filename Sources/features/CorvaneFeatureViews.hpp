#pragma once

#include "Platform/ui/view/View.hpp"
#include "Sources/app/ConfigureAttentionCards.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"

#include <cstddef>
#include <functional>
#include <string>

// The two feature popovers at the control item. Like the pieces they are built of (the attention
// cards, the energy banner), they hold no state of their own: each reads the objects it is given
// when it is built (a hosting view that observes those objects builds it again), and acts only
// through the closures it is given or the monitor's own operations.

// The new-arrivals popover's content, 340 points wide: a card for every pending arrival, the energy
// card while applications are flagged, and a footer with the collapse toggle. Past `cards` cards (or
// `height` points of them) the oldest show and the rest wait as one line, so that the footer stays
// on a small screen.
namespace NewArrivalsPopoverLimits {
inline constexpr std::size_t cards = 7;
inline constexpr double height = 560;
} // namespace NewArrivalsPopoverLimits
using NewArrivalsDecide = ConfigureAttentionCards::Decide;
ui::view::View NewArrivalsPopoverView(NewArrivalsManager& newArrivals, HungryIconsMonitor& hungryIcons,
                                      const std::string& toggleTitle, NewArrivalsDecide decide,
                                      std::function<void()> toggle);

// The energy popover's content, 256 points wide: the banner of the monitor's flagged applications.
ui::view::View HungryAppsPopoverView(HungryIconsMonitor& monitor);
