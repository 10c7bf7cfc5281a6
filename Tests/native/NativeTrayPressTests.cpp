#include "Sources/native/NativeVisibilityController.hpp"
#include "Tests/hiding/ManagerTestSupport.hpp"
#include "Tests/support/ManagerTestAccess.hpp"

#include "Platform/api/Workspace.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Sources/tray/MenuBarTrayEntry.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using hidingtest::Corvane;
using Access = MenuBarManager::TestAccess;

constexpr const char* ottertype = "com.ottertype.input";
constexpr const char* foxglove = "org.foxglove.meter";
constexpr const char* pebbleclip = "com.pebbleclip.clipboard";
constexpr const char* wifi = "com.apple.controlcenter::identifier:com.apple.menuextra.wifi";
constexpr const char* battery = "com.apple.controlcenter::identifier:com.apple.menuextra.battery";

// The notched laptop at OS 27, expanded, nothing configured hidden: Ottertype, Saltmarsh, Wrenfield
// and Foxglove are crowded out, latched and listed in the tray; Foxglove's item shows nothing.
struct NativeTrayPress : ::testing::Test {
    Corvane c{[] {
        auto profile = *sim::builtinProfile("default");
        profile.osMajorVersion = 27;
        return profile;
    }()};

    void SetUp() override {
        c.configure({}, false);
        c.launch();
        c.run(3);
        ASSERT_EQ(c.manager->runtimeMode(), MenuBarRuntimeMode::nativeVisibility);
        ASSERT_TRUE(c.manager->nativeVisibility().expandedRescue().identifiers.contains(ottertype));
        ASSERT_TRUE(keptOut(ottertype));
    }

    // The tray entry of a detected item, as the tray makes them.
    MenuBarTrayEntry entry(const std::string& id) const {
        for (const auto& item : c.manager->detectedItems.get()) {
            const auto& s = item.snapshot;
            if (s.id == id) return {s.id, s.name, s.applicationName, s, item.icon, std::nullopt};
        }
        ADD_FAILURE() << "no item " << id;
        return {};
    }
    const std::optional<std::string>& revealed() const { return c.manager->revealedTrayItemIdentifier(); }
    bool keptOut(const std::string& bundle) const {
        const auto& allow = c.mac.visibilityAllowList();
        return allow && !allow->bundleIdentifiers.count(bundle);
    }
    bool menuOpen(const std::string& bundle) const {
        for (auto id : c.mac.itemsOf(c.mac.pidOf(bundle)))
            if (c.mac.isMenuOpen(id)) return true;
        return false;
    }
    void closeMenus(const std::string& bundle) {
        for (auto id : c.mac.itemsOf(c.mac.pidOf(bundle)))
            c.mac.closeMenu(id);
    }
    bool pressInFlight() const { return Access::tray(*c.manager).pressTask.isRunning(); }
    bool pressing() const { return Access::tray(*c.manager).presses.isPressing; }
    // Runs in 10 ms steps until `done` holds or `limit` seconds passed; the seconds it took.
    double runUntil(const std::function<bool()>& done, double limit) {
        const double start = ns::systemUptime();
        while (!done() && ns::systemUptime() - start < limit)
            c.run(0.01);
        return ns::systemUptime() - start;
    }
};

