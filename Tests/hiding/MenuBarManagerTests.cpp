#include "Tests/hiding/ManagerTestSupport.hpp"

#include "Platform/runtime/Logger.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/sim/HotKeyRegistry.hpp"
#include "Platform/ui/Popover.hpp"
#include "Platform/ui/StatusBar.hpp"
#include "Sources/app/ToggleShortcut.hpp"
#include "Sources/hiding/ControlShell.hpp"
#include "Sources/hiding/HidingTexts.hpp"
#include "Sources/pins/PinnedActionsController.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

using hidingtest::Corvane;
using hidingtest::twoAppProfile;
using sim::ItemPlacement;

using hidingtest::alpha;
using hidingtest::beta;
constexpr const char* spotlight = "com.apple.Spotlight::identifier:com.apple.menuextra.spotlight";

// Counts the assignments of true to a published Bool (collapses that really happened).
struct TrueCounter {
    explicit TrueCounter(rt::Published<bool>& value)
        : subscription(value.onChange([this](bool v) { count += v ? 1 : 0; })) {}
    int count = 0;
    rt::Subscription subscription;
};

TEST(MenuBarManagerTest, FreshInstallSeedsTheOwnItemsInBothPlaces) {
    Corvane c(twoAppProfile());
    c.launch();
    auto& own = c.defaults();
    auto& byHost = c.mac.byHostGlobalDefaults();
    EXPECT_EQ(own.doubleValue("NSStatusItem Preferred Position Varnholt.Main.v1"), 0.0);
    EXPECT_EQ(byHost.doubleValue("NSStatusItem Preferred Position Varnholt.Main.v1_v6"), 0.0);
    EXPECT_EQ(own.doubleValue("NSStatusItem Preferred Position Varnholt.Spacer.v1"), 0.01);
    EXPECT_EQ(byHost.doubleValue("NSStatusItem Preferred Position Varnholt.Spacer.v1_v6"), 0.01);
}

TEST(MenuBarManagerTest, StoredPositionsAndLegacySeparatorAreHonoured) {
    {
        // A control position stored only in the by-host domain stays; the spacer follows it.
        Corvane c(twoAppProfile());
        c.configure({});
        c.mac.byHostGlobalDefaults().set("NSStatusItem Preferred Position Varnholt.Main.v1_v6", 120.0);
        c.launch();
        EXPECT_FALSE(c.defaults().contains("NSStatusItem Preferred Position Varnholt.Main.v1"));
        EXPECT_EQ(c.defaults().doubleValue("NSStatusItem Preferred Position Varnholt.Spacer.v1"), 120.01);
        EXPECT_EQ(
            c.mac.byHostGlobalDefaults().doubleValue("NSStatusItem Preferred Position Varnholt.Spacer.v1_v6"),
            120.01);
    }
    {
        // The spacer's old name carries its position over to the control and disappears.
        Corvane c(twoAppProfile());
        c.configure({});
        c.defaults().set("NSStatusItem Preferred Position Varnholt.Separator.v1", 300.0);
        c.mac.byHostGlobalDefaults().set("NSStatusItem Visible Varnholt.Separator.v3", true);
        c.launch();
        EXPECT_EQ(c.defaults().doubleValue("NSStatusItem Preferred Position Varnholt.Main.v1"), 300.0);
        EXPECT_EQ(
            c.mac.byHostGlobalDefaults().doubleValue("NSStatusItem Preferred Position Varnholt.Main.v1_v6"),
            300.0);
        EXPECT_FALSE(c.defaults().contains("NSStatusItem Preferred Position Varnholt.Separator.v1"));
        EXPECT_FALSE(c.mac.byHostGlobalDefaults().contains("NSStatusItem Visible Varnholt.Separator.v3"));
    }
}

