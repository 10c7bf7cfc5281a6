/*
 * Checks how the menu bar control item looks and announces itself as its state and signals change.
 * The first groups build badge values by hand and compare the resulting lengths, alphas, frames,
 * images and recorded drawing operations. The later ones change the manager or feature models
 * behind a Desk, then read the button, status item and decoration views. Model changes reach the
 * control in a deferred pass, so those tests run the simulated Mac until idle or call
 * updateControlIcon before looking. Expected sizes build on each other: text width gives pill
 * width, which gives item length, which decides whether a decoration fits.
 */
#include "Tests/app/ControlTestSupport.hpp"

#include "Platform/sim/ScreenPicture.hpp"
#include "Platform/ui/Painter.hpp"
#include "Sources/app/MenuBarControlDecorations.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Tests/support/ManagerTestAccess.hpp"

#include <gtest/gtest.h>

using namespace control_test;
using Style = HungryGlyphIndicatorStyle;
using Access = MenuBarManager::TestAccess;

namespace {

MenuBarGlyphBadges badges(bool arrivals, int hungry, Style style) {
    return {arrivals, hungry, style};
}

// Only the bundle identifier and name differ between the apps built here. The process identifier
// and CPU rate are fixed, so a test that must tell two apps apart has to do it by bundle or name.
HungryApp hungryApp(const std::string& bundle, const std::string& name) {
    HungryApp app;
    app.bundleIdentifier = bundle;
    app.name = name;
    app.processIdentifier = 4242;
    app.rate.cpuPercent = 38;
    return app;
}

} // namespace

TEST(ControlBadges, DrawsBadgeNoteAndPillFollowTheSignals) {
    struct Case {
        MenuBarGlyphBadges badges;
        bool draws;
        bool hasPill;
        std::optional<std::string> note;
    };
    // The badge and the spoken note are decided separately. Two hungry apps with the tinted glyph
    // draw no badge, yet the note still reports them, because the colour alone would tell a
    // VoiceOver user nothing. The pill needs both its own style and a count above zero. When both
    // signals are present the arrival comes first, joined by a semicolon.
    const std::vector<Case> cases = {
        {badges(false, 0, Style::compactCountPill), false, false, std::nullopt},
        {badges(true, 0, Style::tintedGlyph), true, false, "a new menu bar icon is waiting for you"},
        {badges(false, 1, Style::cornerBadgeDot), true, false, "a hidden app is using significant energy"},
        {badges(false, 1, Style::autoPeekToast), true, false, "a hidden app is using significant energy"},
        {badges(false, 3, Style::compactCountPill), true, true, "3 hidden apps are using significant energy"},
        {badges(false, 2, Style::tintedGlyph), false, false, "2 hidden apps are using significant energy"},
        {badges(true, 1, Style::tintedGlyph), true, false,
         "a new menu bar icon is waiting for you; a hidden app is using significant energy"},
    };
    for (const auto& c : cases) {
        // Names the failing row by its note, as the loop runs the same three checks for each case.
        // Rows with equal notes share a trace, so the style has to be read from the values in the
        // failure.
        SCOPED_TRACE(c.note.value_or("none"));
        EXPECT_EQ(c.badges.drawsBadge(), c.draws);
        EXPECT_EQ(c.badges.hungryPillWidth().has_value(), c.hasPill);
        EXPECT_EQ(c.badges.accessibilityNote(), c.note);
    }
}

TEST(ControlBadges, CountPillTextAndWidth) {
    // The text's width in 11-point semibold, rounded up ("3" measures 6.36, "9+" 13.04), plus 15
    // and 5 points of padding.
    EXPECT_EQ(HungryCountPill::textWidth("3"), 7);
    // The whole text is measured and then rounded up once: 13.04 becomes 14. Padding is added
    // after that, giving 14 + 15 + 5 = 34 for the pill.
    EXPECT_EQ(HungryCountPill::textWidth("9+"), 14);
    const auto three = badges(false, 3, Style::compactCountPill);
    EXPECT_EQ(three.hungryPillText(), "3");
    EXPECT_EQ(three.hungryPillWidth(), 27);
    const auto twelve = badges(false, 12, Style::compactCountPill);
    EXPECT_EQ(twelve.hungryPillText(), "9+");
    EXPECT_EQ(twelve.hungryPillWidth(), 34);
    // Nine is the last count shown as a digit. It keeps the one-digit width of 7 + 20 = 27, while
    // twelve is shown as "9+" and takes 34.
    EXPECT_EQ(badges(false, 9, Style::compactCountPill).hungryPillWidth(), 27);
}

