#include "Sources/app/ConfigureAttentionCards.hpp"

#include "Sources/app/MenuBarControlDecorations.hpp"

#include <vector>

ui::view::View ConfigureAttentionCards::body() const {
    using namespace ui::view;
    std::vector<View> cards;
    for (const NewArrival& arrival : newArrivals.pending.get()) {
        const Decide forward = decide;
        const std::string id = arrival.id;
        cards.push_back(FeatureViews::NewArrivalCard(arrival, [forward, id](NewArrivalDecision decision) {
                            if (forward) forward(id, decision);
                        }).id("arrival:" + id));
        cards.push_back(Divider());
    }
    if (!hungryIcons.hungryApps.get().empty()) {
        cards.push_back(FeatureViews::HungryAppsCard(hungryIcons));
        cards.push_back(Divider());
    }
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
    return FeatureViews::EnergyLeafBadge(11)
        .help(std::string(label) + ": " + HungryIconsPolicy::detail(app->rate))
        .accessibilityElement(AccessibilityChildren::ignore)
        .accessibilityLabel(label);
}

namespace FeatureViews {

ui::view::View NewArrivalCard(const NewArrival& arrival, std::function<void(NewArrivalDecision)> decide) {
    using namespace ui::view;
    auto choose = [decide](NewArrivalDecision decision) {
        return [decide, decision] {
            if (decide) decide(decision);
        };
    };
    const std::string state = arrival.wasAutoHidden ? "Hidden automatically" : "Showing in your menu bar";
    return HStack(
               VerticalAlignment::center, 10,
               {
                   AppIcon(arrival.bundleIdentifier).resizable().frame(28, 28),
                   VStack(HorizontalAlignment::leading, 2,
                          {
                              Text("New arrival: " + arrival.name)
                                  .font(ui::Font::system(12, ui::FontWeight::semibold)),
                              Text(state).font(ui::Font::system(11)).foregroundStyle(ui::Color::secondary()),
                          }),
                   Spacer(),
                   Button("Make Visible", choose(NewArrivalDecision::keepVisible))
                       .controlSize(ui::ControlSize::small),
                   Button("Keep Hidden", choose(NewArrivalDecision::keepHidden))
                       .controlSize(ui::ControlSize::small)
                       .keyboardShortcut(KeyboardShortcut::defaultAction()),
               })
        .padding(Edge::horizontal, 16)
        .padding(Edge::vertical, 10);
}

ui::view::View HungryAppsCard(HungryIconsMonitor& monitor) {
    using namespace ui::view;
    const std::vector<HungryApp>& apps = monitor.hungryApps.get();
    const std::string headline = apps.size() == 1
                                     ? std::string("A hidden app is draining your battery")
                                     : std::to_string(apps.size()) + " hidden apps are draining your battery";
    HungryIconsMonitor* observed = &monitor;
    std::vector<View> rows{
        HStack(VerticalAlignment::center, 6,
               {EnergyLeafBadge(12), Text(headline).font(ui::Font::system(12, ui::FontWeight::semibold))})};
    for (const HungryApp& app : apps) {
        rows.push_back(
            HStack(VerticalAlignment::center, 8,
                   {
                       Text(app.name).font(ui::Font::system(12)),
                       Text(HungryIconsPolicy::detail(app.rate))
                           .font(ui::Font::system(11))
                           .foregroundStyle(ui::Color::secondary()),
                       Spacer(),
                       Button("Quit",
                              [observed, app] {
                                  if (observed->terminate) observed->terminate(app.processIdentifier);
                                  observed->forget(app);
                              })
                           .controlSize(ui::ControlSize::small),
                       Button("Ignore on Battery", [observed, app] { ignoreOnBattery(*observed, app); })
                           .controlSize(ui::ControlSize::small),
                   }));
    }
    rows.push_back(Button("Quit the Hungry Ones", [observed] {
                       observed->quitHungryOnes();
                   }).controlSize(ui::ControlSize::small));
    return VStack(HorizontalAlignment::leading, 6, std::move(rows))
        .padding(Edge::horizontal, 16)
        .padding(Edge::vertical, 10);
}

ui::view::View EnergyLeafBadge(double size) {
    using namespace ui::view;
    return SymbolImage("leaf.fill")
        .font(ui::Font::system(size, ui::FontWeight::semibold))
        .foregroundStyle(EnergyIndicatorStyle::amber())
        .accessibilityHidden(true);
}

} // namespace FeatureViews
