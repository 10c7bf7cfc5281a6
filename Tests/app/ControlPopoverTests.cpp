#include "Sources/hiding/OwnStatusItems.hpp"
#include "Tests/app/ControlTestSupport.hpp"

#include <gtest/gtest.h>

using namespace control_test;

namespace {

std::optional<bool> storedBool(const char* key) {
    return ns::standardUserDefaults().boolValue(key);
}

} // namespace

TEST(ControlPopover, OpensUnderTheGlyphAfterExpandingAndRescanning) {
    Desk desk;
    auto& m = *desk.manager;
    ASSERT_TRUE(m.collapse(true));
    m.errorMessage = std::string("Earlier failure");
    ns::standardUserDefaults().remove("Varnholt.didPresentInitialConfiguration");

    m.showConfiguration();
    // Expanded at once, without touching the stored preference; the popover waits for the scan.
    EXPECT_FALSE(m.isCollapsed.get());
    EXPECT_TRUE(storedBool("Varnholt.shouldStartCollapsed").value_or(false));
    EXPECT_FALSE(m.errorMessage.get());
    EXPECT_TRUE(m.controlShell().isConfigurationOpening());
    desk.mac.runFor(rt::seconds(0.17));
    EXPECT_FALSE(desk.isPopoverShown());

    desk.mac.runFor(rt::seconds(2));
    ASSERT_TRUE(desk.isPopoverShown());
    EXPECT_FALSE(m.controlShell().isConfigurationOpening());
    EXPECT_TRUE(m.controlShell().isConfigurationShown());
    EXPECT_EQ(desk.popover()->contentSize(), (Size{390, 560}));
    EXPECT_EQ(desk.popover()->behavior(), ui::PopoverBehavior::transient);
    EXPECT_EQ(desk.popover()->preferredEdge(), ui::RectEdge::minY);
    EXPECT_EQ(desk.popover()->anchorOnScreen(), *m.statusItems().controlGlyphScreenFrame());
    EXPECT_TRUE(storedBool("Varnholt.didPresentInitialConfiguration").value_or(false));
}

TEST(ControlPopover, ShowingAgainWhileShownChangesNothing) {
    Desk desk;
    auto& m = *desk.manager;
    desk.openConfiguration();
    ASSERT_TRUE(desk.isPopoverShown());
    ns::standardUserDefaults().remove("Varnholt.didPresentInitialConfiguration");
    const auto request = m.controlShell().latestConfigurationRequest();
    m.showConfiguration();
    EXPECT_EQ(m.controlShell().latestConfigurationRequest(), request);
    EXPECT_FALSE(m.controlShell().isConfigurationOpening());
    EXPECT_FALSE(storedBool("Varnholt.didPresentInitialConfiguration"));
    desk.mac.runFor(rt::seconds(1));
    EXPECT_EQ(desk.popover()->showCount(), 1);
}

TEST(ControlPopover, ANewerRequestSupersedesThePendingOne) {
    Desk desk;
    auto& m = *desk.manager;
    m.showConfiguration();
    desk.mac.runFor(rt::seconds(0.1));
    m.showConfiguration();
    desk.mac.runFor(rt::seconds(0.1));
    EXPECT_FALSE(desk.isPopoverShown()); // the first would have shown by now
    desk.mac.runFor(rt::seconds(2));
    EXPECT_TRUE(desk.isPopoverShown());
    EXPECT_EQ(desk.popover()->showCount(), 1);
    EXPECT_FALSE(m.controlShell().isConfigurationOpening());
}

TEST(ControlPopover, ClosingRestoresTheCollapsedStateItWasOpenedIn) {
    Desk desk;
    auto& m = *desk.manager;
    ASSERT_TRUE(m.collapse(true));
    desk.openConfiguration();
    ASSERT_TRUE(desk.isPopoverShown());
    EXPECT_FALSE(m.isCollapsed.get());

    desk.popover()->performClose();
    EXPECT_FALSE(m.controlShell().isConfigurationShown());
    desk.mac.runFor(rt::seconds(0.07));
    EXPECT_FALSE(m.isCollapsed.get());
    desk.mac.runFor(rt::seconds(3));
    EXPECT_TRUE(m.isCollapsed.get()) << m.errorMessage.get().value_or("");
    EXPECT_TRUE(storedBool("Varnholt.shouldStartCollapsed").value_or(false));
}

TEST(ControlPopover, ClosingWhenOpenedExpandedLeavesTheBarExpanded) {
    Desk desk;
    auto& m = *desk.manager;
    desk.openConfiguration();
    desk.popover()->performClose();
    desk.mac.runFor(rt::seconds(3));
    EXPECT_FALSE(m.isCollapsed.get());
    EXPECT_FALSE(storedBool("Varnholt.shouldStartCollapsed").value_or(false));
}