TEST(MenuBarManagerTest, ToggleCollapsesAndExpands) {
    Corvane c(twoAppProfile());
    c.configure({alpha, spotlight});
    c.launch();
    c.run(2);
    ASSERT_TRUE(c.manager->hasCompletedScan());
    ASSERT_EQ(c.placement("Alpha"), ItemPlacement::visible);

    c.manager->toggleCollapse();
    c.run(2);
    EXPECT_TRUE(c.manager->isCollapsed.get());
    EXPECT_EQ(c.manager->spacerItem()->length(), 3840); // twice the 1920-wide screen
    EXPECT_EQ(c.placement("Alpha"), ItemPlacement::offscreen);
    EXPECT_EQ(c.placement("Beta"), ItemPlacement::visible);
    EXPECT_EQ(c.defaults().boolValue("Varnholt.shouldStartCollapsed"), true);

    c.manager->toggleCollapse();
    c.run(1);
    EXPECT_FALSE(c.manager->isCollapsed.get());
    EXPECT_EQ(c.manager->spacerItem()->length(), 0);
    EXPECT_EQ(c.placement("Alpha"), ItemPlacement::visible);
    EXPECT_EQ(c.defaults().boolValue("Varnholt.shouldStartCollapsed"), false);
}

TEST(MenuBarManagerTest, CollapseRefusals) {
    struct Case {
        const char* name;
        std::vector<std::string> hidden;
        bool trusted;
        std::string message;
    };
    const Case cases[] = {
        {"one item on the visible side", {alpha, beta}, true, HidingTexts::pendingItems(1)},
        {"no trust", {alpha}, false, HidingTexts::scanRequired},
    };
    for (const auto& k : cases) {
        Corvane c(twoAppProfile());
        c.configure(k.hidden, true);
        c.mac.setTrusted(k.trusted);
        c.launch();
        c.run(2);
        // The start task's restore (persist false) was refused and left the stored state alone.
        EXPECT_FALSE(c.manager->isCollapsed.get()) << k.name;
        EXPECT_EQ(c.manager->errorMessage.get(), k.message) << k.name;
        EXPECT_EQ(c.defaults().boolValue("Varnholt.shouldStartCollapsed"), true) << k.name;
        c.manager->toggleCollapse();
        c.run(2);
        EXPECT_FALSE(c.manager->isCollapsed.get()) << k.name;
        EXPECT_EQ(c.manager->errorMessage.get(), k.message) << k.name;
        EXPECT_TRUE(c.manager->controlShell().isConfigurationShown()) << k.name; // opened with the text kept
        // Refused, the toggle chose nothing: the next launch still starts as the user left the bar.
        EXPECT_EQ(c.defaults().boolValue("Varnholt.shouldStartCollapsed"), true) << k.name;
    }
}

TEST(MenuBarManagerTest, PluralRefusalWithTwoItemsOnTheVisibleSide) {
    auto profile = twoAppProfile();
    profile.applications[0].items[0].preferredPosition = -6; // Alpha right of the control too
    Corvane c(profile);
    c.configure({alpha, beta});
    c.launch();
    c.run(2);
    c.manager->toggleCollapse();
    c.run(2);
    EXPECT_EQ(c.manager->errorMessage.get(), HidingTexts::pendingItems(2));
}

TEST(MenuBarManagerTest, SecondToggleWinsOverTheFirstRequest) {
    Corvane c(twoAppProfile());
    c.configure({alpha});
    c.launch();
    c.run(2);
    TrueCounter collapses(c.manager->isCollapsed);
    c.manager->toggleCollapse();
    c.manager->toggleCollapse(); // still expanded: a second request
    EXPECT_EQ(c.manager->collapseRequests().latestRequest, 2);
    c.run(3);
    EXPECT_TRUE(c.manager->isCollapsed.get());
    EXPECT_EQ(collapses.count, 1);
    EXPECT_FALSE(c.manager->collapseRequests().isPending());
}

