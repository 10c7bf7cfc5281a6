// A manager released by its owner while one of its tasks waits goes at once, and nothing it
// started acts afterwards: no collapse, no defaults written, no event posted.
#include "Sources/hiding/OwnStatusItems.hpp"
#include "Tests/hiding/ManagerTestSupport.hpp"

#include "Platform/sim/SimEvents.hpp"
#include "Sources/features/NewArrivals.hpp"

#include <gtest/gtest.h>

namespace {

using hidingtest::alpha;
using hidingtest::beta;
using hidingtest::Corvane;
using hidingtest::twoAppProfile;
using sim::ItemPlacement;

// What a released manager must no longer do, watched from the moment it is released.
struct AfterRelease {
    explicit AfterRelease(Corvane& c)
        : mac(c.mac), events(sim::eventLog(c.mac).size()),
          collapses(c.manager->isCollapsed.onChange([this](bool v) { collapsed = collapsed || v; })) {}

    // Releases the manager, which must be gone at that instant.
    void release(Corvane& c) {
        std::weak_ptr<MenuBarManager> watch = c.manager;
        c.manager.reset();
        freedAtOnce = watch.expired();
        // The destruction itself may tidy up; from here on nothing of the manager may act.
        writes = c.defaults().observeAll([this](const std::string&, const auto&) { written += 1; });
        events = sim::eventLog(c.mac).size();
    }

    std::size_t newEvents() const { return sim::eventLog(mac).size() - events; }

