/*
 * Checks how a restriction hands a visibility plan to a simulated Mac and what is left in force
 * afterwards. A test spawns an apply on the Mac's loop, runs that loop in virtual time, and then
 * compares the apply's result with the Mac's own record of assertions and its allow list. Faults
 * set on the Mac before an apply make its answer late, missing, doubled or a refusal. The last
 * test leaves the restriction aside and checks the completion type alone, with a second thread
 * resolving it.
 */
#include "Sources/native/MenuBarVisibilityRestriction.hpp"

#include "Platform/runtime/Completion.hpp"
#include "Platform/sim/Mac.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Restriction = MenuBarVisibilityRestriction;
using Kind = Restriction::Result::Kind;
using FailureKind = Restriction::Failure::Kind;
using Absence = sim::Mac::VisibilityFaults::Absence;

// The two plans differ in both parts, so the allow list tells which one is in force: system items
// 1, 2 and 3 mean planA, 1 and 2 mean planB.
const NativeVisibilityPlan planA{{"com.corvane.app", "com.example.one"}, {1, 2, 3}};
const NativeVisibilityPlan planB{{"com.corvane.app"}, {1, 2}};

sim::Profile os27() {
    // Dereferencing copies the built-in profile, so the version set here does not reach other
    // users of it.
    sim::Profile p = *sim::builtinProfile("default");
    p.osMajorVersion = 27;
    return p;
}

// Member order matters: the restriction is built after the Mac and its scope and destroyed before
// them.
struct RestrictionTest : ::testing::Test {
    sim::Mac mac{os27()};
    sim::Mac::Scope scope{mac};
    Restriction restriction;

    rt::TaskHandle<Restriction::Result> start(const NativeVisibilityPlan& plan) {
        return rt::spawn(mac.loop(), restriction.apply(plan));
    }
    // The 10 s limit is virtual time and lies well beyond the 3 s time-out, so an apply that gets
    // no answer still ends with a result here.
    Restriction::Result applyNow(const NativeVisibilityPlan& plan) {
        auto handle = start(plan);
        mac.loop().runUntil([&] { return handle.isDone(); }, rt::seconds(10));
        return handle.result().value();
    }
    std::size_t assertionsMade() const { return mac.visibilityAssertions().size(); }
    // Numbers count from 1 in the order the assertions were made, so assertion 1 is at index 0. A
    // number not yet reached makes at() throw instead of reading past the end.
    bool assertionActive(std::size_t number) const {
        return mac.visibilityAssertions().at(number - 1).active;
    }
    bool assertionInvalidated(std::size_t number) const {
        return mac.visibilityAssertions().at(number - 1).invalidated;
    }
};

TEST_F(RestrictionTest, AnAppliedPlanSetsTheAllowListAndTheSamePlanAgainSendsNothing) {
    EXPECT_FALSE(restriction.activePlan());
    auto result = applyNow(planA);
    EXPECT_EQ(result.kind, Kind::applied);
    EXPECT_EQ(restriction.activePlan(), planA);
    ASSERT_TRUE(mac.visibilityAllowList());
    EXPECT_EQ(mac.visibilityAllowList()->systemItems, (std::set<int>{1, 2, 3}));
    EXPECT_TRUE(mac.visibilityAllowList()->bundleIdentifiers.count("com.example.one"));

    // Taken after the first apply, so that the repeated planA can be shown to make neither a
    // second assertion nor a new generation.
    const auto generation = restriction.generation();
    EXPECT_EQ(applyNow(planA).kind, Kind::applied);
    EXPECT_EQ(assertionsMade(), 1u);
    EXPECT_EQ(restriction.generation(), generation);

    // A different plan holds before the old assertion ends.
    EXPECT_EQ(applyNow(planB).kind, Kind::applied);
    EXPECT_EQ(restriction.activePlan(), planB);
    EXPECT_TRUE(assertionInvalidated(1));
    EXPECT_TRUE(assertionActive(2));
    EXPECT_EQ(mac.visibilityAllowList()->systemItems, (std::set<int>{1, 2}));

    restriction.release();
    EXPECT_FALSE(restriction.activePlan());
    EXPECT_TRUE(assertionInvalidated(2));
    EXPECT_FALSE(mac.visibilityAllowList());
    restriction.release(); // nothing active: harmless
}