TEST(MenuBarManagerTest, ExpandDuringTheRescanCancelsTheCollapse) {
    Corvane c(twoAppProfile());
    c.configure({alpha});
    c.launch();
    c.run(2);
    TrueCounter collapses(c.manager->isCollapsed);
    c.manager->toggleCollapse();
    ASSERT_TRUE(c.mac.loop().runUntil([&] { return c.manager->isScanning.get(); }, rt::seconds(5)));
    c.manager->expand(true);
    c.run(3);
    EXPECT_FALSE(c.manager->isCollapsed.get());
    EXPECT_EQ(collapses.count, 0);
    EXPECT_FALSE(c.manager->collapseRequests().isPending());
}

TEST(MenuBarManagerTest, DisplayChangeWhileCollapsedResizesTheSpacer) {
    Corvane c(twoAppProfile());
    c.configure({alpha});
    c.launch();
    c.run(2);
    c.manager->toggleCollapse();
    c.run(2);
    ASSERT_TRUE(c.manager->isCollapsed.get());
    c.mac.setScreenFrame(0, Rect(0, 0, 3008, 1692));
    c.run(1);
    EXPECT_EQ(c.manager->spacerItem()->length(), 6016);
    EXPECT_EQ(c.manager->collapsedSpacerLength(), 6016);
}

TEST(MenuBarManagerTest, QuittingWhileCollapsedShrinksTheSpacerAndKeepsTheStartState) {
    Corvane c(twoAppProfile());
    c.configure({alpha});
    c.launch();
    c.run(2);
    c.manager->toggleCollapse();
    c.run(2);
    ASSERT_TRUE(c.manager->isCollapsed.get());
    c.runTask(c.manager->prepareForTermination());
    EXPECT_EQ(c.manager->spacerItem()->length(), 0);
    EXPECT_TRUE(c.manager->isCollapsed.get());
    EXPECT_EQ(c.defaults().boolValue("Varnholt.shouldStartCollapsed"), true);
}

TEST(MenuBarManagerTest, StoredCollapsedStateIsRestoredAtStart) {
    Corvane c(twoAppProfile());
    c.configure({alpha}, true);
    c.launch();
    c.run(0.4);
    EXPECT_FALSE(c.manager->isCollapsed.get());
    c.run(2);
    EXPECT_TRUE(c.manager->isCollapsed.get());
    EXPECT_EQ(c.placement("Alpha"), ItemPlacement::offscreen);
}

// A scan request that arrives while a pass runs is answered by a pass that starts after it: the
// caller sees an item that appeared after the running pass began.
TEST(MenuBarManagerTest, RefreshDuringAScanWaitsForAFreshPass) {
    Corvane c(twoAppProfile());
    c.configure({});
    c.launch();
    c.run(2);
    c.manager->scanMenuBarItems();
    ASSERT_TRUE(c.mac.loop().runUntil([&] { return c.manager->isScanning.get(); }, rt::seconds(5)));
    sim::ApplicationSpec gamma;
    gamma.bundleIdentifier = "com.example.gamma";
    gamma.name = "Gamma";
    gamma.items = {sim::StatusItemSpec{.autosaveName = "gamma", .title = "Gamma", .preferredPosition = -7}};
    c.mac.launch(gamma);
    c.mac.runUntilIdle();

    bool sawGamma = false;
    c.runTask([](std::shared_ptr<MenuBarManager> m, bool* saw) -> rt::Task<void> {
        co_await m->refreshItemsNow();
        for (const auto& item : m->detectedItems.get())
            *saw = *saw || item.id() == "com.example.gamma";
    }(c.manager, &sawGamma));
    EXPECT_TRUE(sawGamma);
}

