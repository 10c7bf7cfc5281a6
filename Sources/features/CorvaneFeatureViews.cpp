#include "Sources/features/CorvaneFeatureViews.hpp"

#include "Sources/app/MenuBarControlDecorations.hpp"
#include "Sources/pins/PinnedActionsController.hpp"
#include "Sources/tray/MenuBarTrayLayout.hpp"

#include <algorithm>
#include <utility>

using namespace ui::view;
using ui::Font;
using ui::FontWeight;

namespace {

View rowQuitButton(const std::string& name, std::function<void()> action) {
    // Label 10.5 pt medium on a faint rounded fill, a shade darker while held; the whole rectangle
    // takes clicks.
    const Shape shape = RoundedRectangle(5, true);
    return Button(Text("Quit")
                      .font(Font::system(10.5, FontWeight::medium))
                      .padding(EdgeInsets{0, 8, 0, 8})
                      .frame({.height = 18})
                      .background(shape, ui::Color::primary().withOpacity(0.12),
                                  ui::Color::primary().withOpacity(0.2))
                      .contentShape(shape),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain)
        .accessibilityLabel("Quit " + name);
}

View quitAllButton(std::function<void()> action) {
    const Shape shape = RoundedRectangle(6, true);
    return Button(Text("Quit the hungry ones")
                      .font(Font::system(12, FontWeight::semibold))
                      .foregroundStyle(HungryQuitAllButtonStyle::ink())
                      .frame({.height = 24, .maxWidth = infinity})
                      .background(shape, EnergyIndicatorStyle::amber(),
                                  EnergyIndicatorStyle::amber().withOpacity(0.8))
                      .contentShape(shape),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain);
}

// An energy row's icon and its name over its energy detail.
std::vector<View> iconNameAndDetail(const HungryApp& app, const std::string& detail, double spacing,
                                    double detailSize) {
    return {AppIconView(app.bundleIdentifier, 18),
            VStack(HorizontalAlignment::leading, spacing,
                   {
                       Text(app.name).font(Font::system(11.5, FontWeight::medium)).lineLimit(1),
                       Text(detail)
                           .font(Font::system(detailSize))
                           .foregroundStyle(ui::Color::secondary())
                           .lineLimit(1),
                   })};
}

} // namespace

View EnergyLeafBadge(double size) {
    return SymbolImage("leaf.fill")
        .font(Font::system(size, FontWeight::semibold))
        .foregroundStyle(EnergyIndicatorStyle::amber())
        .accessibilityHidden(true);
}

namespace EnergyCellBadgeStyle {
ui::Color ring() {
    static const ui::Color color = ui::Color::rgb255(46, 40, 56);
    return color;
}
} // namespace EnergyCellBadgeStyle

View EnergyCellBadge() {
    constexpr double lineWidth = 1.1;
    return ZStack({ShapeView(Circle(), EnergyIndicatorStyle::amber()),
                   StrokedShape(Circle(), Stroke{EnergyCellBadgeStyle::ring(), lineWidth, true}),
                   SymbolImage("leaf.fill")
                       .font(Font::system(5.5, FontWeight::bold))
                       .foregroundStyle(EnergyIndicatorStyle::leafInk())})
        .frame(11, 11)
        .accessibilityHidden(true)
        .accessibilityIdentifier("EnergyCellBadge");
}

View AppIconView(const std::string& bundleIdentifier, double size) {
    View icon;
    if (ui::ImagePtr image = PinnedActionsController::icon(bundleIdentifier))
        icon = ImageView(std::move(image)).resizable().aspectRatio(ContentMode::fit);
    else
        icon = SymbolImage("app").foregroundStyle(ui::Color::secondary());
    return icon.frame(size, size).accessibilityHidden(true);
}

View NewArrivalCard(const NewArrival& arrival, std::function<void(NewArrivalDecision)> decide) {
    auto choose = [decide](NewArrivalDecision decision) {
        return [decide, decision] {
            if (decide) decide(decision);
        };
    };
    const char* where =
        arrival.wasAutoHidden ? "Corvane tucked its icon away." : "Its icon is in your menu bar.";
    return HStack(VerticalAlignment::center, 10,
                  {
                      AppIconView(arrival.bundleIdentifier, 28),
                      VStack(HorizontalAlignment::leading, 2,
                             {
                                 Text("New arrival")
                                     .font(Font::system(10, FontWeight::semibold))
                                     .foregroundStyle(CoralPulseStyle::innerColor()),
                                 Text(arrival.name).font(Font::system(12.5, FontWeight::medium)).lineLimit(1),
                                 Text(where)
                                     .font(Font::system(10))
                                     .foregroundStyle(ui::Color::secondary())
                                     .lineLimit(1),
                             }),
                      Spacer(6),
                      VStack(HorizontalAlignment::trailing, 4,
                             {
                                 Button("Make Visible", choose(NewArrivalDecision::keepVisible)),
                                 Button("Keep Hidden", choose(NewArrivalDecision::keepHidden))
                                     .keyboardShortcut(KeyboardShortcut::defaultAction()),
                             })
                          .controlSize(ui::ControlSize::small)
                          .fixedSize(),
                  })
        .padding(12)
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(CoralPulseStyle::innerColor().withOpacity(0.08))
        .accessibilityElement(AccessibilityChildren::contain)
        .accessibilityLabel("New arrival: " + arrival.name);
}

