#pragma once

#include "Platform/ui/Style.hpp"
#include "Platform/ui/view/View.hpp"
#include "Sources/app/EnergyValues.hpp"

#include <functional>
#include <string>
#include <vector>

// The pieces through which energy-hungry applications are shown wherever they appear: the leaf
// badges, an application's energy row and the compact banner. The tray, the notices, the attention
// cards and the energy popover embed them as they are. They hold no state: each reads the values it
// is given when it is built and acts only through the closures it is given.

// The amber "leaf.fill" symbol at `size` points, semibold, hidden from accessibility.
ui::view::View EnergyLeafBadge(double size);

// The 11 × 11 point mark on a tray cell whose application is flagged: an amber disc ringed in
// `ring` with a small leaf in the leaf ink, hidden from accessibility.
namespace EnergyCellBadgeStyle {
ui::Color ring();
}
ui::view::View EnergyCellBadge();

// An energy row's leading views: the application's 18-point icon, then its name over `detail`
// (`spacing` apart, the detail at `detailSize` points).
std::vector<ui::view::View> HungryAppLabel(const HungryApp& app, const std::string& detail, double spacing,
                                           double detailSize);

namespace HungryBanner {
std::string title(int count);
} // namespace HungryBanner

// The compact energy banner of the tray and the energy popover: the count of `apps`, rows for the
// first three only, and "Quit the hungry ones", which reaches every one of them through `quitAll`.
ui::view::View HungryAppsBanner(const std::vector<HungryApp>& apps,
                                std::function<void(const HungryApp&)> quit, std::function<void()> quitAll);

namespace HungryQuitAllButtonStyle {
ui::Color ink();
}