TEST(ControlBadges, LengthAndAlphaByState) {
    const double t = 24;
    // Without a pill the result is the squareLength sentinel, not the thickness in points, so the
    // item stays square whatever the height of the bar. The corner dot is drawn over the glyph and
    // needs no extra width.
    EXPECT_EQ(controlItemLength(badges(false, 0, Style::compactCountPill), t), ui::StatusItem::squareLength);
    EXPECT_EQ(controlItemLength(badges(false, 2, Style::cornerBadgeDot), t), ui::StatusItem::squareLength);
    // The 27-point pill, 2 points of gap and the square glyph, rounded up to whole points.
    EXPECT_EQ(controlItemLength(badges(false, 3, Style::compactCountPill), t), 53);
    // A fractional thickness shows that rounding happens on the sum: 34 + 2 + 22.5 = 58.5, which
    // becomes 59.
    EXPECT_EQ(controlItemLength(badges(false, 12, Style::compactCountPill), 22.5), 59);

    // The first argument is whether items are collapsed. A collapsed control is fully opaque,
    // because it is the way back to the hidden items, and an expanded one is dimmed to 0.55.
    EXPECT_EQ(controlItemAlpha(true, badges(false, 0, Style::compactCountPill)), 1.0);
    EXPECT_EQ(controlItemAlpha(false, badges(false, 0, Style::compactCountPill)), 0.55);
    EXPECT_EQ(controlItemAlpha(false, badges(false, 1, Style::tintedGlyph)), 1.0);
    // A waiting arrival alone leaves the expanded control dimmed, since its dot is drawn by a
    // separate view. An amber glyph carries its signal itself and would be hard to see at 0.55.
    EXPECT_EQ(controlItemAlpha(false, badges(true, 0, Style::tintedGlyph)), 0.55);
}

TEST(ControlBadges, DecorationFrameCentresAndClamps) {
    const Rect bounds(0, 0, 60, 24);
    // The glyph's centre is at x 48, so a 32-point frame would start at 32 and end at 64, past the
    // bounds of 60. It is moved left to 28. Vertically it is centred: 12 - 11 = 1.
    EXPECT_EQ(MenuBarControlDecorations::decorationFrame({32, 22}, Rect(36, 0, 24, 24), bounds),
              Rect(28, 1, 32, 22));
    // Near the right edge it is pushed back inside.
    EXPECT_EQ(MenuBarControlDecorations::decorationFrame({34, 26}, Rect(36, 0, 24, 24), Rect(0, 0, 60, 30)),
              Rect(26, 0, 34, 26));
    // The same clamp works at the left edge: the centre is at 5, so the frame would start at 5 -
    // 16 = -11 and is moved to 0.
    EXPECT_EQ(MenuBarControlDecorations::decorationFrame({32, 22}, Rect(0, 0, 10, 24), bounds),
              Rect(0, 1, 32, 22));
    // Clamping only moves a frame and does not shrink it, so a 34 by 26 decoration in a 24-point
    // square yields no frame at all. Callers must handle the empty result, as the tray pill does
    // by highlighting the button instead.
    EXPECT_FALSE(
        MenuBarControlDecorations::decorationFrame({34, 26}, Rect(0, 0, 24, 24), Rect(0, 0, 24, 24)));
    // An empty glyph rectangle also yields no frame, even though the decoration itself would fit
    // the bounds.
    EXPECT_FALSE(MenuBarControlDecorations::decorationFrame({32, 22}, Rect(5, 5, 0, 0), bounds));
}

