#include "Sources/native/NativeVisibilityController.hpp"
#include "Tests/native/NativeTestSupport.hpp"

#include "Platform/runtime/Logger.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Sources/native/MenuBarVisibilityRestriction.hpp"
#include "Tests/support/ManagerTestAccess.hpp"

#include <gtest/gtest.h>

namespace {

using hidingtest::Corvane;
using Faults = sim::Mac::VisibilityFaults;

constexpr const char* controlRemoved =
    "macOS removed Corvane’s own control while hiding items, so the full menu bar was restored. Move "
    "the app to the Applications folder, relaunch it, and try again.";

using nativetest::os27;

// A native-mode Corvane, started expanded with beta hidden.
struct NativeCollapse : nativetest::NativeCorvane {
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

// A refusal is not the user choosing an expanded bar: persisting or not, the stored state stays.
TEST_F(NativeCollapse, ARefusalRollsBackAndStoresNothing) {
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
            EXPECT_TRUE(stored());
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

// The expand does not persist: the collapsed start state stored on the way in stays, as the user
// asked for it.
TEST_F(NativeCollapse, ASystemThatDropsTheControlExpandsAndKeepsTheStoredStart) {
    c.mac.visibilityFaults().dropsOwnItems = true;
    auto handle = collapse(true);
    c.run(1.2); // first check at 0.6 s already found the control gone
    EXPECT_TRUE(c.manager->isCollapsed.get());
    EXPECT_EQ(finish(handle), NativeCollapseOutcome::failed);
    EXPECT_FALSE(c.manager->isCollapsed.get());
    EXPECT_EQ(c.manager->errorMessage.get(), controlRemoved);
    EXPECT_FALSE(c.mac.visibilityAllowList());
    EXPECT_TRUE(stored());
}

// The check reads the agent twice, 0.6 s and 1.1 s after the restriction took hold; the collapse
// stands as soon as one read finds the control, and when the agent cannot be read at all.
TEST_F(NativeCollapse, OneScanThatFindsTheControlOrNoAgentLetsTheCollapseStand) {
    struct Case {
        const char* why;
        bool lostAtFirst;   // the control is gone for the first read, back for the second
        bool lostAfterward; // found at the first read, gone from then on
        bool agentGone;
    };
    const Case cases[] = {
        {"lost at the first read, back at the second", true, false, false},
        {"found at the first read, lost later", false, true, false},
        {"no agent running", false, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.why);
        c.manager->expand(false);
        c.run(1);
        c.mac.visibilityFaults().dropsOwnItems = k.lostAtFirst;
        if (k.agentGone) c.mac.quit(c.mac.menuBarAgentPid());
        auto handle = collapse(true);
        c.run(0.85); // between the two reads
        c.mac.visibilityFaults().dropsOwnItems = k.lostAfterward;
        c.mac.setNeedsLayout();
        EXPECT_EQ(finish(handle), NativeCollapseOutcome::done);
        EXPECT_TRUE(c.manager->isCollapsed.get());
        EXPECT_EQ(c.manager->errorMessage.get(), std::nullopt);
        EXPECT_TRUE(stored());
        c.mac.visibilityFaults().dropsOwnItems = false;
    }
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

// ---- The control beside the notch after a collapse -----------------------------------------------

// Presses posted on the Mac since the log was cleared: each drag or move starts with one (a
// window-addressed move sends its press to the process as well; that copy is not counted).
std::size_t presses(sim::Mac& mac) {
    std::size_t count = 0;
    for (const auto& entry : sim::eventLog(mac))
        if (entry.kind == sim::EventLogEntry::Kind::event && entry.postedToPid == 0 &&
            entry.type() == cg::EventType::leftMouseDown)
            ++count;
    return count;
}

std::optional<Rect> controlFrame(Corvane& c) {
    const auto button = c.manager->statusItemButtonScreenFrame(c.manager->controlItem());
    return button ? c.manager->accessibilityRect(*button) : std::nullopt;
}

// On the plain screen (no notch) the lane is the whole bar: collapsed with beta hidden, Alpha and
// Spotlight stand left of the control, which is dragged once to just left of the leftmost of them.
TEST_F(NativeCollapse, TheControlIsDraggedToTheLeadingEdgeOfItsRow) {
    sim::clearEventLog(c.mac);
    auto handle = collapse(false);
    ASSERT_EQ(finish(handle), NativeCollapseOutcome::done);
    EXPECT_EQ(presses(c.mac), 0u); // nothing before the 0.3 s
    c.run(2);
    EXPECT_EQ(presses(c.mac), 1u) << sim::eventLogText(c.mac);
    const auto control = controlFrame(c);
    ASSERT_TRUE(control);
    for (const char* name : {"Alpha", "Spotlight"}) {
        const auto item = c.mac.itemAccessibilityFrame(*c.mac.findItem(name));
        ASSERT_TRUE(item) << name;
        EXPECT_LT(control->maxX(), item->minX() + 1) << name;
    }
    // Already leading: the next collapse drags nothing.
    c.manager->expand(false);
    c.run(1);
    sim::clearEventLog(c.mac);
    auto again = collapse(false);
    ASSERT_EQ(finish(again), NativeCollapseOutcome::done);
    c.run(2);
    EXPECT_EQ(presses(c.mac), 0u) << sim::eventLogText(c.mac);
}

// Whatever makes the moment wrong leaves the control where it is: an expand within the delay, a
// button the user holds, revoked trust, a pin of an older collapse.
TEST_F(NativeCollapse, NoPinWhenTheMomentIsWrong) {
    struct Case {
        const char* why;
        void (*during)(Corvane&); // right after the collapse answered done
    };
    const Case cases[] = {
        {"expanded within the delay", [](Corvane& c) { c.manager->expand(false); }},
        {"a button held",
         [](Corvane& c) {
             sim::userMouse(c.mac, cg::EventType::leftMouseDown, Point{960, 600});
         }},
        {"trust revoked", [](Corvane& c) { c.mac.setTrusted(false); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.why);
        auto handle = collapse(false);
        ASSERT_EQ(finish(handle), NativeCollapseOutcome::done);
        sim::clearEventLog(c.mac);
        k.during(c);
        const std::size_t before = presses(c.mac);
        c.run(2);
        EXPECT_EQ(presses(c.mac), before) << sim::eventLogText(c.mac);
        // Back to a fresh expanded bar for the next case.
        if (sim::pressedMouseButtons(c.mac) != 0)
            sim::userMouse(c.mac, cg::EventType::leftMouseUp, Point{960, 600});
        c.mac.setTrusted(true);
        c.manager->expand(false);
        c.run(1);
    }
    // A pin that belongs to an older collapse ends at once, even with the control out of place.
    auto handle = collapse(false);
    ASSERT_EQ(finish(handle), NativeCollapseOutcome::done);
    c.manager->expand(false);
    auto second = collapse(false);
    ASSERT_EQ(finish(second), NativeCollapseOutcome::done);
    sim::clearEventLog(c.mac);
    auto stale = rt::spawn(c.mac.loop(), c.manager->nativeVisibility().pinControlToLeadingEdge(0));
    c.mac.loop().runUntil([&] { return stale.isDone(); }, rt::seconds(2));
    EXPECT_EQ(presses(c.mac), 0u) << sim::eventLogText(c.mac);
}

sim::ApplicationSpec gammaApp() {
    sim::ApplicationSpec gamma;
    gamma.bundleIdentifier = "com.example.gamma";
    gamma.name = "Gamma";
    gamma.items = {sim::StatusItemSpec{.autosaveName = "gamma", .width = 24, .title = "Gamma"}};
    return gamma;
}

// A launch while collapsed: 0.4 s later the plan is applied again, so the new application shows,
// and 0.9 s after that the control is pinned again, now left of the new item.
TEST_F(NativeCollapse, ALaunchWhileCollapsedAppliesThePlanAgainAndPinsAgain) {
    auto handle = collapse(false);
    ASSERT_EQ(finish(handle), NativeCollapseOutcome::done);
    c.run(2); // the first pin
    sim::clearEventLog(c.mac);
    c.mac.launch(gammaApp());
    c.run(0.3);
    EXPECT_FALSE(c.mac.visibilityAllowList()->bundleIdentifiers.count("com.example.gamma"));
    c.run(0.2);
    EXPECT_TRUE(c.mac.visibilityAllowList()->bundleIdentifiers.count("com.example.gamma"));
    EXPECT_EQ(presses(c.mac), 0u);
    c.run(1.5);
    EXPECT_EQ(presses(c.mac), 1u) << sim::eventLogText(c.mac);
    const auto control = controlFrame(c);
    const auto gamma = c.mac.itemAccessibilityFrame(*c.mac.findItem("Gamma"));
    ASSERT_TRUE(control && gamma);
    EXPECT_LT(control->maxX(), gamma->minX() + 1);
}

// Quitting stops the rescan after a launch and the launch watch before anything else of the quit
// runs (the tray's cleanup included): they are cancelled, not merely ended with the tasks at its end.
TEST_F(NativeCollapse, QuittingCancelsTheRescanAndTheLaunchWatchFirst) {
    c.mac.launch(gammaApp());
    c.run(0.2);
    auto& native = MenuBarManager::TestAccess::native(*c.manager);
    ASSERT_TRUE(native.rescueScanTask.isRunning());
    ASSERT_TRUE(native.launchWatchTask.isRunning());
    auto quitting = rt::spawn(c.mac.loop(), c.manager->prepareForTermination());
    c.run(0.001);
    EXPECT_FALSE(native.rescueScanTask.handle().isValid());
    EXPECT_FALSE(native.launchWatchTask.handle().isValid());
    c.mac.loop().runUntil([&] { return quitting.isDone(); }, rt::seconds(10));
}

// The toggle starts a collapse, the system answers 5 s late, and Corvane quits within the second:
// the quit ends the activation still waiting, so no allow list is in force once Corvane is gone,
// whatever the moment. Corvane's end here is its manager going, without the system's clean-up of a
// process that ended, which would hide a restriction left behind.
TEST(NativeQuit, EndsTheRestrictionEvenWhenTheAnswerComesAfterTheQuit) {
    for (double after : {0.0, 0.2, 0.4, 0.6, 0.8, 1.0}) {
        SCOPED_TRACE(after);
        Corvane c{os27()};
        c.configure({hidingtest::beta});
        c.launch();
        c.run(2);
        c.mac.visibilityFaults().lateBy = rt::seconds(5);
        c.manager->toggleCollapse();
        c.run(after);
        c.runTask(c.manager->prepareForTermination());
        c.manager.reset();
        c.run(6);
        EXPECT_FALSE(c.mac.visibilityAllowList());
        for (const auto& assertion : c.mac.visibilityAssertions())
            EXPECT_FALSE(assertion.active) << "assertion " << assertion.number;
    }
}

// Bundle identifiers are lower-cased as everywhere else (not ASCII only): a latched item of an
// application whose identifier has a non-ASCII capital stays latched while it runs.
TEST_F(NativeCollapse, RunningBundleIdentifiersAreLowerCasedAsEverywhereElse) {
    sim::ApplicationSpec app;
    app.bundleIdentifier = "com.example.\u00c9clair";
    app.name = "\u00c9clair";
    app.items = {sim::StatusItemSpec{.autosaveName = "eclair", .width = 24, .title = "\u00c9clair"}};
    c.mac.launch(app);
    c.run(0.5);
    EXPECT_TRUE(c.manager->nativeVisibility().runningBundleIdentifiers().contains("com.example.\u00e9clair"));
    NativeExpandedRescueLatch latch;
    latch.identifiers = {"com.example.\u00c9clair"};
    MenuBarManager::TestAccess::storeExpandedRescue(*c.manager, latch);
    c.manager->prepareExpandedRestriction();
    EXPECT_EQ(c.manager->nativeVisibility().expandedRescue().identifiers,
              std::set<std::string>{"com.example.\u00c9clair"});
}

// An expand, or a press on the clock that lifts the restriction, inside the 0.4 s after a launch:
// that launch's re-apply and pin are dropped.
TEST_F(NativeCollapse, ALaunchReapplyOvertakenByAnExpandOrAClockLiftDoesNothing) {
    struct Case {
        const char* what;
        void (*overtake)(Corvane&);
    };
    const Case cases[] = {
        {"expand", [](Corvane& c) { c.manager->expand(false); }},
        {"clock lift",
         [](Corvane& c) {
             const Rect clock = *c.mac.itemFrame(*c.mac.findItem("Clock"));
             c.manager->nativeVisibility().handlePointerEvent(NativeClockLiftPolicy::PointerEvent::pressed,
                                                              {clock.midX(), clock.midY()});
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c.mac.visibilityFaults() = {};
        auto handle = collapse(false);
        ASSERT_EQ(finish(handle), NativeCollapseOutcome::done);
        c.run(2);
        c.mac.launch(gammaApp());
        c.run(0.2);
        const std::size_t assertions = c.mac.visibilityAssertions().size();
        sim::clearEventLog(c.mac);
        k.overtake(c);
        c.run(3);
        EXPECT_EQ(c.mac.visibilityAssertions().size(), assertions);
        EXPECT_FALSE(c.mac.visibilityAllowList());
        EXPECT_EQ(presses(c.mac), 0u) << sim::eventLogText(c.mac);
        c.manager->expand(false);
        c.mac.quit(c.mac.pidOf("com.example.gamma"));
        c.run(1);
    }
}

// A control that a remembered position keeps behind the notch cannot be picked up by the pointer,
// nor clicked: it is moved through its window onto the first lane item with room before it, by the
// pin after a collapse, and while expanded as soon as a scan sees it there.
TEST(NativePin, AControlBehindTheNotchIsMovedIntoTheLane) {
    for (const bool collapsed : {true, false}) {
        SCOPED_TRACE(collapsed ? "started collapsed" : "started expanded");
        auto profile = *sim::builtinProfile("default");
        profile.osMajorVersion = 27;
        Corvane c(profile);
        c.configure({"com.ottertype.input"}, collapsed);
        // Between Saltmarsh 2 and Ottertype: with only Ottertype hidden, behind the notch.
        c.defaults().set("NSStatusItem Preferred Position Varnholt.Main.v1", 205.0);
        c.launch();
        c.run(4);
        const auto gap = sim::notchGap(c.mac);
        ASSERT_TRUE(gap);
        EXPECT_EQ(presses(c.mac), 1u) << sim::eventLogText(c.mac);
        const auto after = controlFrame(c);
        ASSERT_TRUE(after);
        EXPECT_GE(after->minX(), gap->second) << sim::eventLogText(c.mac);
        EXPECT_EQ(sim::eventLogText(c.mac).find("notch gap"), std::string::npos) << sim::eventLogText(c.mac);
        EXPECT_EQ(c.manager->isCollapsed.get(), collapsed);
    }
}

// Expanded, a control the system keeps behind the notch, or will not let be moved, is not moved
// again and again: a move that lands it in the notch again is not repeated, a move the system
// ignored is tried again five times with longer pauses between and then the user is told, a move
// that could not be made is tried a few times, and only an expand or a launch gives the rescue
// another go.
TEST(NativePin, TheRescueOfAControlThatStaysBehindTheNotchEnds) {
    struct Case {
        const char* name;
        void (*arm)(sim::Mac&);
        // Presses posted by the end of the first minute, and after a launch and another minute.
        std::size_t presses;
        std::size_t pressesAfterLaunch;
        bool freed;
    };
    const std::vector<Case> cases = {
        {"the control lands in the notch for good", [](sim::Mac& m) { m.faults().controlLandsInNotch = -1; },
         1, 2, false},
        {"the system ignores every move", [](sim::Mac& m) { m.faults().ignoredMoves = -1; }, 5, 6, false},
        {"no event can be made", [](sim::Mac& m) { sim::eventFaults(m).eventCreationFailures = 1000; }, 0, 0,
         false},
        // The first move cannot be made, the second is.
        {"one failed move", [](sim::Mac& m) { sim::eventFaults(m).eventCreationFailures = 3; }, 1, 1, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto profile = *sim::builtinProfile("default");
        profile.osMajorVersion = 27;
        Corvane c(profile);
        c.configure({"com.ottertype.input"}, false);
        // Between Saltmarsh 2 and Ottertype: with only Ottertype hidden, behind the notch.
        c.defaults().set("NSStatusItem Preferred Position Varnholt.Main.v1", 205.0);
        test.arm(c.mac);
        c.launch();
        auto& native = MenuBarManager::TestAccess::native(*c.manager);
        c.run(30);
        // Nothing is tried in the second half minute: no press, no event made or failed.
        const std::size_t pressed = presses(c.mac);
        const int failuresLeft = sim::eventFaults(c.mac).eventCreationFailures;
        c.run(30);
        EXPECT_EQ(presses(c.mac), pressed) << sim::eventLogText(c.mac);
        EXPECT_EQ(sim::eventFaults(c.mac).eventCreationFailures, failuresLeft);
        EXPECT_EQ(presses(c.mac), test.presses) << sim::eventLogText(c.mac);
        EXPECT_FALSE(native.controlRescueTask.isRunning());
        const auto gap = sim::notchGap(c.mac);
        ASSERT_TRUE(gap);
        const auto control = controlFrame(c);
        ASSERT_TRUE(control);
        EXPECT_EQ(control->minX() >= gap->second, test.freed) << sim::eventLogText(c.mac);
        EXPECT_EQ(c.manager->errorMessage.get().has_value(), test.presses == 5);

        c.mac.launch(gammaApp());
        c.run(60);
        EXPECT_EQ(presses(c.mac), test.pressesAfterLaunch) << sim::eventLogText(c.mac);
        EXPECT_FALSE(native.controlRescueTask.isRunning());
        EXPECT_FALSE(c.manager->isCollapsed.get());
    }
}

// The launch watch: on an expanded, notched bar it rescans while a fresh launch's icons show, and
// says so in the notch log; without a notch it only keeps its bookkeeping.
TEST(NativeLaunchWatch, RescansOnlyOnANotchedBar) {
    const auto watchLines = [] {
        std::size_t count = 0;
        for (const auto& entry : rt::LogSink::shared().entries())
            if (entry.text.starts_with("Launch watch scans; watched pids [")) ++count;
        return count;
    };
    for (const char* name : {"notch", "plain"}) {
        SCOPED_TRACE(name);
        auto profile = *sim::builtinProfile(name);
        profile.osMajorVersion = 27;
        Corvane c(profile);
        c.configure({});
        c.launch();
        c.run(2);
        const std::size_t before = watchLines();
        c.mac.launch(gammaApp());
        c.run(1.4);
        EXPECT_EQ(watchLines(), before); // the first check comes about 1.55 s after the launch
        c.run(14);
        const std::size_t lines = watchLines() - before;
        if (std::string(name) == "notch") {
            EXPECT_GE(lines, 8u); // about every 1.55 s for 15 s
            EXPECT_LE(lines, 11u);
        } else {
            EXPECT_EQ(lines, 0u);
        }
        ASSERT_NE(c.detected("com.example.gamma"), nullptr);
    }
}

// When each launch watch line was written, in seconds of uptime.
std::vector<double> watchLineTimes() {
    std::vector<double> times;
    for (const auto& entry : rt::LogSink::shared().entries())
        if (entry.text.starts_with("Launch watch scans; watched pids ["))
            times.push_back(rt::toSeconds(entry.uptime));
    return times;
}

// Two launches 1 s apart leave one watch, started at the second: its first check comes 1.55 s after
// it, then about every 1.55 s and at grace ends. The last check outlives the watch: a launch long after it is
// looked at 50 ms after the watch starts.
TEST(NativeLaunchWatch, OneWatchForLaunchesInARowAndTheLastCheckOutlivesIt) {
    auto profile = *sim::builtinProfile("notch");
    profile.osMajorVersion = 27;
    Corvane c(profile);
    c.configure({});
    c.launch();
    c.run(2);
    rt::LogSink::shared().clear();
    const double first = rt::toSeconds(c.mac.uptime());
    c.mac.launch(gammaApp());
    c.run(1);
    auto delta = gammaApp();
    delta.bundleIdentifier = "com.example.delta";
    delta.name = "Delta";
    c.mac.launch(delta);
    c.run(17);
    const auto times = watchLineTimes();
    ASSERT_GE(times.size(), 2u);
    EXPECT_NEAR(times[0], first + 1 + 1.55, 0.01) << "the first launch's own watch was replaced";
    // About every 1.55 s, and once more at each grace end in between.
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_LE(times[i] - times[i - 1], 1.56);
    EXPECT_LT(times.back(), first + 1 + 15.1);

    c.run(10);
    rt::LogSink::shared().clear();
    const double later = rt::toSeconds(c.mac.uptime());
    auto epsilon = gammaApp();
    epsilon.bundleIdentifier = "com.example.epsilon";
    epsilon.name = "Epsilon";
    c.mac.launch(epsilon);
    c.run(2);
    const auto again = watchLineTimes();
    ASSERT_FALSE(again.empty());
    EXPECT_NEAR(again[0], later + 0.05, 0.01);
}

} // namespace