TEST_F(NativeTrayPress, RevealsOnlyAnItemTheRescueHoldsOutWhileThePlanKeepsSomethingOut) {
    struct Case {
        const char* what;
        std::set<std::string> latched; // empty: the latch as the scans left it
        std::string item;
        std::string entryIdentifier; // empty: the item's own
        std::function<void(NativeTrayPress&, bool on)> condition;
        bool reveals;
    };
    const auto allowListUnsafe = [](NativeTrayPress& f, bool on) {
        Access::native(*f.c.manager).isAllowListUnsafe = on;
    };
    const auto untrusted = [](NativeTrayPress& f, bool on) {
        f.c.mac.setTrusted(!on);
        f.c.manager->accessibilityPermission().refresh();
    };
    const std::vector<Case> cases = {
        {"a latched item", {}, ottertype, "", {}, true},
        {"an item that fits in the bar", {}, pebbleclip, "", {}, false},
        // The allow list works by application: a second item of a held one is held as well.
        {"another item of a latched application",
         {},
         ottertype,
         std::string(ottertype) + "::identifier:second",
         {},
         true},
        {"a latched Control Center item", {ottertype, wifi}, wifi, "", {}, true},
        {"another Control Center item", {ottertype, wifi}, battery, "", {}, false},
        {"a latched item, the plan keeping nothing out", {}, ottertype, "", allowListUnsafe, false},
        {"a latched item without Accessibility", {}, ottertype, "", untrusted, false},
    };
    const NativeExpandedRescueLatch scanned = c.manager->nativeVisibility().expandedRescue();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        NativeExpandedRescueLatch latch = scanned;
        if (!k.latched.empty()) latch.identifiers = k.latched;
        Access::storeExpandedRescue(*c.manager, latch);
        if (k.condition) k.condition(*this, true);
        MenuBarTrayEntry chosen = entry(k.item);
        if (!k.entryIdentifier.empty()) chosen.id = chosen.itemSnapshot.id = k.entryIdentifier;
        c.manager->activateTrayEntry(chosen);
        EXPECT_EQ(revealed(), k.reveals ? std::optional<std::string>(chosen.id) : std::nullopt);
        c.manager->cancelTrayPress();
        if (k.condition) k.condition(*this, false);
        Access::storeExpandedRescue(*c.manager, scanned);
        c.manager->syncExpandedRestriction();
        c.run(0.5);
        closeMenus(chosen.itemSnapshot.bundleIdentifier);
    }
}

TEST_F(NativeTrayPress, AHeldItemIsLetThroughForItsMenuAndKeptOutOnceTheMenuHasGone) {
    c.manager->activateTrayEntry(entry(ottertype));
    runUntil([&] { return menuOpen(ottertype); }, 3);
    ASSERT_TRUE(menuOpen(ottertype));
    EXPECT_FALSE(keptOut(ottertype));
    EXPECT_EQ(revealed(), ottertype);
    EXPECT_EQ(c.mac.activationCount(c.mac.pidOf(ottertype)), 0);

    // The press has its answer, but stays in flight while the menu is open: the scans and the
    // control's pinning hold back until the user is done with it.
    c.run(30);
    EXPECT_FALSE(pressing());
    EXPECT_TRUE(pressInFlight());
    EXPECT_FALSE(keptOut(ottertype));
    EXPECT_TRUE(c.manager->isTrayVisible.get());

    closeMenus(ottertype);
    const double took = runUntil([&] { return keptOut(ottertype); }, 2);
    EXPECT_TRUE(keptOut(ottertype));
    // Three readings 0.1 s apart without the menu.
    EXPECT_LT(took, 0.5);
    EXPECT_FALSE(revealed());
    EXPECT_FALSE(pressInFlight());
    EXPECT_TRUE(c.manager->nativeVisibility().expandedRescue().identifiers.contains(ottertype));
}

TEST_F(NativeTrayPress, AMenuLeftOpenPastAMinuteLosesItsReveal) {
    c.manager->activateTrayEntry(entry(ottertype));
    runUntil([&] { return menuOpen(ottertype); }, 3);
    ASSERT_TRUE(menuOpen(ottertype));
    c.run(59);
    EXPECT_EQ(revealed(), ottertype);
    EXPECT_FALSE(keptOut(ottertype));
    c.run(2);
    EXPECT_TRUE(menuOpen(ottertype));
    EXPECT_FALSE(revealed());
    EXPECT_TRUE(keptOut(ottertype));
    EXPECT_FALSE(pressInFlight());
}

