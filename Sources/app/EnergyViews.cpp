/*
 * Builds the views that show energy flags: the leaf badges, the icon-and-text label of a flagged
 * application, and the banner that lists such applications with buttons to quit them. The banner
 * is put together from the smaller pieces here, with its wording taken from energyDetail().
 * Nothing is quit in this code: a press only runs the callback the caller handed in.
 */
#include "Sources/app/EnergyViews.hpp"

#include "Sources/app/AppIconView.hpp"
#include "Sources/app/MenuBarControlDecorations.hpp"

#include <algorithm>
#include <utility>

using namespace ui::view;
using ui::Font;
using ui::FontWeight;

namespace {

// The visible label is the same in each row, so the accessibility label adds the application's
// name to tell the buttons apart.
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

// Styled on the label like the row button, but the unbounded maximum width stretches the fill
// across the banner; the second, fainter amber is the fill while held.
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

} // namespace

// Hidden from accessibility because it is decoration: in the banner the title beside it carries
// the meaning.
View EnergyLeafBadge(double size) {
    return SymbolImage("leaf.fill")
        .font(Font::system(size, FontWeight::semibold))
        .foregroundStyle(EnergyIndicatorStyle::amber())
        .accessibilityHidden(true);
}

namespace EnergyCellBadgeStyle {
ui::Color ring() {
    // Built on the first call and shared by later ones.
    static const ui::Color color = ui::Color::rgb255(46, 40, 56);
    return color;
}
} // namespace EnergyCellBadgeStyle

View EnergyCellBadge() {
    constexpr double lineWidth = 1.1;
    // Layers run from back to front: the amber disc, the ring along its edge, then the leaf.
    // Moving the disc later would cover the other two.
    return ZStack({ShapeView(Circle(), EnergyIndicatorStyle::amber()),
                   StrokedShape(Circle(), Stroke{EnergyCellBadgeStyle::ring(), lineWidth, true}),
                   SymbolImage("leaf.fill")
                       .font(Font::system(5.5, FontWeight::bold))
                       .foregroundStyle(EnergyIndicatorStyle::leafInk())})
        .frame(11, 11)
        .accessibilityHidden(true)
        .accessibilityIdentifier("EnergyCellBadge");
}

// Returns loose views rather than a finished stack, so that the caller can add its own to the same
// row, as the banner does with a spacer and a Quit button. Name and detail are each held to one
// line, which keeps long names from growing the row.
std::vector<View> HungryAppLabel(const HungryApp& app, const std::string& detail, double spacing,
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

namespace HungryBanner {

std::string title(int count) {
    if (count == 1) return "1 hidden app using high battery";
    return std::to_string(count) + " hidden apps using high battery";
}

} // namespace HungryBanner

// There is no early return for an empty list: it still yields the title, with a count of 0, and
// the quit-all button, so whether to show the banner is the caller's decision.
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
    // The title counts every application while rows stop at three: with 5 flagged it says 5 and
    // lists the first 3 in the order given.
    const std::size_t shown = std::min<std::size_t>(apps.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        // A copy, because the button's closure keeps the application after this call returns, when
        // the caller's vector may be gone.
        const HungryApp app = apps[i];
        const std::string detail = energyDetail(app.rate);
        std::vector<View> row = HungryAppLabel(app, detail, 0, 10);
        row.push_back(Spacer(6));
        // An empty callback is checked at the press, since calling an empty std::function throws;
        // the button then does nothing.
        row.push_back(rowQuitButton(app.name, [quit, app] {
            if (quit) quit(app);
        }));
        // The row's id comes from the process as well as the bundle, such as
        // "hungry:412:com.example.foo", so two running copies of one application stay separate
        // rows.
        parts.push_back(HStack(VerticalAlignment::center, 8, std::move(row))
                            .frame({.height = 30})
                            .accessibilityElement(AccessibilityChildren::contain)
                            .accessibilityLabel(app.name + ", " + detail)
                            .id("hungry:" + app.id()));
    }
    parts.push_back(quitAllButton([quitAll] {
                        if (quitAll) quitAll();
                    }).padding(Edge::top, 6));
    // With spacing 0 the gaps come from the parts themselves: three rows give 20 for the title, 90
    // for the rows and 30 for the button, 140 points before the outer padding.
    return VStack(HorizontalAlignment::leading, 0, std::move(parts))
        .padding(EdgeInsets{8, 10, 10, 10})
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .accessibilityIdentifier("HungryAppsBanner");
}

namespace HungryQuitAllButtonStyle {
// Made once on first use, like the ring colour above.
ui::Color ink() {
    static const ui::Color color = ui::Color::rgb255(42, 24, 0);
    return color;
}
} // namespace HungryQuitAllButtonStyle