TEST(ControlBadges, TrailingAndTintedImages) {
    auto glyph = ui::Image::systemSymbol("chevron.left.2", "Hide");
    ASSERT_TRUE(glyph);
    glyph->setTemplate(true);
    // When the item is no wider than the glyph's slot, the very same image object comes back. The
    // squareLength sentinel has to be recognised here too, because it is not a width to compute
    // with.
    EXPECT_EQ(EnergyIndicatorStyle::trailing(glyph, 24, 24), glyph);
    EXPECT_EQ(EnergyIndicatorStyle::trailing(glyph, 24, ui::StatusItem::squareLength), glyph);

    auto wide = EnergyIndicatorStyle::trailing(glyph, 24, 60);
    ASSERT_NE(wide, glyph);
    EXPECT_EQ(wide->size().width, 60);
    EXPECT_TRUE(wide->isTemplate());
    EXPECT_EQ(wide->accessibilityDescription(), "Hide");
    ASSERT_EQ(wide->layers().size(), 1u);
    // The glyph's 24-point slot sits at the right end, from 60 - 24 = 36, and the glyph is centred
    // within that slot. The space to the left is where the count pill is drawn.
    EXPECT_EQ(wide->layers()[0].rect.minX(), 36 + (24 - glyph->size().width) / 2);

    auto amber = EnergyIndicatorStyle::tinted(glyph, EnergyIndicatorStyle::amber());
    // A template image takes its colour from the menu bar and would lose the amber, so the tinted
    // copy must drop the flag. The description has to be carried over, as it is with the widened
    // image.
    EXPECT_FALSE(amber->isTemplate());
    EXPECT_EQ(amber->accessibilityDescription(), "Hide");
    ASSERT_EQ(amber->layers().size(), 1u);
    EXPECT_EQ(amber->layers()[0].fill, EnergyIndicatorStyle::amber());
}

TEST(ControlBadges, BadgeViewDrawsArrivalAndEnergyDots) {
    GlyphBadgeView view;
    view.setFrame(Rect(0, 0, 24, 24));
    view.badges = badges(true, 1, Style::cornerBadgeDot);
    ui::RecordingContext context;
    view.draw(context);
    using Op = ui::RecordingContext::Op;
    // The arrival dot is recorded before the energy dot. Both are 6 points wide and 2 points in
    // from the edges, so in a 24-point view they start at x 24 - 2 - 6 = 16 and differ only in y.
    ASSERT_EQ(context.ops.size(), 2u);
    EXPECT_EQ(context.ops[0].kind, Op::Kind::oval);
    EXPECT_EQ(context.ops[0].rect, Rect(16, 16, 6, 6)); // top right, y up
    EXPECT_EQ(context.ops[0].color, CoralPulseStyle::innerColor());
    EXPECT_EQ(context.ops[1].rect, Rect(16, 2, 6, 6)); // bottom right
    EXPECT_EQ(context.ops[1].color, EnergyIndicatorStyle::amber());
    // The badge lies over the button, so it must refuse hits; otherwise clicks on the glyph would
    // end at the decoration.
    EXPECT_EQ(view.hitTest(Point{5, 5}), nullptr);

    // A tinted glyph is its own signal: nothing drawn for it.
    view.badges = badges(false, 4, Style::tintedGlyph);
    ui::RecordingContext none;
    view.draw(none);
    EXPECT_TRUE(none.ops.empty());
}

