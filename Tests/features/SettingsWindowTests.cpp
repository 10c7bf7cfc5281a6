/*
 * Exercises the settings window and its one pane against live feature objects on a simulated
 * desktop. Some tests show the window and act on it through a driver, then read the features to
 * see that the edit arrived; others build the pane directly and inspect its text or its resolved
 * node tree. The features are the shared state: the pane reads from them and writes back to them,
 * while the window is created on the first show and reused afterwards. After an edit the event
 * loop has to run until idle before the redrawn window is examined.
 */
#include "Sources/features/SettingsWindowController.hpp"
#include "Tests/app/ControlTestSupport.hpp"

#include "Platform/ui/TabViewController.hpp"
#include "Platform/ui/view/Resolved.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/sync/CloudSync.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace control_test;
using namespace std::chrono_literals;
using ui::view::ResolvedNode;
using ui::view::Role;

namespace {

// The controller is initialised from the features of the base class, which are constructed first.
// Each call to pane builds a new view over those same features, so it reflects whatever a test has
// just set.
struct SettingsDesk : Desk {
    SettingsWindowController controller{features};
    CloudSyncService& sync() { return *features.cloudSync; }
    FeatureSettingsView pane() { return {*features.newArrivals, *features.hungryIcons, *features.cloudSync}; }
    // The match is on the exact text. The walk has no early exit, so the guard keeps the first hit
    // in tree order. The result points into the tree passed in and is valid only as long as that
    // tree is.
    const ResolvedNode* find(const ResolvedNode& root, const std::string& text) {
        const ResolvedNode* found = nullptr;
        root.forEach([&](const ResolvedNode& n) {
            if (!found && n.role() == Role::text && n.n().text == text) found = &n;
        });
        return found;
    }
};

} // namespace

TEST(SettingsWindow, OneWindowTitledAfterItsGeneralTab) {
    SettingsDesk desk;
    EXPECT_FALSE(desk.controller.window());
    desk.controller.show(std::nullopt);
    auto window = desk.controller.window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), "General");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_FALSE(window->hasStyle(ui::WindowStyle::resizable));
    // The cast gives null if the content is some other kind of controller, so the check after it
    // has to come before any use of the tabs.
    auto* tabs = dynamic_cast<ui::TabViewController*>(window->contentViewController().get());
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->tabStyle(), ui::TabStyle::toolbar);
    ASSERT_EQ(tabs->tabViewItems().size(), 1u);
    EXPECT_EQ(tabs->tabViewItems()[0].identifier, "general");
    EXPECT_EQ(tabs->selectedTabViewItemIndex(), 0);
    EXPECT_EQ(window->contentView()->frame().width(), 460);

    // Closing only orders it out; the next show brings the same window back.
    desk.driver.closeWindow(*window);
    EXPECT_FALSE(window->isVisible());
    desk.controller.show(SettingsWindowController::Pane::general);
    // Holding the first pointer across the close lets this comparison prove that the same window
    // returned, not a new one with the same title.
    EXPECT_EQ(desk.controller.window(), window);
    EXPECT_TRUE(window->isVisible());

    EXPECT_EQ(SettingsWindowController::pane("general"), SettingsWindowController::Pane::general);
    // An identifier that names no pane gives an empty result rather than falling back to the
    // general pane.
    EXPECT_EQ(SettingsWindowController::pane("pins"), std::nullopt);
}

// A controller given no features still opens a window with its tab controller in place; just the
// list of tabs is empty.
TEST(SettingsWindow, WithoutFeaturesTheWindowHasNoPane) {
    SettingsDesk desk;
    SettingsWindowController bare{std::nullopt};
    bare.show(std::nullopt);
    auto* tabs = dynamic_cast<ui::TabViewController*>(bare.window()->contentViewController().get());
    ASSERT_TRUE(tabs);
    EXPECT_TRUE(tabs->tabViewItems().empty());
}

