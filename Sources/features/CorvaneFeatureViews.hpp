#pragma once

#include "Platform/ui/Style.hpp"
#include "Platform/ui/view/View.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"

#include <functional>
#include <string>
#include <vector>

// The views through which the user sees and answers new arrivals and energy-hungry applications.
// They hold no state of their own: each reads the objects or values it is given when it is built
// (a hosting view that observes those objects builds it again), and acts only through the closures
// it is given or the monitor's own operations. The configuration popover's attention cards, the
// tray, the notices and the two feature popovers embed them as they are.

// The amber "leaf.fill" symbol at `size` points, semibold, hidden from accessibility.
ui::view::View EnergyLeafBadge(double size);

// The 11 × 11 point mark on a tray cell whose application is flagged: an amber disc ringed in
// `ring` with a small leaf in the leaf ink, hidden from accessibility.
namespace EnergyCellBadgeStyle {
ui::Color ring();
}
ui::view::View EnergyCellBadge();

// An application's icon fitted to a `size` square, or the "app" symbol in the secondary style
// when no icon can be found; looked up each time it is built, hidden from accessibility.
ui::view::View AppIconView(const std::string& bundleIdentifier, double size);

// One pending arrival: icon, "New arrival", the name, where its icon is, and "Make Visible" /
// "Keep Hidden" (the latter answers Return).
ui::view::View NewArrivalCard(const NewArrival& arrival, std::function<void(NewArrivalDecision)> decide);

// The new-arrivals popover's content, 340 points wide: a card for every pending arrival, the energy
// card while applications are flagged, and a footer with the collapse toggle.
using NewArrivalsDecide = std::function<void(const std::string& arrivalID, NewArrivalDecision decision)>;
// What waits for the user, as the new-arrivals popover and the configuration popover show it: a
// card for every pending arrival, then the energy card while applications are flagged, each
// followed by a divider.
std::vector<ui::view::View> attentionCards(NewArrivalsManager& newArrivals, HungryIconsMonitor& hungryIcons,
                                           const NewArrivalsDecide& decide);
ui::view::View NewArrivalsPopoverView(NewArrivalsManager& newArrivals, HungryIconsMonitor& hungryIcons,
                                      const std::string& toggleTitle, NewArrivalsDecide decide,
                                      std::function<void()> toggle);

// The energy card: every flagged application with "Quit" and "Ignore on Battery", and "Quit the
// Hungry Ones" for all of them.
ui::view::View HungryAppsCard(HungryIconsMonitor& monitor);

// The compact energy banner of the tray and the energy popover: the count of `apps`, rows for the
// first three only, and "Quit the hungry ones", which reaches every one of them through `quitAll`.
ui::view::View HungryAppsBanner(const std::vector<HungryApp>& apps,
                                std::function<void(const HungryApp&)> quit, std::function<void()> quitAll);

// The energy popover's content, 256 points wide: the banner of the monitor's flagged applications.
ui::view::View HungryAppsPopoverView(HungryIconsMonitor& monitor);

namespace HungryQuitAllButtonStyle {
ui::Color ink();
}