TEST(ControlBadges, CountPillTakesTheAppearancesColoursAroundLeafAndCount) {
    using Op = ui::RecordingContext::Op;
    const struct {
        ui::Appearance appearance;
        ui::Color ink, fill;
    } cases[] = {
        {ui::Appearance::darkAqua, ui::Color::rgb255(255, 191, 74), ui::Color::rgb255(245, 165, 36, 0.24)},
        {ui::Appearance::aqua, ui::Color::rgb255(138, 82, 0), ui::Color::rgb255(214, 128, 0, 0.16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appearance == ui::Appearance::darkAqua ? "dark" : "light");
        GlyphBadgeView view;
        view.setFrame(Rect(0, 0, 53, 24));
        view.badges = badges(false, 3, Style::compactCountPill);
        ui::RecordingContext context(c.appearance);
        view.draw(context);
        // The order of operations is the paint order: the translucent pill has to come first, or
        // it would cover the leaf and the count.
        ASSERT_EQ(context.ops.size(), 3u);
        const Op& pill = context.ops[0];
        EXPECT_EQ(pill.kind, Op::Kind::roundedRect);
        EXPECT_EQ(pill.rect, Rect(0, 3, 27, 18)); // text 7 + 15 + 5 wide, centred on midY 12
        EXPECT_EQ(pill.radius, 9);
        EXPECT_EQ(pill.color, c.fill);
        const Op& leaf = context.ops[1];
        EXPECT_EQ(leaf.kind, Op::Kind::image);
        // The icon is centred on the pill's middle, 12 - 4.5 = 7.5. Horizontally, 4 of inset, 9 of
        // icon and 2 of gap put the text at 15, and 7 of text plus 5 of trailing padding end at
        // 27.
        EXPECT_EQ(leaf.rect, Rect(4, 7.5, 9, 9)); // the 9-point icon square, 4 in
        const Op& text = context.ops[2];
        EXPECT_EQ(text.kind, Op::Kind::text);
        EXPECT_EQ(text.text, "3");
        EXPECT_EQ(text.color, c.ink);
        EXPECT_EQ(text.font, ui::Font::system(11, ui::FontWeight::semibold));
        EXPECT_EQ(text.rect.minX(), 15); // icon maxX + 2
        EXPECT_DOUBLE_EQ(text.rect.midY(), pill.rect.midY());
    }

    // "9+" is wider than "9" by exactly the difference of their text widths.
    auto pillWidth = [](int count) {
        // A fresh view and context for each count keep the recorded operations apart, so index 0
        // is the pill of this drawing.
        GlyphBadgeView view;
        view.setFrame(Rect(0, 0, 60, 24));
        view.badges = badges(false, count, Style::compactCountPill);
        ui::RecordingContext context;
        view.draw(context);
        return context.ops.at(0).rect.width();
    };
    EXPECT_EQ(pillWidth(12) - pillWidth(9),
              HungryCountPill::textWidth("9+") - HungryCountPill::textWidth("9"));
}

TEST(ControlBadges, ActivePillFillFollowsTheAppearance) {
    ActivePillView pill;
    pill.setFrame(Rect(0, 0, 32, 22));
    ui::RecordingContext dark(ui::Appearance::darkAqua), light(ui::Appearance::aqua);
    pill.draw(dark);
    pill.draw(light);
    ASSERT_EQ(dark.ops.size(), 1u);
    EXPECT_EQ(dark.ops[0].rect, Rect(0, 0, 32, 22));
    EXPECT_EQ(dark.ops[0].radius, 5);
    EXPECT_EQ(dark.ops[0].color, ui::Color::white().withAlpha(0.2));
    EXPECT_EQ(light.ops[0].color, ui::Color::black().withAlpha(0.12));
}

TEST(ControlGlow, GradientAtRestAndOnePulseEasedOut) {
    CoralGlowView glow;
    glow.setFrame(Rect(0, 0, 34, 26));
    // This refers to the view's own layer, so the later checks see the animations that pulse adds
    // to it.
    const ui::GradientLayer& g = glow.gradient();
    EXPECT_EQ(g.type, ui::GradientLayer::Type::radial);
    EXPECT_EQ(g.colors, (std::vector<ui::Color>{CoralPulseStyle::innerColor(),
                                                CoralPulseStyle::outerColor().withAlpha(0.55),
                                                CoralPulseStyle::outerColor().withAlpha(0)}));
    EXPECT_EQ(g.locations, (std::vector<double>{0, 0.45, 1}));
    EXPECT_EQ(g.startPoint, (Point{0.5, 0.5}));
    EXPECT_EQ(g.endPoint, (Point{1, 1}));
    EXPECT_EQ(g.opacity, 0);
    EXPECT_EQ(g.frame, Rect(0, 0, 34, 26)); // laid out with the view
    ui::RecordingContext rest;
    glow.draw(rest);
    EXPECT_TRUE(rest.ops.empty()); // nothing shows at rest

    // The eased curve: ease-out runs ahead of linear time and ends where it should.
    const auto easeOut = ui::TimingFunction::easeOut();
    EXPECT_EQ(easeOut, (ui::TimingFunction{0, 0, 0.58, 1}));
    EXPECT_NEAR(easeOut(0), 0, 1e-9);
    EXPECT_NEAR(easeOut(1), 1, 1e-9);
    EXPECT_GT(easeOut(0.3), 0.3);

    // Pulses run on the platform's uptime: a simulated Mac's virtual clock.
    sim::Mac mac("plain");
    // The scope has to be in place before the first pulse, because the pulse takes its begin time
    // from the current platform's clock.
    sim::Mac::Scope scope(mac);
    glow.pulse(false);
    const ui::AnimationGroup* group = g.animation("coralPulse");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->duration, 0.9);
    EXPECT_EQ(group->timing, easeOut);
    ASSERT_EQ(group->animations.size(), 2u);
    EXPECT_EQ(group->animations[0].keyPath, "opacity");
    EXPECT_EQ(group->animations[1].keyPath, "transform.scale");
    EXPECT_EQ(g.opacity, 0); // the model value stays: the glow vanishes when the group ends

    const double start = g.animation("coralPulse")->beginTime;
    // Where eased progress reaches the 0.35 key time, the opacity peaks at 0.85.
    double peakAt = 0;
    // The eased curve rises steadily, so the last sample still at or below 0.35 marks the crossing
    // to within a millisecond. The tolerance of 0.01 in the checks below absorbs that step.
    for (double t = 0; t < 0.9; t += 0.001)
        if (easeOut(t / 0.9) <= 0.35) peakAt = t;
    EXPECT_NEAR(g.presentationOpacity(start + peakAt), 0.85, 0.01);
    EXPECT_NEAR(g.presentationScale(start + peakAt), 1.05, 0.01);
    // In linear time the key time would be reached at 0.35 * 0.9 = 0.315 seconds. Easing out gets
    // there sooner.
    EXPECT_LT(peakAt, 0.35 * 0.9); // eased out: the peak comes early
    // The group lasts 0.9 seconds, so at 0.95 the presentation has fallen back to the layer's own
    // opacity of 0.
    EXPECT_EQ(g.presentationOpacity(start + 0.95), 0);

    // With reduce motion the glow fades in and out without growing; a new pulse replaces the old.
    glow.pulse(true);
    // The pulse is stored under a fixed key, so the second call replaces the running group instead
    // of adding one. What remains is a single animation, and without a scale animation the
    // presentation scale is 1 at whatever time is asked.
    ASSERT_EQ(g.animations().size(), 1u);
    ASSERT_EQ(g.animation("coralPulse")->animations.size(), 1u);
    EXPECT_EQ(g.presentationScale(start + peakAt), 1);
    EXPECT_TRUE(glow.currentPulse()->scaleValues.empty());
}

