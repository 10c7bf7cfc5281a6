#include "Tests/hiding/ManagerTestSupport.hpp"

#include "Sources/native/MenuBarVisibilityRestriction.hpp"

#include <gtest/gtest.h>

namespace {

using hidingtest::Corvane;
using hidingtest::twoAppProfile;
using Faults = sim::Mac::VisibilityFaults;

constexpr const char* controlRemoved =
    "macOS removed Corvane’s own control while hiding items, so the full menu bar was restored. Move "
    "the app to the Applications folder, relaunch it, and try again.";

sim::Profile os27() {
    auto profile = twoAppProfile();
    profile.osMajorVersion = 27;
    return profile;
}

// A native-mode Corvane, started expanded with beta hidden.
struct NativeCollapse : ::testing::Test {
    Corvane c{os27()};
    void SetUp() override {
        c.configure({"com.example.beta"});
        c.launch();
        c.run(2);
        ASSERT_EQ(c.manager->runtimeMode(), MenuBarRuntimeMode::nativeVisibility);
    }
    rt::TaskHandle<NativeCollapseOutcome> collapse(bool persist) {
        return rt::spawn(c.mac.loop(), c.manager->performNativeCollapse(persist));
    }
    NativeCollapseOutcome finish(rt::TaskHandle<NativeCollapseOutcome>& handle) {
        c.mac.loop().runUntil([&] { return handle.isDone(); }, rt::seconds(10));
        return handle.result().value();
    }
    bool stored() { return c.defaults().boolValue("Varnholt.shouldStartCollapsed").value_or(false); }
};

TEST_F(NativeCollapse, HandsOverTheAllowListAndExpandReleasesIt) {
    auto handle = collapse(true);
    EXPECT_EQ(finish(handle), NativeCollapseOutcome::done);
    EXPECT_TRUE(c.manager->isCollapsed.get());
    EXPECT_TRUE(stored());
    const auto& allow = c.mac.visibilityAllowList();
    ASSERT_TRUE(allow);
    EXPECT_FALSE(allow->bundleIdentifiers.count("com.example.beta"));
    EXPECT_TRUE(allow->bundleIdentifiers.count("com.example.alpha"));
    EXPECT_TRUE(allow->bundleIdentifiers.count("com.brimloft.corvane"));
    EXPECT_EQ(c.manager->errorMessage.get(), std::nullopt);

    c.manager->expand(true);
    c.run(1);
    EXPECT_FALSE(c.mac.visibilityAllowList());
    EXPECT_FALSE(stored());
}

TEST_F(NativeCollapse, ARefusalRollsBackAndStoresOnlyWhenPersisting) {
    struct Case {
        const char* name;
        void (*arm)(Faults&);
        std::string message;
    };
    const std::vector<Case> cases = {
        {"rejected", [](Faults& f) { f.rejection = "denied"; },
         "macOS refused to hide menu bar items: denied"},
        {"silent", [](Faults& f) { f.silent = true; }, "macOS did not confirm the menu bar change in time."},
    };
    for (const Case& k : cases) {
        for (bool persist : {true, false}) {
            SCOPED_TRACE(std::string(k.name) + (persist ? " persisting" : ""));
            c.defaults().set("Varnholt.shouldStartCollapsed", true);
            c.mac.visibilityFaults() = {};
            k.arm(c.mac.visibilityFaults());
            auto handle = collapse(persist);
            EXPECT_EQ(finish(handle), NativeCollapseOutcome::failed);
            EXPECT_FALSE(c.manager->isCollapsed.get());
            EXPECT_EQ(c.manager->errorMessage.get(), k.message);
            EXPECT_EQ(stored(), !persist);
            EXPECT_FALSE(c.mac.visibilityAllowList());
        }
    }
}

TEST_F(NativeCollapse, TwoInARowOnlyTheSecondStandsAndAnExpandDuringTheWaitSupersedes) {
    auto first = collapse(true);
    auto second = collapse(true);
    EXPECT_EQ(finish(first), NativeCollapseOutcome::superseded);
    EXPECT_EQ(finish(second), NativeCollapseOutcome::done);

    c.manager->expand(false);
    auto third = collapse(false);
    c.run(0.3); // the restriction holds; the check waits
    c.manager->expand(false);
    EXPECT_EQ(finish(third), NativeCollapseOutcome::superseded);
    EXPECT_FALSE(c.mac.visibilityAllowList());
    EXPECT_FALSE(c.manager->isCollapsed.get());
}

TEST_F(NativeCollapse, ASystemThatDropsTheControlExpandsWithoutLeavingACollapsedStart) {
    c.mac.visibilityFaults().dropsOwnItems = true;
    auto handle = collapse(true);
    c.run(1.2); // first check at 0.6 s already found the control gone
    EXPECT_TRUE(c.manager->isCollapsed.get());
    EXPECT_EQ(finish(handle), NativeCollapseOutcome::failed);
    EXPECT_FALSE(c.manager->isCollapsed.get());
    EXPECT_EQ(c.manager->errorMessage.get(), controlRemoved);
    EXPECT_FALSE(c.mac.visibilityAllowList());
    EXPECT_FALSE(stored());
}

TEST_F(NativeCollapse, AHiddenSetChangeWhileCollapsedReappliesThePlan) {
    auto handle = collapse(true);
    ASSERT_EQ(finish(handle), NativeCollapseOutcome::done);
    c.manager->hiddenItemIdentifiers = std::set<std::string>{"com.example.alpha"};
    c.manager->reapplyHidingAfterLayoutChange();
    c.run(1);
    const auto& allow = c.mac.visibilityAllowList();
    ASSERT_TRUE(allow);
    EXPECT_FALSE(allow->bundleIdentifiers.count("com.example.alpha"));
    EXPECT_TRUE(allow->bundleIdentifiers.count("com.example.beta"));
}

} // namespace
