// The apply's arrangement of hosted items in the native-visibility mode (OS 27 on the simulated Mac),
// and the configuration popover staying open through an apply in both modes.
#include "Tests/hiding/ManagerTestSupport.hpp"

#include "Platform/sim/SimEvents.hpp"
#include "Platform/ui/Popover.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using hidingtest::Corvane;
using hidingtest::twoAppProfile;

constexpr const char* spotlight = "com.apple.Spotlight::identifier:com.apple.menuextra.spotlight";

sim::Profile nativeProfile() {
    auto profile = twoAppProfile();
    profile.osMajorVersion = 27;
    return profile;
}

// Every progress line an apply shows, in order.
struct ProgressLog {
    explicit ProgressLog(MenuBarManager& manager)
        : subscription(manager.applyProgress.onChange([this](const std::string& p) {
              if (!p.empty()) lines.push_back(p);
          })) {}
    std::vector<std::string> lines;
    rt::Subscription subscription;
};

// Presses posted on the Mac: each drag starts with one.
std::size_t mousePresses(sim::Mac& mac) {
    std::size_t presses = 0;
    for (const auto& entry : sim::eventLog(mac))
        if (sim::describe(entry).find("MouseDown") != std::string::npos) ++presses;
    return presses;
}

TEST(NativeArrangeTest, ItemsTheSystemWillNotMoveAreDraggedTwiceEachThenLeftAlone) {
    Corvane c(nativeProfile());
    c.configure({"com.example.beta"});
    c.defaults().set("NSStatusItem Preferred Position Varnholt.Main.v1", 0.0);
    c.launch();
    c.run(2);
    ASSERT_EQ(c.manager->runtimeMode(), MenuBarRuntimeMode::nativeVisibility);
    c.mac.faults().ignoredMoves = -1;
    ProgressLog progress(*c.manager);
    c.manager->applyConfigurationAndHide();
    c.run(30);
    EXPECT_FALSE(c.manager->isApplyingConfiguration.get());
    std::map<std::string, int> perItem;
    for (const auto& line : progress.lines)
        perItem[line] += 1;
    EXPECT_EQ(perItem, (std::map<std::string, int>{
                           {"Placing Alpha…", 2}, {"Placing Beta…", 2}, {"Placing Spotlight…", 2}}));
    // The nearest misplaced item goes first, and nothing moved, so it stays the nearest for its
    // second try.
    ASSERT_GE(progress.lines.size(), 2u);
    EXPECT_EQ(progress.lines[0], "Placing Beta…");
    EXPECT_EQ(progress.lines[1], "Placing Beta…");
}

TEST(NativeArrangeTest, NothingMisplacedMeansNoDragAndNoProgress) {
    Corvane c(nativeProfile());
    // The control between Spotlight and Beta: Alpha and Spotlight left of it, Beta right of it.
    c.configure({"com.example.alpha", spotlight});
    c.defaults().set("NSStatusItem Preferred Position Varnholt.Main.v1", 0.0);
    c.launch();
    c.run(2);
    ASSERT_EQ(c.manager->runtimeMode(), MenuBarRuntimeMode::nativeVisibility);
    sim::clearEventLog(c.mac);
    ProgressLog progress(*c.manager);
    c.manager->applyConfigurationAndHide();
    c.run(10);
    EXPECT_FALSE(c.manager->isApplyingConfiguration.get());
    EXPECT_TRUE(progress.lines.empty()) << progress.lines.front();
    EXPECT_EQ(mousePresses(c.mac), 0u) << sim::eventLogText(c.mac);
}

