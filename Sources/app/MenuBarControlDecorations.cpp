// The control item's decorations: badge rules, the overlay views and their placement, and the two
// small drawing helpers the energy signals share.
#include "Sources/app/MenuBarControlDecorations.hpp"

#include "Platform/api/Workspace.hpp"
#include "Platform/ui/Button.hpp"
#include "Platform/ui/StatusBar.hpp"
#include "Platform/ui/TextMeasure.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <cmath>

// ---- Badges -------------------------------------------------------------------------------------

bool MenuBarGlyphBadges::drawsBadge() const {
    // A new arrival needs the overlay whatever the energy style is. The tinted style alone needs
    // none, because it signals through the glyph itself.
    if (hasNewArrivals) return true;
    if (hungryCount < 1) return false;
    switch (hungryStyle) {
    case HungryGlyphIndicatorStyle::cornerBadgeDot:
    case HungryGlyphIndicatorStyle::compactCountPill:
    case HungryGlyphIndicatorStyle::autoPeekToast:
        return true;
    case HungryGlyphIndicatorStyle::tintedGlyph:
        return false;
    }
    return false;
}

std::string MenuBarGlyphBadges::hungryPillText() const {
    // Keeps the pill to two characters at most: 9 gives "9", 10 gives "9+".
    return hungryCount > 9 ? std::string("9+") : std::to_string(hungryCount);
}

std::optional<double> MenuBarGlyphBadges::hungryPillWidth() const {
    if (hungryCount < 1 || hungryStyle != HungryGlyphIndicatorStyle::compactCountPill) return std::nullopt;
    // The 15 is what precedes the text in drawCountPill: 4 points of padding, the 9-point leaf and
    // a 2-point gap. The 5 is the padding after it. A 7-point text makes a 27-point pill. Both
    // places must use the same sum, or the item's length won't match what is drawn.
    return HungryCountPill::textWidth(hungryPillText()) + 15 + 5;
}

std::optional<std::string> MenuBarGlyphBadges::accessibilityNote() const {
    // The style plays no part here, so the tinted glyph is put into words too. With a new arrival
    // and three hungry apps both parts appear, joined by "; ". Nothing to report gives no value
    // rather than an empty string.
    std::vector<std::string> parts;
    if (hasNewArrivals) parts.emplace_back("a new menu bar icon is waiting for you");
    if (hungryCount == 1) parts.emplace_back("a hidden app is using significant energy");
    if (hungryCount >= 2)
        parts.push_back(std::to_string(hungryCount) + " hidden apps are using significant energy");
    if (parts.empty()) return std::nullopt;
    std::string note = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i)
        note += "; " + parts[i];
    return note;
}

ControlItemTexts ControlItemTexts::forState(bool collapsed) {
    // The texts name what a click will do, not the present state: a collapsed item offers to show.
    if (collapsed)
        return {"chevron.right.2", "Show hidden menu bar items",
                "Corvane: click to reveal hidden items; right-click to configure", "\u25A6"};
    return {"chevron.left.2", "Hide configured menu bar items",
            "Corvane: click to hide configured items; right-click to configure", "\u00AB"};
}

double controlItemAlpha(bool collapsed, const MenuBarGlyphBadges& badges) {
    // The expanded item is dimmed to 0.55, except when the tint carries the energy signal, which
    // dimming would weaken. A new arrival alone does not lift the dimming.
    if (collapsed) return 1.0;
    if (badges.hungryCount > 0 && badges.hungryStyle == HungryGlyphIndicatorStyle::tintedGlyph) return 1.0;
    return 0.55;
}

double controlItemLength(const MenuBarGlyphBadges& badges, double thickness) {
    // The pill sits at the left end, 2 points clear of the square glyph on the right.
    if (auto pill = badges.hungryPillWidth(); pill && *pill > 0) return std::ceil(*pill + 2 + thickness);
    return ui::StatusItem::squareLength;
}