// ---- On a simulated Mac ---------------------------------------------------------------------------

TEST(ControlAppearance, FollowsTheStateAndTheSignals) {
    Desk desk;
    auto& button = desk.controlButton();
    auto& m = *desk.manager;
    const double thickness = desk.app.statusBar().thickness();

    // Expanded, nothing to signal.
    EXPECT_EQ(button.toolTip(), "Corvane: click to hide configured items; right-click to configure");
    EXPECT_EQ(button.accessibilityLabel(), "Hide configured menu bar items");
    EXPECT_EQ(button.alphaValue(), 0.55);
    EXPECT_EQ(m.controlItem()->length(), ui::StatusItem::squareLength);
    ASSERT_TRUE(button.image());
    EXPECT_EQ(button.image()->name(), "chevron.left.2");
    EXPECT_TRUE(button.image()->isTemplate());
    EXPECT_EQ(button.title(), "");
    EXPECT_TRUE(Access::control(m).decorations().badgeView->isHidden());

    // Collapsed.
    ASSERT_TRUE(m.collapse(false)) << m.errorMessage.get().value_or("");
    EXPECT_EQ(button.toolTip(), "Corvane: click to reveal hidden items; right-click to configure");
    EXPECT_EQ(button.accessibilityLabel(), "Show hidden menu bar items");
    EXPECT_EQ(button.alphaValue(), 1.0);
    EXPECT_EQ(button.image()->name(), "chevron.right.2");
    // Expands again because the expected texts below begin with the wording of the expanded state.
    m.expand(false);

    // Three hungry apps with the count pill: the item widens and says why.
    desk.features.hungryIcons->indicatorStyle = Style::compactCountPill;
    desk.features.hungryIcons->hungryApps =
        std::vector<HungryApp>{hungryApp("com.a", "A"), hungryApp("com.b", "B"), hungryApp("com.c", "C")};
    // No refresh is requested here: the control reacts to the assigned models by itself, but in a
    // deferred pass that needs the simulated Mac to run.
    desk.mac.runUntilIdle();
    // Guards the literal 53 below, which holds only for a 24-point bar: 27 + 2 + 24.
    ASSERT_EQ(thickness, 24);
    EXPECT_EQ(m.controlItem()->length(), 53); // the 27-point pill, 2 points of gap, the 24-point glyph
    EXPECT_EQ(button.accessibilityLabel(),
              "Hide configured menu bar items; 3 hidden apps are using significant energy");
    EXPECT_EQ(button.toolTip(), "Corvane: click to hide configured items; right-click to configure\n"
                                "3 hidden apps are using significant energy.");
    EXPECT_EQ(button.image()->size().width, m.controlItem()->length());
    auto& badge = *Access::control(m).decorations().badgeView;
    EXPECT_FALSE(badge.isHidden());
    // The deferred pass has laid the badge over the widened button.
    EXPECT_EQ(badge.frame().width(), button.bounds().width());
    EXPECT_EQ(badge.frame().width(), m.controlItem()->length());

    // Tinted glyph: amber, undimmed, square, no badge.
    desk.features.hungryIcons->indicatorStyle = Style::tintedGlyph;
    m.updateControlIcon();
    desk.mac.runUntilIdle();
    EXPECT_EQ(m.controlItem()->length(), ui::StatusItem::squareLength);
    EXPECT_EQ(button.alphaValue(), 1.0);
    EXPECT_FALSE(button.image()->isTemplate());
    EXPECT_TRUE(badge.isHidden());

    // A new arrival on top: the label carries both notes, in order.
    desk.features.hungryIcons->hungryApps = std::vector<HungryApp>{hungryApp("com.a", "A")};
    NewArrival arrival;
    arrival.id = "com.quillnote.mac";
    arrival.bundleIdentifier = "com.quillnote.mac";
    arrival.name = "Quillnote";
    desk.features.newArrivals->pending = std::vector<NewArrival>{arrival};
    desk.mac.runUntilIdle();
    EXPECT_EQ(button.accessibilityLabel(),
              "Hide configured menu bar items; a new menu bar icon is waiting for you; "
              "a hidden app is using significant energy");
    // The style is still the tinted glyph, which draws nothing for energy, so the badge is visible
    // for the arrival alone.
    EXPECT_FALSE(badge.isHidden());
}