// An application with two icons alike in width, both right of the control and configured hidden:
// the arrangement drags its leading icon. A screen that narrows by one icon while the pointer rests
// slides the second icon into the planned place; it is never pressed, whenever the screen narrows.
TEST(NativeArrangeTest, ATwinIconSlidingIntoThePlannedPlaceIsNeverDragged) {
    for (int ms = 0; ms <= 300; ms += 50) {
        SCOPED_TRACE("the screen narrows " + std::to_string(ms) + " ms after the drag is planned");
        auto profile = nativeProfile();
        sim::ApplicationSpec twin;
        twin.bundleIdentifier = "com.example.twin";
        twin.name = "Twin";
        twin.items = {
            sim::StatusItemSpec{
                .autosaveName = "twin.left", .width = 24, .title = "Left Twin", .preferredPosition = -10},
            sim::StatusItemSpec{
                .autosaveName = "twin.right", .width = 24, .title = "Right Twin", .preferredPosition = -12}};
        profile.applications.push_back(twin);
        Corvane c(profile);
        c.configure({"com.example.alpha", "com.example.twin", spotlight});
        c.defaults().set("NSStatusItem Preferred Position Varnholt.Main.v1", 0.0);
        c.launch();
        c.run(2);
        ASSERT_EQ(c.manager->runtimeMode(), MenuBarRuntimeMode::nativeVisibility);
        const sim::Pid twinProcess = c.mac.pidOf("com.example.twin");
        auto twinIcons = [&] {
            auto icons = c.mac.itemsOf(twinProcess);
            std::sort(icons.begin(), icons.end(), [&](sim::ItemID a, sim::ItemID b) {
                return c.mac.itemAccessibilityFrame(a)->minX() < c.mac.itemAccessibilityFrame(b)->minX();
            });
            return icons;
        };
        ASSERT_EQ(twinIcons().size(), 2u);
        sim::clearEventLog(c.mac);
        // What each line was for: the twin's leading icon when the line names it, else none of its icons.
        std::vector<std::pair<rt::Duration, sim::ItemID>> planned;
        bool narrowed = false;
        auto watch = c.manager->applyProgress.onChange([&](const std::string& p) {
            if (p.empty()) return;
            const bool forTwin = p.find("Twin") != std::string::npos;
            const auto icons = twinIcons();
            planned.emplace_back(c.mac.uptime(), forTwin ? icons[0] : sim::ItemID{});
            if (!forTwin || narrowed) return;
            narrowed = true;
            const double step = c.mac.itemAccessibilityFrame(icons[1])->minX() -
                                c.mac.itemAccessibilityFrame(icons[0])->minX();
            c.mac.loop().postAfter(rt::milliseconds(ms),
                                   [&c, step] { c.mac.setScreenFrame(0, Rect(0, 0, 1920 - step, 1080)); });
        });
        c.manager->applyConfigurationAndHide();
        c.run(30);
        ASSERT_TRUE(narrowed);
        for (const auto& entry : sim::eventLog(c.mac)) {
            if (entry.type() != cg::EventType::leftMouseDown) continue;
            sim::ItemID meant{};
            for (const auto& [at, item] : planned)
                if (at <= entry.at) meant = item;
            if (meant)
                EXPECT_EQ(entry.targetItem, meant) << sim::eventLogText(c.mac);
            else if (const auto* pressed = c.mac.statusItem(entry.targetItem))
                EXPECT_NE(pressed->owner, twinProcess) << sim::eventLogText(c.mac);
        }
    }
}

// The drags press outside the configuration popover; a transient popover would close on the first
// one and take the failure report with it.
TEST(ApplyPopoverTest, DividerApplyKeepsTheConfigurationOpenThroughTheDragsAndShowsTheReport) {
    Corvane c(twoAppProfile());
    // Beta stands right of the control and is configured hidden.
    c.configure({"com.example.alpha", "com.example.beta", spotlight});
    c.launch();
    c.run(2);
    ASSERT_EQ(c.manager->runtimeMode(), MenuBarRuntimeMode::divider);
    c.manager->showConfiguration();
    c.run(1);
    const auto popover = c.manager->configurationPopover();
    ASSERT_TRUE(popover && popover->isShown());
    const auto behavior = popover->behavior();
    ASSERT_EQ(behavior, ui::PopoverBehavior::transient);

    c.mac.faults().ignoredMoves = -1;
    std::vector<ui::PopoverBehavior> duringRun;
    auto watch = c.manager->applyProgress.onChange([&](const std::string& p) {
        if (!p.empty()) duringRun.push_back(popover->behavior());
    });
    c.manager->applyConfigurationAndHide();
    c.run(15);
    EXPECT_FALSE(c.manager->isApplyingConfiguration.get());
    ASSERT_FALSE(duringRun.empty());
    for (auto b : duringRun)
        EXPECT_EQ(b, ui::PopoverBehavior::applicationDefined);
    EXPECT_TRUE(popover->isShown());
    ASSERT_TRUE(c.manager->errorMessage.get());
    EXPECT_EQ(*c.manager->errorMessage.get(),
              "Couldn’t apply 1 change:\nHide Beta: macOS kept it in its original position.");
    EXPECT_FALSE(c.manager->isCollapsed.get());
    EXPECT_EQ(popover->behavior(), behavior);

    // Moves work again: the run places Beta, collapses and closes the popover, and the popover is
    // transient for its next showing.
    c.mac.faults().ignoredMoves = 0;
    c.manager->applyConfigurationAndHide();
    c.run(15);
    EXPECT_TRUE(c.manager->isCollapsed.get());
    EXPECT_FALSE(popover->isShown());
    EXPECT_EQ(popover->behavior(), behavior);
}

} // namespace