    sim::Mac& mac;
    std::size_t events;
    bool collapsed = false;
    bool freedAtOnce = false;
    int written = 0;
    rt::Subscription collapses;
    rt::Subscription writes;
};

struct StartScanCase {
    const char* name;
    bool startsCollapsed;  // the stored start state asks for a collapse after the start scan
    bool userAsksCollapse; // or the user's collapse request waits on a rescan
};

class ManagerReleasedDuringAScan : public ::testing::TestWithParam<StartScanCase> {};

TEST_P(ManagerReleasedDuringAScan, GoesAtOnceAndNeverCollapses) {
    const auto& param = GetParam();
    Corvane c(twoAppProfile());
    c.configure({alpha}, param.startsCollapsed);
    c.launch();
    if (param.userAsksCollapse) {
        c.run(2);
        ASSERT_FALSE(c.manager->isCollapsed.get());
        c.manager->toggleCollapse();
    }
    ASSERT_TRUE(c.mac.loop().runUntil([&] { return c.manager->isScanning.get(); }, rt::seconds(5)));

    AfterRelease after(c);
    after.release(c);
    c.run(5);

    EXPECT_TRUE(after.freedAtOnce) << "a waiting task kept the manager alive";
    EXPECT_FALSE(after.collapsed);
    EXPECT_EQ(after.written, 0);
    EXPECT_EQ(after.newEvents(), 0u);
    EXPECT_EQ(c.placement("Alpha"), ItemPlacement::visible);
    EXPECT_TRUE(c.mac.itemsOf(c.mac.ownPid()).empty()) << "the own items went with the manager";
}

INSTANTIATE_TEST_SUITE_P(Cases, ManagerReleasedDuringAScan,
                         ::testing::Values(StartScanCase{"StoredCollapsedStart", true, false},
                                           StartScanCase{"UserCollapseRequest", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ManagerReleasedDuringAnApply, PostsNoFurtherDrag) {
    Corvane c(twoAppProfile());
    c.configure({beta}); // Beta stands on the visible side: the apply has a drag to make
    c.launch();
    c.run(2);
    c.manager->applyConfigurationAndHide();
    ASSERT_TRUE(
        c.mac.loop().runUntil([&] { return c.manager->isApplyingConfiguration.get(); }, rt::seconds(5)));

    AfterRelease after(c);
    after.release(c);
    c.run(10);

    EXPECT_TRUE(after.freedAtOnce);
    EXPECT_EQ(after.newEvents(), 0u) << sim::eventLogText(c.mac);
    EXPECT_EQ(after.written, 0);
    EXPECT_EQ(c.placement("Beta"), ItemPlacement::visible);
}

// A quit while a collapse request waits on the layout check. Once the preparation has ended the
// process goes and the system takes Corvane's items with it; nothing the manager started may act
// on that: a check that found the control gone would recreate both items under a new autosave
// version. The manager stays alive here (as with a quit that waits on its reply) to show that the
// preparation itself stops its work, whenever the quit comes after the request.
TEST(ManagerPreparedForTermination, RunsNothingAfterwards) {
    for (const double quitAfter : {0.0, 0.1, 0.25, 0.5, 1.0}) {
        SCOPED_TRACE(quitAfter);
        Corvane c(twoAppProfile());
        c.configure({alpha});
        c.launch();
        c.run(2);
        ASSERT_FALSE(c.manager->isCollapsed.get());
        c.manager->toggleCollapse();
        c.run(quitAfter);
        const bool collapsedBefore = c.manager->isCollapsed.get();

        c.runTask(c.manager->prepareForTermination());
        for (auto id : c.mac.itemsOf(c.mac.ownPid()))
            c.mac.removeOwnStatusItem(id);
        AfterRelease after(c);
        after.writes = c.defaults().observeAll([&](const std::string&, const auto&) { after.written += 1; });
        c.run(10);

        EXPECT_EQ(after.written, 0);
        EXPECT_EQ(after.newEvents(), 0u) << sim::eventLogText(c.mac);
        EXPECT_EQ(c.manager->isCollapsed.get(), collapsedBefore);
        EXPECT_FALSE(after.collapsed);
        EXPECT_EQ(c.manager->statusItems().statusItemAutosaveVersion(), 1);
        EXPECT_FALSE(c.defaults().object("Varnholt.statusItemAutosaveVersion"));
        EXPECT_TRUE(c.mac.itemsOf(c.mac.ownPid()).empty());
        EXPECT_EQ(c.placement("Alpha"), ItemPlacement::visible);
    }
}

// An application launched while new arrivals are hidden as they come: the rescans that follow it
// would find its item, hide it and store the hidden set.
sim::ApplicationSpec arrivingApplication() {
    sim::ApplicationSpec app;
    app.bundleIdentifier = "com.example.gamma";
    app.name = "Gamma";
    app.installDate = 1e9; // installed after the start scan
    app.items = {sim::StatusItemSpec{.autosaveName = "g1", .title = "G1", .preferredPosition = -7}};
    return app;
}

TEST(ManagerReleasedDuringArrivalScans, NothingIsRescannedOrStored) {
    Corvane c(twoAppProfile());
    c.configure({});
    c.launch();
    c.run(4); // past the rescans that follow the start
    c.mac.launch(arrivingApplication());
    c.run(0.2); // the launch is seen; the first rescan waits

    AfterRelease after(c);
    after.release(c);
    c.run(5);

    EXPECT_TRUE(after.freedAtOnce);
    EXPECT_EQ(after.written, 0);
    EXPECT_EQ(after.newEvents(), 0u) << sim::eventLogText(c.mac);
}

// Quitting stops the rescans after a launch, the one under way and any a later launch would start.
TEST(ManagerPreparedForTermination, RescansNoLaunchedApplication) {
    for (const bool launchBeforeQuit : {true, false}) {
        SCOPED_TRACE(launchBeforeQuit ? "launched before the quit" : "launched after the quit");
        Corvane c(twoAppProfile());
        c.configure({});
        c.launch();
        c.run(4);
        if (launchBeforeQuit) {
            c.mac.launch(arrivingApplication());
            c.run(0.2);
        }
        c.runTask(c.manager->prepareForTermination());
        AfterRelease after(c);
        after.writes = c.defaults().observeAll([&](const std::string&, const auto&) { after.written += 1; });
        if (!launchBeforeQuit) c.mac.launch(arrivingApplication());
        c.run(5);

        EXPECT_EQ(c.detected("com.example.gamma"), nullptr);
        EXPECT_TRUE(c.manager->newArrivals()->pending->empty());
        EXPECT_TRUE(c.manager->hiddenItemIdentifiers->empty());
        EXPECT_EQ(after.written, 0);
    }
}

} // namespace
