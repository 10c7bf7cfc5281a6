#include "Tests/app/ControlTestSupport.hpp"

#include <gtest/gtest.h>

using namespace control_test;
using Style = HungryGlyphIndicatorStyle;

namespace {

MenuBarGlyphBadges badges(bool arrivals, int hungry, Style style) {
    return {arrivals, hungry, style};
}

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
    EXPECT_EQ(HungryCountPill::textWidth("9+"), 14);
    const auto three = badges(false, 3, Style::compactCountPill);
    EXPECT_EQ(three.hungryPillText(), "3");
    EXPECT_EQ(three.hungryPillWidth(), 27);
    const auto twelve = badges(false, 12, Style::compactCountPill);
    EXPECT_EQ(twelve.hungryPillText(), "9+");
    EXPECT_EQ(twelve.hungryPillWidth(), 34);
    EXPECT_EQ(badges(false, 9, Style::compactCountPill).hungryPillWidth(), 27);
}

TEST(ControlBadges, LengthAndAlphaByState) {
    const double t = 24;
    EXPECT_EQ(controlItemLength(badges(false, 0, Style::compactCountPill), t), ui::StatusItem::squareLength);
    EXPECT_EQ(controlItemLength(badges(false, 2, Style::cornerBadgeDot), t), ui::StatusItem::squareLength);
    // The 27-point pill, 2 points of gap and the square glyph, rounded up to whole points.
    EXPECT_EQ(controlItemLength(badges(false, 3, Style::compactCountPill), t), 53);
    EXPECT_EQ(controlItemLength(badges(false, 12, Style::compactCountPill), 22.5), 59);

    EXPECT_EQ(controlItemAlpha(true, badges(false, 0, Style::compactCountPill)), 1.0);
    EXPECT_EQ(controlItemAlpha(false, badges(false, 0, Style::compactCountPill)), 0.55);
    EXPECT_EQ(controlItemAlpha(false, badges(false, 1, Style::tintedGlyph)), 1.0);
    EXPECT_EQ(controlItemAlpha(false, badges(true, 0, Style::tintedGlyph)), 0.55);
}

TEST(ControlBadges, DecorationFrameCentresAndClamps) {
    const Rect bounds(0, 0, 60, 24);
    EXPECT_EQ(MenuBarControlDecorations::decorationFrame({32, 22}, Rect(36, 0, 24, 24), bounds),
              Rect(28, 1, 32, 22));
    // Near the right edge it is pushed back inside.
    EXPECT_EQ(MenuBarControlDecorations::decorationFrame({34, 26}, Rect(36, 0, 24, 24), Rect(0, 0, 60, 30)),
              Rect(26, 0, 34, 26));
    EXPECT_EQ(MenuBarControlDecorations::decorationFrame({32, 22}, Rect(0, 0, 10, 24), bounds),
              Rect(0, 1, 32, 22));
    EXPECT_FALSE(
        MenuBarControlDecorations::decorationFrame({34, 26}, Rect(0, 0, 24, 24), Rect(0, 0, 24, 24)));
    EXPECT_FALSE(MenuBarControlDecorations::decorationFrame({32, 22}, Rect(5, 5, 0, 0), bounds));
}

TEST(ControlBadges, TrailingAndTintedImages) {
    auto glyph = ui::Image::systemSymbol("chevron.left.2", "Hide");
    ASSERT_TRUE(glyph);
    glyph->setTemplate(true);
    EXPECT_EQ(EnergyIndicatorStyle::trailing(glyph, 24, 24), glyph);
    EXPECT_EQ(EnergyIndicatorStyle::trailing(glyph, 24, ui::StatusItem::squareLength), glyph);

    auto wide = EnergyIndicatorStyle::trailing(glyph, 24, 60);
    ASSERT_NE(wide, glyph);
    EXPECT_EQ(wide->size().width, 60);
    EXPECT_TRUE(wide->isTemplate());
    EXPECT_EQ(wide->accessibilityDescription(), "Hide");
    ASSERT_EQ(wide->layers().size(), 1u);
    EXPECT_EQ(wide->layers()[0].rect.minX(), 36 + (24 - glyph->size().width) / 2);

    auto amber = EnergyIndicatorStyle::tinted(glyph, EnergyIndicatorStyle::amber());
    EXPECT_FALSE(amber->isTemplate());
    EXPECT_EQ(amber->accessibilityDescription(), "Hide");
    ASSERT_EQ(amber->layers().size(), 1u);
    EXPECT_EQ(amber->layers()[0].fill, EnergyIndicatorStyle::amber());
}