Rect controlGlyphRect(Rect buttonRect, double thickness) {
    // The glyph keeps the right end: in a 51-point button starting at 0, a thickness of 22 puts it
    // at x = 29, just past the 27-point pill and its 2-point gap. The width is held between 0 and
    // the button's own.
    const double w = std::min(std::max(thickness, 0.0), buttonRect.width());
    return Rect(buttonRect.maxX() - w, buttonRect.minY(), w, buttonRect.height());
}

// ---- Colours and drawing helpers ----------------------------------------------------------------

ui::Color CoralPulseStyle::innerColor() {
    return ui::Color::rgb255(252, 132, 106);
}
ui::Color CoralPulseStyle::outerColor() {
    return ui::Color::rgb255(248, 123, 99);
}

ui::Color EnergyIndicatorStyle::amber() {
    return ui::Color::rgb255(245, 165, 36);
}
ui::Color EnergyIndicatorStyle::leafInk() {
    return ui::Color::rgb255(23, 69, 42);
}

ui::ImagePtr EnergyIndicatorStyle::tinted(const ui::ImagePtr& image, ui::Color color) {
    if (!image) return nullptr;
    const Size size = image->size();
    auto result = ui::Image::drawn(size, {{image, Rect(0, 0, size.width, size.height), color}});
    // A template image would have its colour replaced when shown, so the flag is cleared to keep
    // the tint.
    result->setTemplate(false);
    result->setAccessibilityDescription(image->accessibilityDescription());
    return result;
}

ui::ImagePtr EnergyIndicatorStyle::trailing(const ui::ImagePtr& image, double glyphWidth, double width) {
    // Without spare width the same image is returned, not a copy.
    if (!image || glyphWidth >= width) return image;
    const Size source = image->size();
    // Centres the image in the glyph area at the right end of a wider canvas. With a width of 51,
    // a glyph area of 22 and an 18-point image, x = 29 + 2 = 31.
    const double x = (width - glyphWidth) + (glyphWidth - source.width) / 2;
    auto result =
        ui::Image::drawn(Size{width, source.height}, {{image, Rect(x, 0, source.width, source.height), {}}});
    result->setTemplate(image->isTemplate());
    result->setAccessibilityDescription(image->accessibilityDescription());
    return result;
}

double HungryCountPill::textWidth(const std::string& text) {
    // Must use the same font as drawCountPill, since the pill is sized from this measure.
    return std::ceil(ui::TextMeasure::width(text, ui::Font::system(11, ui::FontWeight::semibold)));
}

// ---- Overlay views ------------------------------------------------------------------------------

ActivePillView::ActivePillView() {
    setHidden(true);
}

ui::Color ActivePillView::fillColor(ui::Appearance appearance) {
    return appearance == ui::Appearance::darkAqua ? ui::Color::white().withAlpha(0.2)
                                                  : ui::Color::black().withAlpha(0.12);
}

void ActivePillView::draw(ui::GraphicsContext& context) {
    context.fillRoundedRect(bounds(), 5, fillColor(context.appearance()));
}

CoralGlowView::CoralGlowView() {
    gradient_.type = ui::GradientLayer::Type::radial;
    // Colours and locations pair up by index, so both lists need the same length. The last stop is
    // fully transparent, which lets the glow fade out without a rim.
    gradient_.colors = {CoralPulseStyle::innerColor(), CoralPulseStyle::outerColor().withAlpha(0.55),
                        CoralPulseStyle::outerColor().withAlpha(0)};
    gradient_.locations = {0, 0.45, 1};
    gradient_.startPoint = {0.5, 0.5};
    gradient_.endPoint = {1, 1};
    gradient_.opacity = 0; // nothing shows at rest
}

void CoralGlowView::setFrame(Rect frame) {
    // The base call comes first because layout() copies the bounds it sets into the gradient.
    ui::View::setFrame(frame);
    layout();
}

void CoralGlowView::layout() {
    gradient_.frame = bounds();
}

