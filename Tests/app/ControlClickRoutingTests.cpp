#include "Platform/ui/Popover.hpp"
#include "Sources/hiding/OwnStatusItems.hpp"
#include "Tests/app/ControlTestSupport.hpp"
#include "Tests/support/ManagerTestAccess.hpp"

#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Logger.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"

#include <gtest/gtest.h>

using namespace control_test;
using R = ControlClickRoute;
using Access = MenuBarManager::TestAccess;

namespace {

// The first-run hint shown over the bar, collapsed or not, as Corvane shows it after its first start.
void showHint(MenuBarManager& m, bool collapsed) {
    ASSERT_TRUE(m.collapse(collapsed));
    ns::standardUserDefaults().set("Varnholt.pendingFirstRunHint", true);
    m.controlShell().showFirstRunHintIfPending();
    ASSERT_TRUE(m.controlShell().isFirstRunHintShown());
}

} // namespace

TEST(ControlClickRouting, RoutesInPriorityOrder) {
    struct Case {
        ControlClickRouting::Inputs in;
        R route;
    };
    using In = ControlClickRouting::Inputs;
    const std::vector<Case> cases = {
        {In{}, R::toggleCollapse},
        {In{.firstRunHintWasShown = true, .pendingArrivalCount = 2}, R::showConfiguration},
        {In{.pendingArrivalCount = 1, .hungryAppCount = 1}, R::showNewArrivals},
        {In{.hungryAppCount = 1}, R::revealHungryApps},
        {In{.hungryAppCount = 1, .isTrayVisible = true}, R::toggleCollapse},
        {In{.hungryAppCount = 1, .isHungryAppsPopoverShown = true}, R::toggleCollapse},
        // Collapsed, revealing expands first, so the tray does not stand in the way.
        {In{.hungryAppCount = 1, .isCollapsed = true, .isTrayVisible = true}, R::revealHungryApps},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ControlClickRouting::route(cases[i].in), cases[i].route);
    }
}

TEST(ControlClickRouting, MarksSwallowForOneSecond) {
    EXPECT_FALSE(ControlClickRouting::swallows(std::nullopt, 10));
    EXPECT_TRUE(ControlClickRouting::swallows(9.5, 10));
    EXPECT_TRUE(ControlClickRouting::swallows(9.01, 10));
    EXPECT_FALSE(ControlClickRouting::swallows(9.0, 10));
}

TEST(ControlClick, LeftClickTogglesAndRightClickOnlyOpensTheMenu) {
    Desk desk;
    desk.clickControl();
    desk.mac.runFor(rt::seconds(3));
    EXPECT_TRUE(desk.manager->isCollapsed.get()) << desk.manager->errorMessage.get().value_or("");
    desk.clickControl(ui::MouseButton::right);
    EXPECT_TRUE(desk.app.isMenuOpen());
    desk.driver.dismissMenu();
    EXPECT_TRUE(desk.manager->isCollapsed.get());
    desk.clickControl();
    desk.mac.runFor(rt::seconds(1));
    EXPECT_FALSE(desk.manager->isCollapsed.get());
}

TEST(ControlClick, ReleaseRightAfterTheHintClosedIsSwallowedOnce) {
    Desk desk;
    auto& m = *desk.manager;
    Access::firstRunHintClosedByControlPressAt(m) = ns::systemUptime();
    Access::noticeControlPress(m).markedAt = ns::systemUptime();
    desk.clickControl();
    desk.mac.runFor(rt::seconds(0.3));
    EXPECT_FALSE(m.isCollapsed.get());
    EXPECT_FALSE(Access::firstRunHintClosedByControlPressAt(m));
    // The notice mark waits for the next release, which it swallows in turn.
    EXPECT_TRUE(Access::noticeControlPress(m).markedAt);
    desk.clickControl();
    desk.mac.runFor(rt::seconds(3));
    EXPECT_FALSE(m.isCollapsed.get());
    EXPECT_FALSE(Access::noticeControlPress(m).markedAt);
    desk.clickControl();
    desk.mac.runFor(rt::seconds(3));
    EXPECT_TRUE(m.isCollapsed.get());
}

TEST(ControlClick, StaleMarkIsClearedAndTheClickRouted) {
    Desk desk;
    auto& m = *desk.manager;
    Access::firstRunHintClosedByControlPressAt(m) = ns::systemUptime();
    desk.mac.runFor(rt::seconds(1.0));
    desk.clickControl();
    desk.mac.runFor(rt::seconds(3));
    EXPECT_FALSE(Access::firstRunHintClosedByControlPressAt(m));
    EXPECT_TRUE(m.isCollapsed.get());
}

TEST(ControlClick, RightClickWithAPendingHintDismissesItAndOpensTheMenu) {
    Desk desk;
    ns::standardUserDefaults().set("Varnholt.pendingFirstRunHint", true);
    desk.clickControl(ui::MouseButton::right);
    EXPECT_FALSE(ns::standardUserDefaults().boolValue("Varnholt.pendingFirstRunHint").value_or(true));
    EXPECT_TRUE(desk.app.isMenuOpen());
    desk.mac.runFor(rt::seconds(2));
    EXPECT_FALSE(desk.isPopoverShown());
}