TEST_F(RestrictionTest, AnApplyOvertakenByAnotherApplyOrAReleaseEndsItsOwnAssertionAndSaysSo) {
    // Overtaken by a second apply of the same plan: the plan is not active yet, so both activate.
    auto first = start(planA);
    // Started before the loop is run to completion, so the first apply has not put planA in force
    // and the shortcut for an active plan does not apply. Assertion 1 belongs to the first apply
    // and assertion 2 to this one.
    auto second = start(planA);
    mac.loop().runUntil([&] { return first.isDone() && second.isDone(); }, rt::seconds(10));
    EXPECT_EQ(first.result()->kind, Kind::superseded);
    EXPECT_EQ(second.result()->kind, Kind::applied);
    EXPECT_TRUE(assertionInvalidated(1));
    EXPECT_TRUE(assertionActive(2));
    EXPECT_EQ(restriction.activePlan(), planA);

    // Overtaken by a release: no restriction remains.
    mac.visibilityFaults().lateBy = rt::seconds(1);
    auto third = start(planB);
    mac.loop().runFor(rt::seconds(0.5));
    // At 0.5 s the answer, due after 1 s, is still out, so the release meets an activation in
    // progress. It is assertion 3, after the two made above.
    restriction.release();
    mac.loop().runUntil([&] { return third.isDone(); }, rt::seconds(10));
    EXPECT_EQ(third.result()->kind, Kind::superseded);
    EXPECT_FALSE(restriction.activePlan());
    EXPECT_TRUE(assertionInvalidated(3));
    EXPECT_FALSE(mac.visibilityAllowList());
}

// The system answers late and the apply that waits for it never resumes (the process ended first):
// the release must end that activation itself, or the late answer puts a restriction in force that
// nothing ends. After a shut-down, no apply makes another.
TEST_F(RestrictionTest, AReleaseEndsActivationsAwaitingTheirAnswerAndAShutDownRefusesLaterApplies) {
    mac.visibilityFaults().lateBy = rt::seconds(5);
    auto waiting = start(planA);
    mac.loop().runFor(rt::seconds(0.5));
    restriction.release();
    EXPECT_TRUE(assertionInvalidated(1));
    waiting.abort();
    // With the 0.5 s before the release this reaches 6.5 s, past the answer due at 5 s, so the
    // checks below see the state after it came.
    mac.loop().runFor(rt::seconds(6));
    EXPECT_FALSE(assertionActive(1));
    EXPECT_FALSE(mac.visibilityAllowList());

    mac.visibilityFaults() = {};
    restriction.shutDown();
    EXPECT_EQ(applyNow(planB).kind, Kind::superseded);
    // Still the one assertion from the start: the refused apply never got as far as making its
    // own.
    EXPECT_EQ(assertionsMade(), 1u);
    EXPECT_FALSE(restriction.activePlan());
    EXPECT_FALSE(mac.visibilityAllowList());
}

TEST_F(RestrictionTest, AFailedApplyKeepsThePlanInForce) {
    ASSERT_EQ(applyNow(planA).kind, Kind::applied);
    struct Case {
        const char* name;
        void (*arm)(sim::Mac::VisibilityFaults&);
        FailureKind kind;
        std::string description;
    };
    const std::vector<Case> cases = {
        {"rejected", [](auto& f) { f.rejection = "no entitlement"; }, FailureKind::rejected,
         "macOS refused to hide menu bar items: no entitlement"},
        {"silent", [](auto& f) { f.silent = true; }, FailureKind::timedOut,
         "macOS did not confirm the menu bar change in time."},
        {"late", [](auto& f) { f.lateBy = rt::seconds(4); }, FailureKind::timedOut,
         "macOS did not confirm the menu bar change in time."},
        {"nil configuration", [](auto& f) { f.nilConfiguration = true; }, FailureKind::unavailable,
         "This macOS build does not expose the menu bar visibility interface Corvane relies on."},
        {"nil assertion", [](auto& f) { f.nilAssertion = true; }, FailureKind::unavailable,
         "This macOS build does not expose the menu bar visibility interface Corvane relies on."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults stay set until cleared, so without this a row would also run under those of the
        // rows before it.
        mac.visibilityFaults() = {};
        c.arm(mac.visibilityFaults());
        auto handle = start(planB);
        mac.loop().runUntil([&] { return handle.isDone(); }, rt::seconds(10));
        auto result = handle.result().value();
        // This must stop the test on a mismatch, because the failure is dereferenced next.
        ASSERT_EQ(result.kind, Kind::failed);
        EXPECT_EQ(result.failure->kind, c.kind);
        EXPECT_EQ(result.failure->description(), c.description);
        // A late answer, after the time-out, changes nothing either.
        mac.loop().runFor(rt::seconds(5));
        // In the late row the apply gives up at about 3 s and the answer is due at 4 s; the 5 s
        // run just before this passes it.
        EXPECT_EQ(restriction.activePlan(), planA);
        EXPECT_EQ(mac.visibilityAllowList()->systemItems, (std::set<int>{1, 2, 3}));
        EXPECT_TRUE(assertionActive(1));
    }
}

TEST_F(RestrictionTest, TheTimeOutComesAfterThreeSecondsOfVirtualTime) {
    mac.visibilityFaults().silent = true;
    auto handle = start(planA);
    mac.loop().runFor(rt::seconds(2.9));
    EXPECT_FALSE(handle.isDone());
    // 2.9 s and then 0.2 s more bracket the time-out between 2.9 s and 3.1 s.
    mac.loop().runFor(rt::seconds(0.2));
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.result()->failure->kind, FailureKind::timedOut);
}