TEST(ControlAppearance, BundleImageIsCopiedNeverChanged) {
    Desk desk;
    auto shared = std::make_shared<ui::Image>(ui::Image::Kind::named, "MenuBarIcon", Size{18, 18});
    shared->setAccessibilityDescription("original");
    ui::Image::registerNamed("MenuBarIcon", shared);
    desk.manager->updateControlIcon();
    auto image = desk.controlButton().image();
    // The name registry is shared by the whole process. The image is removed before the first
    // assertion that can leave the test early, so a failure does not leak it into other tests.
    ui::Image::unregisterNamed("MenuBarIcon");
    ASSERT_TRUE(image);
    EXPECT_NE(image, shared);
    EXPECT_EQ(image->name(), "MenuBarIcon");
    EXPECT_EQ(image->accessibilityDescription(), "Hide configured menu bar items");
    EXPECT_EQ(shared->accessibilityDescription(), "original");
    EXPECT_FALSE(shared->isTemplate());
}

TEST(ControlAppearance, FallbackTitlesWithoutAnImage) {
    EXPECT_EQ(ControlItemTexts::forState(true).fallbackTitle, "\u25A6");
    EXPECT_EQ(ControlItemTexts::forState(false).fallbackTitle, "\u00AB");
}

// Choosing the indicator style the monitor already has still redraws the control item (here from
// a tooltip someone else left on it), though nothing is written.
TEST(ControlAppearance, ChoosingTheIndicatorStyleItHasRedrawsTheControl) {
    Desk desk;
    auto& button = desk.controlButton();
    auto& icons = *desk.features.hungryIcons;
    const auto drawn = button.toolTip();
    ASSERT_EQ(drawn, "Corvane: click to hide configured items; right-click to configure");
    button.setToolTip("stale");
    icons.setIndicatorStyle(icons.indicatorStyle.get());
    desk.mac.runUntilIdle();
    EXPECT_EQ(button.toolTip(), drawn);
    // The missing key shows that the redraw was not a side effect of saving a preference.
    EXPECT_FALSE(desk.defaults().contains(HungryIconsMonitor::indicatorStyleKey));
}