TEST(ControlPopover, AChangeOfTheHiddenSetWhileConfigureHoldsTheBarKeepsItCollapsed) {
    // Configure opened over a collapsed bar: the change comes while it opens, while it shows, or
    // just after it closed, before its own collapse ran. Each time the item is moved and the bar
    // ends collapsed, the stored start state untouched.
    enum class Moment { opening, shown, closing };
    for (const Moment moment : {Moment::opening, Moment::shown, Moment::closing}) {
        SCOPED_TRACE(static_cast<int>(moment));
        Desk desk;
        auto& m = *desk.manager;
        m.hiddenItemIdentifiers =
            std::set<std::string>{"com.quillnote.mac::identifier:com.quillnote.mac.status"};
        ASSERT_TRUE(m.collapse(true));
        ns::standardUserDefaults().remove("Varnholt.shouldStartCollapsed");
        if (moment == Moment::opening) {
            m.showConfiguration();
            desk.mac.runFor(rt::seconds(0.05));
        } else {
            desk.openConfiguration();
            ASSERT_TRUE(desk.isPopoverShown());
            if (moment == Moment::closing) {
                desk.popover()->performClose();
                desk.mac.runFor(rt::seconds(0.02));
            }
        }
        ASSERT_FALSE(m.isCollapsed.get());
        m.adoptHiddenRules({});
        desk.mac.runFor(rt::seconds(15));
        EXPECT_TRUE(m.isCollapsed.get()) << m.errorMessage.get().value_or("");
        const MenuBarItem* quill = desk.item("com.quillnote.mac::identifier:com.quillnote.mac.status");
        ASSERT_NE(quill, nullptr);
        EXPECT_EQ(quill->snapshot.zone, MenuBarZone::visible);
        EXPECT_FALSE(storedBool("Varnholt.shouldStartCollapsed").has_value());
    }
}

TEST(ControlPopover, ACancelledRestoreNeverCollapsesEvenMidWay) {
    // Cancelled while it sleeps, or while it checks the layout and rescans: either way the bar
    // stays as the user's click left it.
    for (const double delay : {0.02, 0.2}) {
        SCOPED_TRACE(delay);
        Desk desk;
        auto& m = *desk.manager;
        ASSERT_TRUE(m.collapse(false));
        desk.openConfiguration();
        desk.popover()->performClose();
        desk.mac.runFor(rt::seconds(delay));
        m.controlShell().cancelPendingPopoverRestore();
        desk.mac.runFor(rt::seconds(3));
        EXPECT_FALSE(m.isCollapsed.get());
    }
}

TEST(ControlPopover, AFailedOpeningSaysSoAndIsNotRecordedAsPresented) {
    Desk desk;
    auto& m = *desk.manager;
    ns::standardUserDefaults().remove("Varnholt.didPresentInitialConfiguration");
    const double openedAt = ns::systemUptime();
    m.showConfiguration();
    // The control leaves the menu bar just as the opening's rescan ends. The expand's own rescans
    // (0.08, 0.2 and 0.45 s in) end before it: the opening rescans after its geometry check.
    bool armed = true;
    auto subscription = m.isScanning.onChange([&](bool scanning) {
        if (scanning || !armed || ns::systemUptime() < openedAt + 0.5) return;
        armed = false;
        m.removeStatusItems();
    });
    // Read the outcome as the opening ends: the expand's later rescans report the missing control.
    desk.mac.loop().runUntil([&] { return !armed && !m.controlShell().isConfigurationOpening(); },
                             rt::seconds(3));
    ASSERT_FALSE(armed);
    EXPECT_FALSE(desk.isPopoverShown());
    EXPECT_FALSE(m.controlShell().isConfigurationOpening());
    EXPECT_EQ(m.errorMessage.get(), "The menu bar control moved while Configure was opening. Try again.");
    EXPECT_FALSE(storedBool("Varnholt.didPresentInitialConfiguration").value_or(false));
}

TEST(ControlPopover, NoControlWindowMeansNoOpening) {
    Desk desk;
    auto& m = *desk.manager;
    m.removeStatusItems();
    desk.mac.runUntilIdle();
    ASSERT_EQ(desk.controlButton().window(), nullptr);
    const auto request = m.controlShell().latestConfigurationRequest();
    m.showConfiguration();
    EXPECT_EQ(m.controlShell().latestConfigurationRequest(), request);
    EXPECT_FALSE(m.controlShell().isConfigurationOpening());
}

// The manager released while the popover still has work pending: the collapse that follows its
// close on a bar it found collapsed, or an opening that has not shown yet. The manager goes at once
// and that work goes with it, without ever running another step.
TEST(ControlPopover, PendingWorkEndsWithTheManager) {
    struct Case {
        const char* name;
        bool closedOnCollapsedBar;
    };
    for (const Case k : {Case{"restore after close", true}, Case{"opening", false}}) {
        SCOPED_TRACE(k.name);
        Desk desk;
        auto& m = *desk.manager;
        if (k.closedOnCollapsedBar) {
            ASSERT_TRUE(m.collapse(false));
            desk.openConfiguration();
            ASSERT_TRUE(desk.isPopoverShown());
            desk.popover()->performClose();
            ASSERT_FALSE(m.isCollapsed.get());
        } else {
            m.showConfiguration();
        }
        desk.mac.runFor(rt::seconds(0.02));
        std::weak_ptr<MenuBarManager> watch = desk.manager;
        int written = 0;
        auto writes =
            ns::standardUserDefaults().observeAll([&](const std::string&, const auto&) { written += 1; });
        desk.manager.reset();
        EXPECT_TRUE(watch.expired()) << "a waiting task kept the manager alive";
        const int writtenByRelease = written;
        desk.mac.runFor(rt::seconds(3));
        EXPECT_EQ(written, writtenByRelease);
        EXPECT_TRUE(desk.mac.itemsOf(desk.mac.ownPid()).empty());
    }
}