// An untrusted call while another caller's pass is suspended leaves that loop in charge of the
// scanning state, so a trusted call right after it joins the loop instead of starting a second one.
TEST(MenuBarManagerTest, UntrustedCallDuringAPassKeepsOneLoop) {
    Corvane c(twoAppProfile());
    c.configure({});
    c.launch();
    c.run(4); // past the rescans that follow the expanded start
    TrueCounter loops(c.manager->isScanning);
    c.manager->scanMenuBarItems();
    ASSERT_TRUE(c.mac.loop().runUntil([&] { return c.manager->isScanning.get(); }, rt::seconds(5)));

    c.mac.setTrusted(false);
    auto untrusted = rt::spawn(c.mac.loop(), [](std::shared_ptr<MenuBarManager> m) -> rt::Task<void> {
        co_await m->refreshItemsNow();
    }(c.manager));
    ASSERT_TRUE(c.mac.loop().runUntil([&] { return untrusted.isDone(); }, rt::seconds(5)));
    EXPECT_TRUE(c.manager->isScanning.get());
    EXPECT_TRUE(c.manager->detectedItems->empty());

    c.mac.setTrusted(true);
    c.manager->scanMenuBarItems();
    c.run(2);
    EXPECT_FALSE(c.manager->isScanning.get());
    EXPECT_EQ(loops.count, 1);
}

TEST(MenuBarManagerTest, ConfiguredHiddenUnmovableItemsArePruned) {
    Corvane c(twoAppProfile());
    c.configure({alpha, "com.apple.controlcenter::identifier:com.apple.menuextra.clock"});
    c.launch();
    c.run(2);
    EXPECT_EQ(c.manager->hiddenItemIdentifiers.get(), (std::set<std::string>{alpha}));
    EXPECT_EQ(c.defaults().stringArray("Varnholt.hiddenItemIdentifiers"), (std::vector<std::string>{alpha}));
}

TEST(MenuBarManagerTest, SetItemsSkipsUnmovableAndUnknownItems) {
    Corvane c(twoAppProfile());
    c.configure({});
    c.launch();
    c.run(2);
    EXPECT_FALSE(
        c.manager->setItems({"com.apple.controlcenter::identifier:com.apple.menuextra.clock"}, true));
    EXPECT_EQ(c.defaults().stringArray("Varnholt.hiddenItemIdentifiers"), std::vector<std::string>{});
    c.manager->errorMessage = std::string("old");
    EXPECT_TRUE(c.manager->setItems({beta, "com.example.unknown", alpha}, true));
    EXPECT_EQ(c.defaults().stringArray("Varnholt.hiddenItemIdentifiers"),
              (std::vector<std::string>{alpha, beta}));
    EXPECT_EQ(c.manager->errorMessage.get(), std::nullopt);
    EXPECT_EQ(c.manager->hiddenItems().size(), 2u);
}

// One element of the stored list that is not an identifier costs only itself: the rules beside it
// keep their items hidden, the next change writes them back with it, and the log names what went.
TEST(MenuBarManagerTest, AForeignElementInTheStoredHiddenListCostsOnlyItself) {
    const std::string gone = "com.example.gone::identifier:gone.item"; // not running now
    Corvane c(twoAppProfile());
    c.configure({});
    c.defaults().set("Varnholt.hiddenItemIdentifiers",
                     rt::PlistValue::Array{rt::PlistValue(alpha), rt::PlistValue(gone), rt::PlistValue(7)});
    rt::LogSink::shared().clear();
    c.launch();
    c.run(2);
    EXPECT_EQ(c.manager->hiddenItemIdentifiers.get(), (std::set<std::string>{alpha, gone}));
    ASSERT_NE(c.detected(alpha), nullptr);
    EXPECT_TRUE(c.manager->isConfiguredHidden(*c.detected(alpha)));
    EXPECT_TRUE(rt::LogSink::shared().contains("Varnholt.hiddenItemIdentifiers (kept 2): 7"));

    EXPECT_TRUE(c.manager->setItems({beta}, true));
    EXPECT_EQ(c.defaults().stringArray("Varnholt.hiddenItemIdentifiers"),
              (std::vector<std::string>{alpha, beta, gone}));
}

} // namespace