TEST(SettingsWindow, TheStatusLineFollowsTheSyncStatus) {
    SettingsDesk desk;
    using Kind = CloudSyncStatus::Kind;
    const rt::WallTime now = desk.mac.loop().clock().now();
    struct Case {
        CloudSyncStatus status;
        std::optional<rt::WallTime> lastSent;
        std::string text;
        bool warning;
    };
    // The relative times have a floor of one second: half a second ago and 30 seconds in the
    // future, as a clock moved back would leave it, both read "1 second ago". Being signed out is
    // not a warning, whereas an unavailable service and a failure are.
    const std::vector<Case> cases = {
        {{Kind::off, {}}, std::nullopt, "Sync is off. This Mac keeps its own layout.", false},
        {{Kind::unavailable, {}},
         std::nullopt,
         "iCloud sync isn't available in this build of Corvane.",
         true},
        {{Kind::signedOut, {}},
         std::nullopt,
         "Same bar on every Mac needs iCloud. Sign in to iCloud in System Settings to sync this Mac.",
         false},
        {{Kind::waitingForICloud, {}}, std::nullopt, "Waiting for iCloud\u2026", false},
        {{Kind::upToDate, {}}, std::nullopt, "Up to date.", false},
        {{Kind::upToDate, {}}, now - 500ms, "Last synced 1 second ago.", false},
        {{Kind::upToDate, {}}, now + 30s, "Last synced 1 second ago.", false},
        {{Kind::upToDate, {}}, now - 3min, "Last synced 3 minutes ago.", false},
        {CloudSyncStatus::failed("iCloud has a layout Corvane can't read."), std::nullopt,
         "iCloud has a layout Corvane can't read.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Clearing the received time leaves the sent time as the one date the line can be based
        // on, and stops one case from leaking into the next.
        desk.sync().lastReceivedAt = std::nullopt;
        desk.sync().lastSentAt = c.lastSent;
        desk.sync().status = c.status;
        EXPECT_EQ(desk.pane().statusText(now), c.text);
        EXPECT_EQ(desk.pane().statusIsWarning(), c.warning);
    }
    // Centuries apart, as a clock set far back leaves them, the distance is still told right.
    using namespace std::chrono;
    // Each date lies within about 292 years of 1970, the reach of a signed 64-bit count of
    // nanoseconds, but the 400 years between them do not fit. Subtracting at that precision would
    // overflow, so the distance has to be taken in a coarser unit.
    EXPECT_EQ(FeatureSettingsView::lastSyncedText(sys_days{year{1700} / 1 / 1}, sys_days{year{2100} / 1 / 1}),
              "Last synced 400 years ago.");
}

TEST(SettingsWindow, UnavailableSyncShowsAnOffDisabledToggleAndAnOrangeLine) {
    SettingsDesk desk;
    rt::UserDefaults defaults{"com.example.settings-test"};
    CloudSyncService unavailable(
        nullptr, defaults, [] { return rt::WallTime{}; }, rt::Duration{});
    // The stored setting is on, which gives the later check its point: the toggle must show off
    // because the service is unavailable, not because the user turned it off.
    ASSERT_TRUE(unavailable.isEnabled.get());
    FeatureSettingsView pane{*desk.features.newArrivals, *desk.features.hungryIcons, unavailable};
    // Resolving the body yields the node tree without opening a window, so roles, states and
    // colours can be read straight from it.
    auto root = ui::view::resolve(pane.body());
    const ResolvedNode* toggle = nullptr;
    root->forEach([&](const ResolvedNode& n) {
        if (n.role() == Role::toggle && ui::view::visibleText(n) == "Same bar on every Mac (iCloud Sync)")
            toggle = &n;
    });
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->n().isOn.get());
    EXPECT_FALSE(toggle->isEnabled());
    const ResolvedNode* line = desk.find(*root, "iCloud sync isn't available in this build of Corvane.");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->env.foreground, ui::Color::orange());
}

TEST(SettingsWindow, ThePaneEditsTheFeaturesSettings) {
    SettingsDesk desk;
    HungryIconsMonitor& monitor = *desk.features.hungryIcons;
    // The identifiers are given out of order and in mixed case. They are kept in lower case, so
    // "COM.Example.Alpha" appears as com.example.alpha and sorts ahead of com.example.zed.
    monitor.setIgnoredBundleIdentifiers({"com.example.zed", "COM.Example.Alpha"});
    desk.controller.show(std::nullopt);
    const ui::Window* window = desk.controller.window().get();

    // The picker: a known option is stored; one it does not offer is refused and changes nothing.
    ASSERT_TRUE(desk.driver.pick("Show battery drain on the Corvane icon as", "Dot and a notice", window));
    EXPECT_EQ(monitor.indicatorStyle.get(), HungryGlyphIndicatorStyle::autoPeekToast);
    EXPECT_FALSE(desk.driver.pick("Show battery drain on the Corvane icon as", "Sparkles", window));
    // A refused choice must also close the menu it opened, or the menu would still be up when the
    // later steps run.
    EXPECT_FALSE(desk.app.isMenuOpen());
    EXPECT_EQ(monitor.indicatorStyle.get(), HungryGlyphIndicatorStyle::autoPeekToast);

    // The ignored identifiers in ascending order; "Stop Ignoring" removes just its own row, and the
    // window keeps the pane's height.
    const double tall = desk.controller.window()->frame().height();
    // Rows follow the sorted identifiers, so the first button belongs to com.example.alpha and
    // pressing it leaves com.example.zed alone.
    auto rows = desk.driver.findAll(ui::Query::byText("Stop Ignoring").andRole(Role::button), window);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_TRUE(desk.driver.press(rows.front()));
    EXPECT_EQ(monitor.ignoredBundleIdentifiers.get(), std::set<std::string>{"com.example.zed"});
    // The monitor has already changed by now, but the window is redrawn and resized by the event
    // loop, so the row and height checks have to wait for it.
    desk.mac.runUntilIdle();
    EXPECT_FALSE(desk.driver.find(ui::Query::byText("com.example.alpha"), window));
    EXPECT_TRUE(desk.driver.find(ui::Query::byText("com.example.zed"), window));
    EXPECT_LT(desk.controller.window()->frame().height(), tall);

    // With nothing ignored the section ends with its caption.
    ASSERT_TRUE(desk.driver.press(ui::Query::byText("Stop Ignoring").andRole(Role::button), window));
    desk.mac.runUntilIdle();
    EXPECT_FALSE(desk.driver.find(ui::Query::byText("Stop Ignoring"), window));

    // The second argument is the state wanted, not a flip. The value is then read from the feature
    // itself, which shows that the control writes through to it.
    ASSERT_TRUE(desk.driver.toggle(ui::Query::byText("Hide new menu bar icons when they first appear"), false,
                                   window));
    EXPECT_FALSE(desk.features.newArrivals->autoHideNewArrivals.get());
}