void CoralGlowView::pulse(bool reduceMotion) {
    layout();
    // Dropping the running animation makes a second pulse start from the beginning.
    gradient_.removeAllAnimations();
    ui::AnimationGroup group;
    group.duration = 0.9;
    group.timing = ui::TimingFunction::easeOut();
    // Opacity rises from 0 to 0.85 at key time 0.35 and returns to 0, the layer's resting value,
    // so the glow ends without a jump. With reduced motion this fade remains and only the growth
    // is left out.
    group.animations.push_back({"opacity", {0, 0.85, 0}, {0, 0.35, 1}});
    if (!reduceMotion) group.animations.push_back({"transform.scale", {0.7, 1.05, 1.2}, {0, 0.35, 1}});
    gradient_.addAnimation(std::move(group), pulseKey, ns::systemUptime());
    ++pulseCount_;
    setNeedsDisplay();
}

std::optional<CoralGlowView::Pulse> CoralGlowView::currentPulse() const {
    const ui::AnimationGroup* group = gradient_.animation(pulseKey);
    if (!group) return std::nullopt;
    Pulse pulse;
    pulse.duration = group->duration;
    for (const auto& a : group->animations) {
        if (a.keyPath == "opacity") {
            pulse.opacityValues = a.values;
            // The key times are read from the opacity track alone; pulse() gives the scale track
            // the same ones. With reduced motion there is no scale track and scaleValues keeps its
            // default.
            pulse.keyTimes = a.keyTimes;
        }
        if (a.keyPath == "transform.scale") pulse.scaleValues = a.values;
    }
    return pulse;
}

double CoralGlowView::gradientOpacity() const {
    // Read on the same clock that pulse() used for the start time; another clock would misplace
    // the animation.
    return gradient_.presentationOpacity(ns::systemUptime());
}

double CoralGlowView::gradientScale() const {
    return gradient_.presentationScale(ns::systemUptime());
}

void CoralGlowView::draw(ui::GraphicsContext& context) {
    const double opacity = gradientOpacity();
    if (opacity <= 0) return;
    // The layer scales about its centre.
    const Rect f = gradient_.frame;
    const double scale = gradientScale();
    // Grows the rectangle evenly around its centre: a 20-point width at scale 1.05 becomes 21,
    // half a point more on each side.
    const Rect scaled(f.midX() - f.width() * scale / 2, f.midY() - f.height() * scale / 2, f.width() * scale,
                      f.height() * scale);
    std::vector<ui::GraphicsContext::Stop> stops;
    for (std::size_t i = 0; i < gradient_.colors.size() && i < gradient_.locations.size(); ++i)
        stops.push_back({gradient_.colors[i], gradient_.locations[i]});
    context.fillRadialGradient(scaled, stops, opacity);
}

GlyphBadgeView::GlyphBadgeView() {
    // Stays hidden until setBadges has something to show. It is kept out of accessibility because
    // accessibilityNote() expresses the same signals in words.
    setHidden(true);
    setAccessibilityElement(false);
}

GlyphBadgeView::PillColors GlyphBadgeView::countPillColors(ui::Appearance appearance) {
    if (appearance == ui::Appearance::darkAqua)
        return {ui::Color::rgb255(255, 191, 74), ui::Color::rgb255(245, 165, 36, 0.24)};
    return {ui::Color::rgb255(138, 82, 0), ui::Color::rgb255(214, 128, 0, 0.16)};
}

void GlyphBadgeView::draw(ui::GraphicsContext& context) {
    // The two dots sit at opposite vertical ends of the right edge, each 6 points wide and 2
    // points in, so a new arrival and an energy signal can show together.
    const Rect b = bounds();
    if (badges.hasNewArrivals)
        context.fillOval(Rect(b.maxX() - 8, b.maxY() - 8, 6, 6), CoralPulseStyle::innerColor());
    if (badges.hungryCount <= 0) return;
    switch (badges.hungryStyle) {
    case HungryGlyphIndicatorStyle::cornerBadgeDot:
    case HungryGlyphIndicatorStyle::autoPeekToast:
        context.fillOval(Rect(b.maxX() - 8, b.minY() + 2, 6, 6), EnergyIndicatorStyle::amber());
        break;
    case HungryGlyphIndicatorStyle::compactCountPill:
        drawCountPill(context, badges.hungryPillText());
        break;
    case HungryGlyphIndicatorStyle::tintedGlyph:
        break;
    }
}