TEST(ControlAppearance, TrayPillNeedsRoomElseTheButtonIsHighlighted) {
    Desk desk;
    auto& m = *desk.manager;
    auto& button = desk.controlButton();
    auto& pill = *Access::control(m).decorations().pillView;
    m.isTrayVisible = true;

    // A square item in a 24-point bar has no room for the 32-point pill: the button lights up.
    m.updateControlIcon();
    EXPECT_TRUE(pill.isHidden());
    EXPECT_TRUE(button.isHighlighted());

    // Widened for the count pill, the tray pill fits behind the glyph at the right end.
    // (Flagged while the tray is closed: with the tray shown, the reaction to new flags would sync
    // the tray, and the monitor on AC would drop these made-up flags.)
    m.isTrayVisible = false;
    desk.features.hungryIcons->indicatorStyle = Style::compactCountPill;
    desk.features.hungryIcons->hungryApps =
        std::vector<HungryApp>{hungryApp("com.a", "A"), hungryApp("com.b", "B")};
    desk.mac.runUntilIdle();
    m.isTrayVisible = true;
    m.updateControlIcon();
    auto* content = button.window()->contentView().get();
    ASSERT_EQ(pill.superview(), content);
    EXPECT_FALSE(pill.isHidden());
    EXPECT_FALSE(button.isHighlighted());
    EXPECT_EQ(pill.frame().size, (Size{32, 22}));
    // The pill is wider than the glyph's 24-point slot, so centred on the glyph it would stick out
    // by 4 points. The clamp pushes it flush with the right edge.
    EXPECT_EQ(pill.frame().maxX(), content->bounds().maxX());
    EXPECT_EQ(content->subviews().front().get(), &pill); // below its siblings
    EXPECT_EQ(content->subviews().back().get(), Access::control(m).decorations().badgeView.get());

    m.isTrayVisible = false;
    m.updateControlIcon();
    EXPECT_TRUE(pill.isHidden());
    EXPECT_FALSE(button.isHighlighted());
}

TEST(ControlAppearance, CoralPulseIsRateLimitedForTrappedItemsOnly) {
    Desk desk(*sim::builtinProfile("notch")); // a 37-point bar leaves room for the glow
    auto& m = *desk.manager;
    auto& glow = *Access::control(m).decorations().glowView;

    // Zero newly trapped items is not an event: it neither pulses nor records a time, so it cannot
    // hold back a real pulse that follows.
    m.pulseControl(CoralPulseTrigger::newlyTrapped(0));
    EXPECT_FALSE(Access::control(m).coralPulse().lastPulseTime);
    EXPECT_EQ(glow.pulseCount(), 0);

    m.pulseControl(CoralPulseTrigger::newlyTrapped(2));
    const auto first = Access::control(m).coralPulse().lastPulseTime;
    ASSERT_TRUE(first);
    EXPECT_EQ(glow.pulseCount(), 1);
    ASSERT_TRUE(glow.currentPulse());
    EXPECT_EQ(glow.currentPulse()->scaleValues, (std::vector<double>{0.7, 1.05, 1.2}));
    EXPECT_EQ(glow.frame().size, (Size{34, 26}));

    // Half a second later a trapped-item pulse is still held back. The recorded time stays as it
    // was, so a suppressed trigger does not prolong the wait.
    desk.mac.runFor(rt::seconds(0.5));
    m.pulseControl(CoralPulseTrigger::newlyTrapped(1));
    EXPECT_EQ(glow.pulseCount(), 1);
    EXPECT_EQ(Access::control(m).coralPulse().lastPulseTime, first);

    // Showing the tray gets past the limit, because the user has just acted and expects an answer.
    // It still records its time.
    m.pulseControl(CoralPulseTrigger::trayShown());
    EXPECT_EQ(glow.pulseCount(), 2);
    EXPECT_GT(*Access::control(m).coralPulse().lastPulseTime, *first);
    EXPECT_EQ(glow.hitTest(Point{1, 1}), nullptr);
}