TEST(ControlClick, PendingArrivalsTakeTheClickInsteadOfToggling) {
    Desk desk;
    NewArrival arrival;
    arrival.id = arrival.bundleIdentifier = "com.quillnote.mac";
    arrival.name = "Quillnote";
    desk.features.newArrivals->pending = std::vector<NewArrival>{arrival};
    rt::LogSink::shared().clear();
    desk.clickControl();
    desk.mac.runFor(rt::seconds(3));
    EXPECT_FALSE(desk.manager->isCollapsed.get());
    // The click went to the new arrivals, not to a toggle that was refused or undone.
    EXPECT_TRUE(rt::LogSink::shared().contains("Control click routed to showNewArrivals"));
    EXPECT_FALSE(rt::LogSink::shared().contains("Control click routed to toggleCollapse"));
    ASSERT_TRUE(desk.manager->newArrivalsPopover() && desk.manager->newArrivalsPopover()->isShown());

    // Once nothing is pending, a click closes the popover (and only that); the next one toggles.
    desk.features.newArrivals->pending = std::vector<NewArrival>{};
    desk.clickControl();
    desk.mac.runFor(rt::seconds(3));
    EXPECT_FALSE(desk.manager->newArrivalsPopover());
    EXPECT_FALSE(rt::LogSink::shared().contains("Control click routed to toggleCollapse"));
    desk.clickControl();
    desk.mac.runFor(rt::seconds(3));
    EXPECT_TRUE(rt::LogSink::shared().contains("Control click routed to toggleCollapse"));
    EXPECT_TRUE(desk.manager->isCollapsed.get());
}

TEST(ControlClick, ClickWhileConfigureIsOpenClosesItWithoutTheAutomaticCollapse) {
    Desk desk;
    auto& m = *desk.manager;
    desk.openConfiguration();
    ASSERT_TRUE(desk.isPopoverShown());
    ns::standardUserDefaults().set("Varnholt.shouldStartCollapsed", false);
    // The press closes the popover; the release is then routed as a plain click (a toggle).
    desk.clickControl();
    EXPECT_FALSE(desk.isPopoverShown());
    EXPECT_FALSE(m.controlShell().restoresCollapsedStateAfterConfiguration());
    desk.mac.runFor(rt::seconds(3));
    EXPECT_TRUE(m.isCollapsed.get());
    // The user's own toggle is remembered; the popover's automatic collapse never is.
    EXPECT_TRUE(ns::standardUserDefaults().boolValue("Varnholt.shouldStartCollapsed").value_or(false));
}

// Configure opened from the menu on a collapsed bar. However long the button is held, a click on the
// control ends as a quick one does: the press closes Configure without its automatic collapse (which
// would otherwise run while the button is down and be undone by the release), and the release is
// routed as any click. A left click toggles the bar Configure expanded, so it collapses, and the
// user's toggle is stored; a right click opens the menu over the bar as it is.
TEST(ControlClick, ClickHeldWhileConfigureIsOpenEndsAsAQuickOneDoes) {
    for (const auto button : {ui::MouseButton::left, ui::MouseButton::right}) {
        for (const double hold : {0.0, 0.15, 0.45, 0.5, 0.6, 2.0}) {
            SCOPED_TRACE(testing::Message()
                         << (button == ui::MouseButton::left ? "left " : "right ") << hold);
            Desk desk;
            auto& m = *desk.manager;
            ASSERT_TRUE(m.collapse(true));
            desk.openConfiguration();
            ASSERT_TRUE(desk.isPopoverShown());
            ASSERT_FALSE(m.isCollapsed.get());

            desk.holdControl(hold, button);
            EXPECT_FALSE(desk.isPopoverShown());
            desk.mac.runFor(rt::seconds(3));
            const bool left = button == ui::MouseButton::left;
            EXPECT_EQ(m.isCollapsed.get(), left) << m.errorMessage.get().value_or("");
            EXPECT_EQ(desk.app.isMenuOpen(), !left);
            EXPECT_TRUE(
                ns::standardUserDefaults().boolValue("Varnholt.shouldStartCollapsed").value_or(false));
        }
    }
}

TEST(ControlClick, WithTheHintShownAClickOpensConfigureEvenWithArrivalsPending) {
    Desk desk;
    auto& m = *desk.manager;
    ASSERT_NO_FATAL_FAILURE(showHint(m, false));
    NewArrival arrival;
    arrival.id = arrival.bundleIdentifier = "com.quillnote.mac";
    arrival.name = "Quillnote";
    desk.features.newArrivals->pending = std::vector<NewArrival>{arrival};

    desk.clickControl();
    EXPECT_FALSE(m.controlShell().isFirstRunHintShown());
    EXPECT_FALSE(ns::standardUserDefaults().boolValue("Varnholt.pendingFirstRunHint").value_or(true));
    desk.mac.runFor(rt::seconds(2));
    EXPECT_TRUE(desk.isPopoverShown());
}