TEST(ControlBadges, BadgeViewDrawsArrivalAndEnergyDots) {
    GlyphBadgeView view;
    view.setFrame(Rect(0, 0, 24, 24));
    view.badges = badges(true, 1, Style::cornerBadgeDot);
    const auto marks = view.marks();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].rect, Rect(16, 16, 6, 6));
    EXPECT_EQ(marks[0].color, CoralPulseStyle::innerColor());
    EXPECT_EQ(marks[1].rect, Rect(16, 2, 6, 6));
    EXPECT_EQ(marks[1].color, EnergyIndicatorStyle::amber());
    EXPECT_EQ(view.hitTest(Point{5, 5}), nullptr);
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
    EXPECT_TRUE(m.controlDecorations().badgeView->isHidden());

    // Collapsed.
    ASSERT_TRUE(m.collapse(false)) << m.errorMessage.get().value_or("");
    EXPECT_EQ(button.toolTip(), "Corvane: click to reveal hidden items; right-click to configure");
    EXPECT_EQ(button.accessibilityLabel(), "Show hidden menu bar items");
    EXPECT_EQ(button.alphaValue(), 1.0);
    EXPECT_EQ(button.image()->name(), "chevron.right.2");
    m.expand(false);

    // Three hungry apps with the count pill: the item widens and says why.
    desk.features.hungryIcons->indicatorStyle = Style::compactCountPill;
    desk.features.hungryIcons->hungryApps =
        std::vector<HungryApp>{hungryApp("com.a", "A"), hungryApp("com.b", "B"), hungryApp("com.c", "C")};
    desk.mac.runUntilIdle();
    ASSERT_EQ(thickness, 24);
    EXPECT_EQ(m.controlItem()->length(), 53); // the 27-point pill, 2 points of gap, the 24-point glyph
    EXPECT_EQ(button.accessibilityLabel(),
              "Hide configured menu bar items; 3 hidden apps are using significant energy");
    EXPECT_EQ(button.toolTip(), "Corvane: click to hide configured items; right-click to configure\n"
                                "3 hidden apps are using significant energy.");
    EXPECT_EQ(button.image()->size().width, m.controlItem()->length());
    auto& badge = *m.controlDecorations().badgeView;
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
    EXPECT_FALSE(badge.isHidden());
}

TEST(ControlAppearance, BundleImageIsCopiedNeverChanged) {
    Desk desk;
    auto shared = std::make_shared<ui::Image>(ui::Image::Kind::named, "MenuBarIcon", Size{18, 18});
    shared->setAccessibilityDescription("original");
    ui::Image::registerNamed("MenuBarIcon", shared);
    desk.manager->updateControlIcon();
    auto image = desk.controlButton().image();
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

TEST(ControlAppearance, TrayPillNeedsRoomElseTheButtonIsHighlighted) {
    Desk desk;
    auto& m = *desk.manager;
    auto& button = desk.controlButton();
    auto& pill = *m.controlDecorations().pillView;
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
    EXPECT_EQ(pill.frame().maxX(), content->bounds().maxX());
    EXPECT_EQ(content->subviews().front().get(), &pill); // below its siblings
    EXPECT_EQ(content->subviews().back().get(), m.controlDecorations().badgeView.get());

    m.isTrayVisible = false;
    m.updateControlIcon();
    EXPECT_TRUE(pill.isHidden());
    EXPECT_FALSE(button.isHighlighted());
}

TEST(ControlAppearance, CoralPulseIsRateLimitedForTrappedItemsOnly) {
    Desk desk(*sim::builtinProfile("notch")); // a 37-point bar leaves room for the glow
    auto& m = *desk.manager;
    auto& glow = *m.controlDecorations().glowView;

    m.pulseControl(CoralPulseTrigger::newlyTrapped(0));
    EXPECT_FALSE(m.coralPulse().lastPulseTime);
    EXPECT_EQ(glow.pulseCount(), 0);

    m.pulseControl(CoralPulseTrigger::newlyTrapped(2));
    const auto first = m.coralPulse().lastPulseTime;
    ASSERT_TRUE(first);
    EXPECT_EQ(glow.pulseCount(), 1);
    ASSERT_TRUE(glow.currentPulse());
    EXPECT_EQ(glow.currentPulse()->scaleValues, (std::vector<double>{0.7, 1.05, 1.2}));
    EXPECT_EQ(glow.frame().size, (Size{34, 26}));

    desk.mac.runFor(rt::seconds(0.5));
    m.pulseControl(CoralPulseTrigger::newlyTrapped(1));
    EXPECT_EQ(glow.pulseCount(), 1);
    EXPECT_EQ(m.coralPulse().lastPulseTime, first);

    m.pulseControl(CoralPulseTrigger::trayShown());
    EXPECT_EQ(glow.pulseCount(), 2);
    EXPECT_GT(*m.coralPulse().lastPulseTime, *first);
    EXPECT_EQ(glow.hitTest(Point{1, 1}), nullptr);
}

TEST(ControlAppearance, PulseWithoutRoomStillCountsAsAPulse) {
    Desk desk; // 24 points high: the 26-point glow cannot be placed
    auto& m = *desk.manager;
    m.pulseControl(CoralPulseTrigger::trayShown());
    EXPECT_TRUE(m.coralPulse().lastPulseTime);
    EXPECT_EQ(m.controlDecorations().glowView->pulseCount(), 0);
    EXPECT_EQ(m.controlDecorations().glowView->superview(), nullptr);
}