// Saltmarsh's two items share the reveal. The user turns from the pressed item's menu to the other
// item's: the application stays through, its minute counted from that turn; then the pointer
// resting on an item holds it, and leaving them all ends it.
TEST_F(NativeTrayPress, TheApplicationStaysThroughWhileTheUserWorksAnyOfItsItems) {
    constexpr const char* saltmarsh = "com.saltmarsh.cloud";
    const auto items = c.mac.itemsOf(c.mac.pidOf(saltmarsh));
    ASSERT_EQ(items.size(), 2u);
    std::optional<MenuBarTrayEntry> first;
    for (const auto& item : c.manager->detectedItems.get())
        if (item.snapshot.bundleIdentifier == saltmarsh && !first) first = entry(item.snapshot.id);
    ASSERT_TRUE(first);
    c.manager->activateTrayEntry(*first);
    runUntil([&] { return menuOpen(saltmarsh); }, 3);
    ASSERT_TRUE(menuOpen(saltmarsh));
    ASSERT_FALSE(keptOut(saltmarsh));
    auto other = [&]() -> std::optional<sim::ItemID> {
        for (auto id : items)
            if (!c.mac.isMenuOpen(id)) return id;
        return std::nullopt;
    }();
    ASSERT_TRUE(other);

    c.run(50);
    const auto centre = sim::itemCenter(c.mac, *other);
    ASSERT_TRUE(centre);
    sim::userClick(c.mac, *centre); // closes the first menu and opens the other item's
    c.run(0.5);
    ASSERT_TRUE(c.mac.isMenuOpen(*other));
    struct Moment {
        double after;
        bool through;
    };
    // From the press 50.5 s, 70 s, 110 s: the other item's menu has been open under a minute, then over.
    for (const auto& [after, through] : std::vector<Moment>{{19.5, true}, {40, true}, {1.5, false}}) {
        c.run(after);
        EXPECT_EQ(!keptOut(saltmarsh), through) << "after " << after;
    }
    EXPECT_TRUE(c.mac.isMenuOpen(*other));

    closeMenus(saltmarsh);
    c.manager->activateTrayEntry(*first);
    runUntil([&] { return menuOpen(saltmarsh); }, 3);
    closeMenus(saltmarsh);
    sim::userMouse(c.mac, cg::EventType::mouseMoved, *sim::itemCenter(c.mac, *other));
    c.run(5);
    EXPECT_FALSE(keptOut(saltmarsh));
    sim::userMouse(c.mac, cg::EventType::mouseMoved, {10, 500});
    c.run(1);
    EXPECT_TRUE(keptOut(saltmarsh));
    EXPECT_FALSE(revealed());
    EXPECT_EQ(c.mac.activationCount(c.mac.pidOf(saltmarsh)), 0);
}

TEST_F(NativeTrayPress, ASecondClickEndsTheFirstRevealAtOnce) {
    struct Case {
        const char* what;
        const char* second;
        std::optional<std::string> revealedAfter;
    };
    const std::vector<Case> cases = {
        // Nothing of the second press would re-apply the plan: the click itself does.
        {"an item that fits in the bar", pebbleclip, std::nullopt},
        {"another held item", foxglove, foxglove},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        c.manager->activateTrayEntry(entry(ottertype));
        runUntil([&] { return menuOpen(ottertype); }, 3);
        ASSERT_FALSE(keptOut(ottertype));

        c.manager->activateTrayEntry(entry(k.second));
        EXPECT_EQ(revealed(), k.revealedAfter);
        c.run(0.1);
        EXPECT_TRUE(keptOut(ottertype));
        // The first press's late end leaves the second reveal alone.
        closeMenus(ottertype);
        c.run(1);
        EXPECT_EQ(revealed(), k.revealedAfter);

        c.manager->cancelTrayPress();
        c.manager->syncExpandedRestriction();
        c.run(6);
        closeMenus(k.second);
        c.run(1);
    }
}

TEST_F(NativeTrayPress, AFailedPressOrAMissingAgentWithdrawsTheRevealAndBringsTheApplicationForward) {
    const sim::Pid foxglovePid = c.mac.pidOf(foxglove);
    c.manager->activateTrayEntry(entry(foxglove));
    EXPECT_EQ(revealed(), foxglove);
    runUntil([&] { return c.mac.activationCount(foxglovePid) > 0; }, 6);
    EXPECT_EQ(c.mac.activationCount(foxglovePid), 1);
    EXPECT_FALSE(revealed());
    c.run(0.1);
    EXPECT_TRUE(keptOut(foxglove));

    // Without the agent the reveal is withdrawn before any press starts.
    c.mac.quit(c.mac.menuBarAgentPid());
    c.run(0.1);
    const sim::Pid otterPid = c.mac.pidOf(ottertype);
    c.manager->activateTrayEntry(entry(ottertype));
    EXPECT_FALSE(revealed());
    EXPECT_FALSE(pressInFlight());
    EXPECT_EQ(c.mac.activationCount(otterPid), 1);
}

} // namespace