namespace {

// On a system after 26 the agent's items are read, and without the private visibility interface
// a collapse fails with its message, shown in the configuration popover.
TEST(MenuBarManagerNativeTest, ScansTheAgentAndReportsTheMissingInterface) {
    auto profile = twoAppProfile();
    profile.osMajorVersion = 27;
    Corvane c(profile);
    c.mac.visibilityFaults().absence = sim::Mac::VisibilityFaults::Absence::framework;
    c.configure({"com.example.beta"});
    c.launch();
    c.run(2);
    ASSERT_EQ(c.manager->runtimeMode(), MenuBarRuntimeMode::nativeVisibility);
    EXPECT_EQ(c.manager->spacerItem(), nullptr);
    EXPECT_TRUE(c.manager->hasCompletedScan());
    ASSERT_NE(c.detected("com.example.beta"), nullptr);
    EXPECT_TRUE(c.manager->isConfiguredHidden(*c.detected("com.example.beta")));

    c.manager->toggleCollapse();
    c.run(2);
    EXPECT_FALSE(c.manager->isCollapsed.get());
    EXPECT_EQ(c.manager->errorMessage.get(),
              "This macOS build does not expose the menu bar visibility interface Corvane relies on.");
    EXPECT_TRUE(c.manager->controlShell().isConfigurationShown());
    EXPECT_EQ(c.defaults().boolValue("Varnholt.shouldStartCollapsed"), false);
}

// An apply in this mode drags each misplaced item across the control, the nearest first, and
// reports each in the progress line; the native collapse then does the hiding.
TEST(MenuBarManagerNativeTest, ApplyArrangesItemsAroundTheControl) {
    auto profile = twoAppProfile();
    profile.osMajorVersion = 27;
    Corvane c(profile);
    c.configure({"com.example.beta"});
    // The control where an earlier run left it: between Spotlight and Beta.
    c.defaults().set("NSStatusItem Preferred Position Varnholt.Main.v1", 0.0);
    c.launch();
    c.run(2);
    ASSERT_EQ(c.manager->runtimeMode(), MenuBarRuntimeMode::nativeVisibility);
    std::vector<std::string> progress;
    auto watch = c.manager->applyProgress.onChange([&](const std::string& p) {
        if (!p.empty()) progress.push_back(p);
    });
    const auto behavior = c.manager->configurationPopover()->behavior();
    c.manager->applyConfigurationAndHide();
    c.run(20);
    EXPECT_FALSE(c.manager->isApplyingConfiguration.get());
    EXPECT_EQ(c.manager->applyProgress.get(), "");
    EXPECT_EQ(c.manager->configurationPopover()->behavior(), behavior);
    // Beta (configured hidden) stood right of the control, Spotlight and Alpha (visible) left of it;
    // the one nearest to the control goes first, measured again after each drag.
    EXPECT_EQ(progress, (std::vector<std::string>{"Placing Beta…", "Placing Spotlight…", "Placing Alpha…"}));
    const auto* betaItem = c.detected("com.example.beta");
    const auto* alphaItem = c.detected("com.example.alpha");
    const auto control =
        c.manager->accessibilityRect(*c.manager->statusItemButtonScreenFrame(c.manager->controlItem()));
    ASSERT_TRUE(betaItem && alphaItem && control);
    EXPECT_LT(betaItem->snapshot.frame.maxX(), control->minX() + 1);
    EXPECT_GT(alphaItem->snapshot.frame.minX(), control->maxX() - 1);
}

} // namespace

