/*
 * Builds the cards that ask the user to act, one for each new arrival and one for all flagged
 * applications, and the small energy badge of a list row. For the panel, body hands its limits to
 * bounded, which keeps a place for the energy card and lets cards build the list, with arrivals
 * over the limit gathered in one line of names. Clicks leave through the decide callback or the
 * HungryAppsSource, and no card removes itself. A card disappears when its source changes and the
 * tree is built again, so the host has to observe both sources through observeSources.
 */
#include "Sources/app/ConfigureAttentionCards.hpp"

#include "Sources/app/AppIconView.hpp"
#include "Sources/app/EnergyViews.hpp"
#include "Sources/app/MenuBarControlDecorations.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

using namespace ui::view;
using ui::Font;
using ui::FontWeight;

View NewArrivalCard(const NewArrival& arrival, std::function<void(NewArrivalDecision)> decide) {
    // Makes one click handler per decision, each with its own copy of the callback, because the
    // handlers run after this function has returned. With an empty callback the buttons do
    // nothing.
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

// Without a limit every arrival gets a card. With five pending and a limit of 2, shown is 2 and
// the other three go into the summary line; a limit above the number pending changes nothing.
std::vector<View> ConfigureAttentionCards::cards(std::optional<std::size_t> arrivalCards) const {
    std::vector<View> list;
    const std::vector<NewArrival>& pending = pendingArrivals.get();
    const std::size_t shown = std::min(pending.size(), arrivalCards.value_or(pending.size()));
    for (std::size_t i = 0; i < shown; ++i) {
        // Copied out because pending refers to the published list, which can change once a
        // decision is taken, while the click handler still needs the identifier.
        const std::string id = pending[i].id;
        // Copies the decide member instead of capturing this: attentionCards calls body on a
        // temporary, which is gone before any button is clicked.
        list.push_back(NewArrivalCard(pending[i], [decide = decide, id](NewArrivalDecision decision) {
                           if (decide) decide(id, decision);
                       }).id("arrival:" + id));
        list.push_back(Divider());
    }
    if (shown < pending.size()) {
        const std::vector<NewArrival> waiting(pending.begin() + static_cast<std::ptrdiff_t>(shown),
                                              pending.end());
        list.push_back(Text(waitingSummary(waiting))
                           .font(Font::system(10))
                           .foregroundStyle(ui::Color::secondary())
                           .lineLimit(1)
                           .padding(EdgeInsets{5, 12, 5, 12})
                           .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
                           .background(CoralPulseStyle::innerColor().withOpacity(0.08))
                           .id("arrivals:waiting"));
        list.push_back(Divider());
    }
    // The energy card comes last and is left out when nothing is flagged, so HungryAppsCard can
    // count on at least one application for its headline.
    if (!hungryApps.flaggedApps().get().empty()) {
        list.push_back(HungryAppsCard(hungryApps));
        list.push_back(Divider());
    }
    return list;
}

View HungryAppsCard(HungryAppsSource& monitor) {
    const std::vector<HungryApp>& apps = monitor.flaggedApps().get();
    const std::string headline = apps.size() == 1
                                     ? std::string("A hidden app is draining your battery")
                                     : std::to_string(apps.size()) + " hidden apps are draining your battery";
    // The buttons keep this pointer, so the monitor has to outlive the view tree. The applications
    // are read once here, for this build only.
    HungryAppsSource* observed = &monitor;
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
        const std::string detail = energyDetail(app.rate);
        std::vector<View> row = HungryAppLabel(app, detail, 1, 9.5);
        // The label comes as a list of views, and the help text goes on the second, so
        // HungryAppLabel has to return at least two.
        row[1] = row[1].help(app.name + ": " + detail);
        row.push_back(Spacer(6));
        // The application is captured by value: quitting or ignoring it drops its flag and so
        // changes the very list that app refers to.
        row.push_back(Button("Quit", [observed, app] { observed->quitApp(app); }));
        row.push_back(Button("Ignore on Battery", [observed, app] { observed->ignoreAppOnBattery(app); }));
        rows.push_back(HStack(VerticalAlignment::center, 8, std::move(row))
                           .controlSize(ui::ControlSize::small)
                           .id("hungry:" + app.id()));
    }
    return VStack(HorizontalAlignment::leading, 8, std::move(rows))
        .padding(12)
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(EnergyIndicatorStyle::amber().withOpacity(0.08));
}

// The verb follows the count: one arrival named A gives "1 more new arrival waits: A", two give "2
// more new arrivals wait: A, B".
std::string ConfigureAttentionCards::waitingSummary(const std::vector<NewArrival>& waiting) {
    std::string names;
    for (const NewArrival& arrival : waiting)
        names += (names.empty() ? "" : ", ") + arrival.name;
    const std::size_t count = waiting.size();
    return std::to_string(count) + " more new arrival" + (count == 1 ? " waits: " : "s wait: ") + names;
}

View ConfigureAttentionCards::body() const {
    return bounded(cardsInPanel, heightInPanel);
}

// The energy card takes one of the places, so a limit of 3 leaves two for arrivals when something
// is flagged. The lower bound of 1 keeps at least one arrival on show even when the limit is 1 and
// the energy card is there too.
View ConfigureAttentionCards::bounded(std::size_t cards, double maxHeight) const {
    const bool energy = !hungryApps.flaggedApps().get().empty();
    // Written with this because the parameter cards hides the method of the same name.
    std::vector<View> shown = this->cards(std::max<std::size_t>(1, energy ? cards - 1 : cards));
    if (shown.empty()) return EmptyView();
    // As tall as the cards up to the limit, never taller: fixed to its ideal height, which the
    // frame caps.
    return ScrollView(VStack(HorizontalAlignment::center, 0, std::move(shown)))
        .frame({.maxHeight = maxHeight})
        .fixedSize(false, true);
}

// Each source is tested separately, so a host can observe the one that exists even while
// attentionCards, which needs both, shows nothing.
void ConfigureAttentionCards::observeSources(ui::view::HostingView& host, const AttentionSources& sources) {
    if (sources.pendingArrivals) host.observe(*sources.pendingArrivals);
    if (sources.hungryApps) host.observe(sources.hungryApps->flaggedApps());
}

// Asks the monitor at each build, so the badge vanishes on the first rebuild after the flag is
// gone. Assistive technology gets the label in place of the leaf's own parts.
View HungryRowBadge::body() const {
    const std::optional<HungryApp> app = monitor.hungryApp(processIdentifier, bundleIdentifier);
    if (!app) return EmptyView();
    return EnergyLeafBadge(11)
        .help(std::string(label) + ": " + energyDetail(app->rate))
        .accessibilityElement(AccessibilityChildren::ignore)
        .accessibilityLabel(label);
}