void GlyphBadgeView::drawCountPill(ui::GraphicsContext& context, const std::string& text) {
    const PillColors colors = countPillColors(context.appearance());
    const Rect b = bounds();
    // Half the 18-point height as the corner radius gives fully round ends.
    const Rect pill(b.minX(), b.midY() - 9, HungryCountPill::textWidth(text) + 15 + 5, 18);
    context.fillRoundedRect(pill, 9, colors.fill);
    const Rect icon(pill.minX() + 4, pill.midY() - 4.5, 9, 9);
    // Without the symbol the text is still drawn in its usual place, because the layout uses the
    // reserved 9-point square and not the leaf's size.
    if (auto leaf = ui::Image::systemSymbol("leaf.fill")) {
        leaf = leaf->withSymbolConfiguration(9, ui::FontWeight::semibold);
        const Size size = leaf->size();
        // Fits the leaf inside the square without distorting it: 12 × 10 gives a scale of 0.75 and
        // a 9 × 7.5 leaf. An empty size uses 1 to avoid dividing by zero.
        const double scale =
            size.width > 0 && size.height > 0 ? std::min(9 / size.width, 9 / size.height) : 1;
        const Size drawn{size.width * scale, size.height * scale};
        context.drawImage(
            EnergyIndicatorStyle::tinted(leaf, colors.ink),
            Rect(icon.midX() - drawn.width / 2, icon.midY() - drawn.height / 2, drawn.width, drawn.height));
    }
    const ui::Font font = ui::Font::system(11, ui::FontWeight::semibold);
    const double textHeight = ui::TextMeasure::size(text, font).height;
    context.drawText(text, Point{icon.maxX() + 2, pill.midY() - textHeight / 2}, font, colors.ink);
}

// ---- Decorations --------------------------------------------------------------------------------

MenuBarControlDecorations::MenuBarControlDecorations()
    : pillView(std::make_shared<ActivePillView>()), glowView(std::make_shared<CoralGlowView>()),
      badgeView(std::make_shared<GlyphBadgeView>()) {}

void MenuBarControlDecorations::setBadges(const MenuBarGlyphBadges& badges, ui::Button* button) {
    ui::Window* window = button ? button->window() : nullptr;
    ui::View* content = window ? window->contentView().get() : nullptr;
    // A null button, or one without a window or content view, leaves nowhere to place the overlay,
    // so it is hidden just as when there is nothing to signal.
    if (!badges.drawsBadge() || !content) {
        badgeView->setHidden(true);
        return;
    }
    // Added only when its parent differs, so repeated calls don't reinsert it, yet it follows the
    // button into a new window.
    if (badgeView->superview() != content) content->addSubview(badgeView, ui::View::Ordering::above);
    badgeView->setAutoresizingMask(ui::Autoresizing::width | ui::Autoresizing::height);
    // The overlay is a child of the content view, not of the button, so the button's bounds are
    // converted to that view's coordinates. This runs on each visible update, because the button's
    // length can change with the pill.
    badgeView->setFrame(button->convert(button->bounds(), content));
    if (!(badgeView->badges == badges)) {
        badgeView->badges = badges;
        badgeView->setNeedsDisplay();
    }
    badgeView->setHidden(false);
    badgeView->setNeedsDisplay();
}

std::optional<Rect> MenuBarControlDecorations::decorationFrame(Size size, Rect button, Rect bounds) {
    // A decoration larger than the bounds has no valid place. Ruling that out first also keeps the
    // upper limit below from falling under the lower one.
    if (size.width > bounds.width() || size.height > bounds.height() || button.isEmpty()) return std::nullopt;
    // Centres on the button, then shifts to stay inside: in bounds from 0 to 100, a 30-point
    // decoration over a button centred at 95 would start at 80 and is moved back to 70.
    const double x =
        std::min(std::max(button.midX() - size.width / 2, bounds.minX()), bounds.maxX() - size.width);
    const double y =
        std::min(std::max(button.midY() - size.height / 2, bounds.minY()), bounds.maxY() - size.height);
    return Rect(x, y, size.width, size.height);
}