TEST_F(RestrictionTest, AnAnswerThatComesTwiceCountsOnce) {
    mac.visibilityFaults().answersTwice = true;
    EXPECT_EQ(applyNow(planA).kind, Kind::applied);
    // Runs past the 3 s time-out as well, so a timer left over from the answered apply would show
    // here.
    mac.loop().runFor(rt::seconds(4));
    EXPECT_EQ(restriction.activePlan(), planA);
    EXPECT_EQ(assertionsMade(), 1u);
}

TEST(RestrictionAbsence, EveryMissingPieceMakesTheInterfaceUnavailable) {
    struct Case {
        const char* name;
        int os;
        Absence absence;
    };
    // The first row takes no piece away, so the version alone must make the interface unavailable;
    // the others keep version 27 and lack one piece.
    for (const Case& c : std::vector<Case>{{"before OS 27", 26, Absence::none},
                                           {"no framework", 27, Absence::framework},
                                           {"no class", 27, Absence::configurationClass},
                                           {"no selector", 27, Absence::selector}}) {
        SCOPED_TRACE(c.name);
        sim::Profile p = os27();
        p.osMajorVersion = c.os;
        sim::Mac mac(p);
        sim::Mac::Scope scope(mac);
        mac.visibilityFaults().absence = c.absence;
        Restriction restriction;
        EXPECT_FALSE(restriction.isAvailable());
        auto handle = rt::spawn(mac.loop(), restriction.apply(planA));
        mac.loop().runUntilIdle();
        ASSERT_TRUE(handle.isDone());
        EXPECT_EQ(handle.result()->failure->kind, FailureKind::unavailable);
        // An apply refused for want of the interface leaves the generation at its initial 0 and
        // makes no assertion.
        EXPECT_EQ(restriction.generation(), 0u);
        EXPECT_TRUE(mac.visibilityAssertions().empty());
        // Looked up once: the interface appearing later is not looked for again.
        mac.visibilityFaults().absence = Absence::none;
        EXPECT_FALSE(restriction.isAvailable());
    }
}

TEST(Completion, OnlyTheFirstResolveCountsAndTheWaiterResumesOnItsLoop) {
    sim::Mac mac;
    sim::Mac::Scope scope(mac);
    rt::Completion<int> done;
    struct Waiter {
        // The completion is taken by value, so the coroutine frame holds its own copy while
        // suspended.
        static rt::Task<int> wait(rt::Completion<int> c) {
            int v = co_await c;
            co_return v;
        }
    };
    auto handle = rt::spawn(mac.loop(), Waiter::wait(done));
    // Brings the waiter to its co_await before anything is resolved.
    mac.loop().runUntilIdle();
    // Resolves through a copy, so the waiter can only get the 7 if copies share one state.
    std::thread other([done]() mutable { EXPECT_TRUE(done.resolve(7)); });
    // Joining first fixes the order: 7 is in before 8 is tried.
    other.join();
    EXPECT_FALSE(done.resolve(8));
    // Resolving on the other thread does not run the waiter there; it goes on only when the loop
    // runs next.
    EXPECT_FALSE(handle.isDone());
    mac.loop().runUntilIdle();
    EXPECT_EQ(handle.result(), 7);
}

} // namespace