// The release is swallowed whether it comes before Configure has opened or after (the button held
// while it opened), and it leaves Configure's restore alone: closed with nothing changed, Configure
// collapses the bar again as it does when opened from the menu.
TEST(ControlClick, HintClosedByAPressOnTheGlyphOpensConfigureAndSwallowsTheRelease) {
    for (const double hold : {0.0, 0.6}) {
        SCOPED_TRACE(hold);
        Desk desk;
        auto& m = *desk.manager;
        ASSERT_NO_FATAL_FAILURE(showHint(m, true));

        desk.holdControl(hold);
        EXPECT_FALSE(Access::firstRunHint(m));
        EXPECT_FALSE(ns::standardUserDefaults().boolValue("Varnholt.pendingFirstRunHint").value_or(true));
        EXPECT_FALSE(
            Access::firstRunHintClosedByControlPressAt(m)); // read and cleared by the swallowed release
        desk.mac.runFor(rt::seconds(2));
        EXPECT_TRUE(desk.isPopoverShown());
        // Configure expanded the bar for itself; the release did not toggle it back.
        EXPECT_FALSE(m.isCollapsed.get());
        EXPECT_TRUE(ns::standardUserDefaults().boolValue("Varnholt.shouldStartCollapsed").value_or(false));

        desk.driver.pressEscape();
        desk.mac.runFor(rt::seconds(2));
        EXPECT_FALSE(desk.isPopoverShown());
        EXPECT_TRUE(m.isCollapsed.get()) << m.errorMessage.get().value_or("");
        EXPECT_TRUE(ns::standardUserDefaults().boolValue("Varnholt.shouldStartCollapsed").value_or(false));
    }
}

TEST(ControlClick, HintClosedElsewhereOnlyClearsThePendingHint) {
    Desk desk;
    auto& m = *desk.manager;
    ASSERT_NO_FATAL_FAILURE(showHint(m, false));
    desk.driver.click(Point{200, 500});
    desk.mac.runFor(rt::seconds(2));
    EXPECT_FALSE(Access::firstRunHint(m));
    EXPECT_FALSE(ns::standardUserDefaults().boolValue("Varnholt.pendingFirstRunHint").value_or(true));
    EXPECT_FALSE(desk.isPopoverShown());
    EXPECT_TRUE(m.isCollapsed.get());
}

// A menu bar item is usually clicked with the pointer thrown against the top of the screen; that
// press is on the glyph as much as one in its middle.
TEST(ControlClick, HintClosedByAPressAnywhereOnTheGlyphOpensConfigure) {
    for (const double fromTop : {0.0, 0.5, 11.0}) {
        SCOPED_TRACE(fromTop);
        Desk desk;
        auto& m = *desk.manager;
        ASSERT_NO_FATAL_FAILURE(showHint(m, true));
        const auto glyph = m.statusItems().controlGlyphScreenFrame();
        ASSERT_TRUE(glyph);

        desk.driver.click(Point{glyph->midX(), glyph->maxY() - fromTop});
        desk.mac.runUntilIdle();
        EXPECT_FALSE(Access::firstRunHint(m));
        desk.mac.runFor(rt::seconds(2));
        EXPECT_TRUE(desk.isPopoverShown());
        EXPECT_FALSE(m.isCollapsed.get());
        EXPECT_TRUE(ns::standardUserDefaults().boolValue("Varnholt.shouldStartCollapsed").value_or(false));
    }
}

// Only a primary press on the glyph turns the hint's closing into Configure. A right press closes
// the hint and opens the menu, as every right click does; Escape with the pointer resting on the
// glyph just closes it.
TEST(ControlClick, HintClosedOtherwiseThanByAPrimaryPressOnTheGlyphOpensNoConfigure) {
    enum class Close { rightClick, escapeOverGlyph };
    for (const Close how : {Close::rightClick, Close::escapeOverGlyph}) {
        SCOPED_TRACE(static_cast<int>(how));
        Desk desk;
        auto& m = *desk.manager;
        ASSERT_NO_FATAL_FAILURE(showHint(m, true));

        if (how == Close::rightClick) {
            desk.clickControl(ui::MouseButton::right);
            EXPECT_TRUE(desk.app.isMenuOpen());
        } else {
            const auto glyph = m.statusItems().controlGlyphScreenFrame();
            ASSERT_TRUE(glyph);
            desk.driver.moveMouse(Point{glyph->midX(), glyph->midY()});
            desk.driver.pressEscape();
            desk.mac.runUntilIdle();
        }
        EXPECT_FALSE(Access::firstRunHint(m));
        EXPECT_FALSE(Access::firstRunHintClosedByControlPressAt(m));
        desk.mac.runFor(rt::seconds(2));
        EXPECT_FALSE(desk.isPopoverShown());
        EXPECT_TRUE(m.isCollapsed.get());
        if (how != Close::rightClick) continue;
        // The menu opens again on the next right click once Escape closed it.
        desk.driver.pressEscape();
        desk.mac.runUntilIdle();
        ASSERT_FALSE(desk.app.isMenuOpen());
        desk.clickControl(ui::MouseButton::right);
        EXPECT_TRUE(desk.app.isMenuOpen());
    }
}