std::vector<View> attentionCards(NewArrivalsManager& newArrivals, HungryIconsMonitor& hungryIcons,
                                 const NewArrivalsDecide& decide) {
    std::vector<View> cards;
    for (const NewArrival& arrival : newArrivals.pending.get()) {
        const std::string id = arrival.id;
        cards.push_back(NewArrivalCard(arrival, [decide, id](NewArrivalDecision decision) {
                            if (decide) decide(id, decision);
                        }).id("arrival:" + id));
        cards.push_back(Divider());
    }
    if (!hungryIcons.hungryApps.get().empty()) {
        cards.push_back(HungryAppsCard(hungryIcons));
        cards.push_back(Divider());
    }
    return cards;
}

View NewArrivalsPopoverView(NewArrivalsManager& newArrivals, HungryIconsMonitor& hungryIcons,
                            const std::string& toggleTitle, NewArrivalsDecide decide,
                            std::function<void()> toggle) {
    std::vector<View> parts = attentionCards(newArrivals, hungryIcons, decide);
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

View HungryAppsCard(HungryIconsMonitor& monitor) {
    const std::vector<HungryApp>& apps = monitor.hungryApps.get();
    const std::string headline = apps.size() == 1
                                     ? std::string("A hidden app is draining your battery")
                                     : std::to_string(apps.size()) + " hidden apps are draining your battery";
    HungryIconsMonitor* observed = &monitor;
    std::vector<View> rows{
        HStack(VerticalAlignment::center, 6,
               {
                   EnergyLeafBadge(12),
                   Text(headline).font(Font::system(12, FontWeight::semibold)),
                   Spacer(6),
                   Button("Quit the Hungry Ones", [observed] { observed->quitHungryOnes(); })
                       .controlSize(ui::ControlSize::small),
               })};
    for (const HungryApp& app : apps) {
        const std::string detail = HungryIconsPolicy::detail(app.rate);
        std::vector<View> row = iconNameAndDetail(app, detail, 1, 9.5);
        row[1] = row[1].help(app.name + ": " + detail);
        row.push_back(Spacer(6));
        row.push_back(Button("Quit", [observed, app] { quitHungryApp(*observed, app); }));
        row.push_back(Button("Ignore on Battery", [observed, app] { ignoreOnBattery(*observed, app); }));
        rows.push_back(HStack(VerticalAlignment::center, 8, std::move(row))
                           .controlSize(ui::ControlSize::small)
                           .id("hungry:" + app.id()));
    }
    return VStack(HorizontalAlignment::leading, 8, std::move(rows))
        .padding(12)
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(EnergyIndicatorStyle::amber().withOpacity(0.08));
}

View HungryAppsBanner(const std::vector<HungryApp>& apps, std::function<void(const HungryApp&)> quit,
                      std::function<void()> quitAll) {
    std::vector<View> parts{HStack(VerticalAlignment::center, 6,
                                   {
                                       EnergyLeafBadge(12),
                                       Text(HungryBanner::title(static_cast<int>(apps.size())))
                                           .font(Font::system(12, FontWeight::semibold))
                                           .lineLimit(1),
                                   })
                                .frame({.height = 16})
                                .padding(Edge::bottom, 4)};
    const std::size_t shown = std::min<std::size_t>(apps.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        const HungryApp app = apps[i];
        const std::string detail = HungryIconsPolicy::detail(app.rate);
        std::vector<View> row = iconNameAndDetail(app, detail, 0, 10);
        row.push_back(Spacer(6));
        row.push_back(rowQuitButton(app.name, [quit, app] {
            if (quit) quit(app);
        }));
        parts.push_back(HStack(VerticalAlignment::center, 8, std::move(row))
                            .frame({.height = 30})
                            .accessibilityElement(AccessibilityChildren::contain)
                            .accessibilityLabel(app.name + ", " + detail)
                            .id("hungry:" + app.id()));
    }
    parts.push_back(quitAllButton([quitAll] {
                        if (quitAll) quitAll();
                    }).padding(Edge::top, 6));
    return VStack(HorizontalAlignment::leading, 0, std::move(parts))
        .padding(EdgeInsets{8, 10, 10, 10})
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .accessibilityIdentifier("HungryAppsBanner");
}

View HungryAppsPopoverView(HungryIconsMonitor& monitor) {
    HungryIconsMonitor* observed = &monitor;
    return HungryAppsBanner(
               monitor.hungryApps.get(), [observed](const HungryApp& app) { quitHungryApp(*observed, app); },
               [observed] { observed->quitHungryOnes(); })
        .frame({.width = 256});
}

namespace HungryQuitAllButtonStyle {
ui::Color ink() {
    static const ui::Color color = ui::Color::rgb255(42, 24, 0);
    return color;
}
} // namespace HungryQuitAllButtonStyle