namespace {

TEST(PinRecordingHooksTest, RecordingWhileCollapsedExpandsAndCollapsesAgain) {
    Corvane c(twoAppProfile());
    c.configure({"com.example.alpha"});
    c.launch();
    c.run(2);
    c.manager->toggleCollapse();
    c.run(2);
    ASSERT_TRUE(c.manager->isCollapsed.get());

    c.manager->pinnedActions().willStartRecording();
    c.run(0.5);
    EXPECT_FALSE(c.manager->isCollapsed.get());
    EXPECT_EQ(c.defaults().boolValue("Varnholt.shouldStartCollapsed"), true); // a recording never persists

    c.manager->pinnedActions().didEndRecording();
    c.run(2);
    EXPECT_TRUE(c.manager->isCollapsed.get());
}

TEST(PinRecordingHooksTest, AManualToggleDuringTheRecordingWins) {
    Corvane c(twoAppProfile());
    c.configure({"com.example.alpha"});
    c.launch();
    c.run(2);
    c.manager->toggleCollapse();
    c.run(2);
    c.manager->pinnedActions().willStartRecording();
    c.run(0.5);
    c.manager->toggleCollapse(); // collapses by hand, clearing the re-collapse
    c.run(2);
    c.manager->toggleCollapse(); // and expands again
    c.run(1);
    c.manager->pinnedActions().didEndRecording();
    c.run(2);
    EXPECT_FALSE(c.manager->isCollapsed.get());
}

TEST(PinRecordingHooksTest, RecordingWhileExpandedLeavesTheBarExpanded) {
    Corvane c(twoAppProfile());
    c.configure({"com.example.alpha"});
    c.launch();
    c.run(2);
    c.manager->pinnedActions().willStartRecording();
    c.run(0.5);
    c.manager->pinnedActions().didEndRecording();
    c.run(2);
    EXPECT_FALSE(c.manager->isCollapsed.get());
}

} // namespace

namespace {

// A pin kept off the toggle's combination takes it as soon as the toggle lets it go, recorded anew
// or removed, as it would after a restart; the combination then answers the pin.
TEST(ToggleShortcutWiringTest, APinKeptOffTheTogglesCombinationTakesItOnceTheToggleLetsGo) {
    const HotKeyShortcut controlOptionH(4, 0x40000 | 0x80000);
    struct Case {
        const char* what;
        std::function<void(ToggleShortcutController&)> change;
    };
    const Case cases[] = {
        {"a new toggle shortcut recorded",
         [](ToggleShortcutController& toggle) {
             ToggleShortcutSettingsView row(toggle);
             row.recordingStarted();
             row.recordingEnded(HotKeyShortcut(38, 0x40000 | 0x80000)); // Control-Option-J
             EXPECT_FALSE(toggle.errorMessage.get());
         }},
        {"the toggle shortcut removed", [](ToggleShortcutController& toggle) { toggle.clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Corvane corvane(twoAppProfile());
        corvane.launch();
        corvane.run(1);
        auto& toggle = *corvane.manager->toggleShortcut();
        ASSERT_EQ(toggle.shortcut.get(), controlOptionH);
        auto& hotKeys = corvane.manager->pinnedActions().hotKeys;
        PinnedAction pin;
        pin.id = rt::Uuid::generate();
        pin.name = "Next Track";
        pin.bundleIdentifier = "com.example.alpha";
        pin.path = {{"Next Track", std::nullopt}};
        pin.hotKey = controlOptionH;
        corvane.manager->pinnedActions().store->add(pin);
        ASSERT_EQ(hotKeys.errors.get().at(pin.id), "Already used by Corvane's toggle shortcut.");

        c.change(toggle);
        EXPECT_EQ(hotKeys.registered(), (std::map<rt::Uuid, HotKeyShortcut>{{pin.id, controlOptionH}}));
        EXPECT_FALSE(hotKeys.errors.get().contains(pin.id));
        const auto held = corvane.mac.service<sim::HotKeyRegistry>().registrations();
        EXPECT_EQ(std::ranges::count_if(
                      held, [](const auto& r) { return r.keyCode == 4 && r.carbonModifiers == 0x1800; }),
                  1);
    }
}

} // namespace
