#include "Sources/features/CorvaneFeatureViews.hpp"

#include "Sources/app/EnergyViews.hpp"

#include <utility>

using namespace ui::view;
using ui::Font;

View NewArrivalsPopoverView(NewArrivalsManager& newArrivals, HungryIconsMonitor& hungryIcons,
                            const std::string& toggleTitle, NewArrivalsDecide decide,
                            std::function<void()> toggle) {
    // The popover grows with its cards, up to what a small screen holds below the menu bar with the
    // footer; past that the oldest arrivals show and the others wait as one line, as in Configure.
    std::vector<View> parts{ConfigureAttentionCards{newArrivals.pending, hungryIcons, decide}.bounded(
        NewArrivalsPopoverLimits::cards, NewArrivalsPopoverLimits::height)};
    parts.push_back(HStack(VerticalAlignment::center, std::nullopt,
                           {
                               Text("Corvane tucks new menu bar icons away until you choose.")
                                   .font(Font::system(10))
                                   .foregroundStyle(ui::Color::secondary())
                                   .fixedSize(false, true),
                               Spacer(8),
                               Button(toggleTitle,
                                      [toggle] {
                                          if (toggle) toggle();
                                      })
                                   .controlSize(ui::ControlSize::small)
                                   .fixedSize(),
                           })
                        .padding(EdgeInsets{9, 12, 9, 12}));
    return VStack(HorizontalAlignment::center, 0, std::move(parts)).frame({.width = 340});
}

View HungryAppsPopoverView(HungryIconsMonitor& monitor) {
    HungryIconsMonitor* observed = &monitor;
    return HungryAppsBanner(
               monitor.hungryApps.get(), [observed](const HungryApp& app) { observed->quitApp(app); },
               [observed] { observed->quitHungryOnes(); })
        .frame({.width = 256});
}