TEST(ControlAppearance, PulseReadsReduceMotionFromThePlatform) {
    Desk desk(*sim::builtinProfile("notch"));
    auto& m = *desk.manager;
    desk.mac.setReducesMotion(true);
    // The tray trigger is used for both pulses because it is not rate limited; no virtual time
    // passes between them. The setting is read at each pulse, so changing it takes effect on the
    // next one.
    m.pulseControl(CoralPulseTrigger::trayShown());
    ASSERT_TRUE(Access::control(m).decorations().glowView->currentPulse());
    EXPECT_TRUE(Access::control(m).decorations().glowView->currentPulse()->scaleValues.empty());
    desk.mac.setReducesMotion(false);
    m.pulseControl(CoralPulseTrigger::trayShown());
    EXPECT_EQ(Access::control(m).decorations().glowView->currentPulse()->scaleValues.size(), 3u);
}

TEST(ControlAppearance, DecorationsRedrawWhenTheSystemAppearanceChanges) {
    Desk desk;
    auto& m = *desk.manager;
    desk.features.hungryIcons->indicatorStyle = Style::compactCountPill;
    desk.features.hungryIcons->hungryApps = std::vector<HungryApp>{hungryApp("com.a", "A")};
    desk.mac.runUntilIdle();
    auto& badge = *Access::control(m).decorations().badgeView;
    ASSERT_FALSE(badge.isHidden());
    // Compares with a count taken after the badge has settled, so that exactly one redraw can be
    // put down to the appearance change.
    const int before = badge.displayRequests();
    desk.mac.setDarkAppearance(true);
    desk.mac.runUntilIdle();
    EXPECT_EQ(badge.effectiveAppearance(), ui::Appearance::darkAqua);
    EXPECT_EQ(badge.displayRequests(), before + 1);
    ui::RecordingContext context(badge.effectiveAppearance());
    badge.draw(context);
    EXPECT_EQ(context.ops.at(0).color, GlyphBadgeView::countPillColors(ui::Appearance::darkAqua).fill);
}

TEST(ControlAppearance, ThePictureShowsTheCountPillInItsInk) {
    Desk desk;
    auto& m = *desk.manager;
    desk.mac.setDarkAppearance(true);
    desk.features.hungryIcons->indicatorStyle = Style::compactCountPill;
    desk.features.hungryIcons->hungryApps =
        std::vector<HungryApp>{hungryApp("com.a", "A"), hungryApp("com.b", "B")};
    desk.mac.runUntilIdle();
    const auto frame = m.controlItem()->frameOnScreen();
    ASSERT_TRUE(frame);
    const ui::Raster r = sim::screenPicture(desk.mac, &desk.app);
    // The pill's left part (leaf and count) holds pixels of the dark ink (255, 191, 74).
    const double top = desk.mac.screens().front().frame.maxY() - frame->maxY();
    int ink = 0;
    for (int y = static_cast<int>(top * 2); y < static_cast<int>((top + frame->height()) * 2); ++y)
        for (int x = static_cast<int>(frame->minX() * 2); x < static_cast<int>((frame->minX() + 27) * 2);
             ++x) {
            const ui::Pixel p = r.pixel(x, y);
            // The limits form a band around the ink colour instead of an exact match, so that
            // pixels blended at the edges of the leaf and digit can count as well.
            if (p.r > 200 && p.g > 140 && p.g < 210 && p.b < 130) ++ink;
        }
    EXPECT_GT(ink, 20);
}

TEST(ControlAppearance, PulseWithoutRoomStillCountsAsAPulse) {
    Desk desk; // 24 points high: the 26-point glow cannot be placed
    auto& m = *desk.manager;
    m.pulseControl(CoralPulseTrigger::trayShown());
    // The time is recorded even though nothing could be shown, so later trapped-item pulses are
    // limited as usual. The glow view is not attached to any parent in that case.
    EXPECT_TRUE(Access::control(m).coralPulse().lastPulseTime);
    EXPECT_EQ(Access::control(m).decorations().glowView->pulseCount(), 0);
    EXPECT_EQ(Access::control(m).decorations().glowView->superview(), nullptr);
}
