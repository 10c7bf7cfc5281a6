#include "Sources/app/ConfigureAttentionCards.hpp"

#include "Sources/features/CorvaneFeatureViews.hpp"

#include <vector>

ui::view::View ConfigureAttentionCards::body() const {
    using namespace ui::view;
    std::vector<View> cards = attentionCards(newArrivals, hungryIcons, decide);
    if (cards.empty()) return EmptyView();
    return VStack(HorizontalAlignment::center, 0, std::move(cards));
}

void ConfigureAttentionCards::observeSources(ui::view::HostingView& host, NewArrivalsManager& newArrivals,
                                             HungryIconsMonitor& hungryIcons) {
    host.observe(newArrivals.pending);
    host.observe(hungryIcons.hungryApps);
}

ui::view::View HungryRowBadge::body() const {
    using namespace ui::view;
    const std::optional<HungryApp> app = monitor.hungryApp(bundleIdentifier);
    if (!app) return EmptyView();
    return EnergyLeafBadge(11)
        .help(std::string(label) + ": " + HungryIconsPolicy::detail(app->rate))
        .accessibilityElement(AccessibilityChildren::ignore)
        .accessibilityLabel(label);
}
