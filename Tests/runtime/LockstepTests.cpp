// Blocking work in lockstep with the loop's time line: each piece's waits are deadlines on the
// loop, time moves only while every piece is parked, and a seeded run repeats exactly.

#include "Platform/runtime/Detached.hpp"
#include "Platform/runtime/ParallelFor.hpp"
#include "Platform/runtime/Published.hpp"
#include "Platform/runtime/ThreadState.hpp"
#include "Platform/sim/Mac.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using rt::Duration;
using Trace = std::vector<std::pair<Duration, std::string>>;

// A per-thread variable of the kind the simulated Mac keeps, carried into blocking work.
thread_local int scopedValue = 0;
// A thread_local has a different address on each thread, so the registration below takes a
// function to call on the thread concerned rather than a pointer to one variable.
int& scopedValueSlot() {
    return scopedValue;
}
// Registers the slot during static initialisation, before any test runs. The bool only gives the
// call a place at namespace scope, and nothing reads it.
[[maybe_unused]] const bool scopedValueCarried = rt::carryThreadLocal(&scopedValueSlot);

// Members are initialised in declaration order, which matters here: the loop needs the clock, and
// start reads it. Uptime does not begin at zero on a virtual clock, so tests compare against
// elapsed() or add start to a span.
class LockstepTest : public ::testing::Test {
  protected:
    std::shared_ptr<rt::VirtualClock> clock = std::make_shared<rt::VirtualClock>();
    rt::MainLoop loop{clock};
    Duration start = clock->uptime();

    Duration elapsed() const { return clock->uptime() - start; }
};

TEST_F(LockstepTest, OverlappingWaitsEndAtTheirOwnDeadlinesWhateverOrderTheyStartIn) {
    // The cases cover rising and falling deadlines, then two equal waits with a shorter one
    // between them and a wait of zero.
    const std::vector<std::vector<int>> cases = {{100, 500}, {500, 100}, {200, 50, 200, 0}};
    for (const auto& waits : cases) {
        // One clock serves all the cases, and each case uses up a second, so ends are measured
        // from here and not from the fixture's start.
        const Duration from = clock->uptime();
        std::vector<Duration> endedAt(waits.size());
        std::vector<rt::TaskHandle<bool>> works;
        // The index is captured by value because the bodies run later, inside runFor, when this
        // loop variable is gone. endedAt already has its full size, so writing by index never
        // moves it.
        for (std::size_t i = 0; i < waits.size(); ++i)
            works.push_back(rt::detached([&, i] {
                bool waited = rt::blockingWait(rt::milliseconds(waits[i]));
                endedAt[i] = clock->uptime() - from;
                return waited;
            }));
        loop.runFor(rt::seconds(1));
        for (std::size_t i = 0; i < waits.size(); ++i) {
            EXPECT_EQ(endedAt[i], rt::milliseconds(waits[i])) << i;
            EXPECT_EQ(works[i].result(), true) << i;
        }
        // The longest wait is 500 ms, yet runFor still uses up its whole span.
        EXPECT_EQ(clock->uptime() - from, rt::seconds(1));
        EXPECT_EQ(loop.blockingWorkCount(), 0u);
    }
}

TEST_F(LockstepTest, ParkedWorkIsADeadlineThatRunUntilIdleLeavesAlone) {
    auto work = rt::detached([] { return rt::blockingWait(rt::seconds(2)); });
    // The single unit counted is the start of the work. Parking does not count as another one, and
    // the 2 s deadline is not due because runUntilIdle leaves the clock where it is.
    EXPECT_EQ(loop.runUntilIdle(), 1u) << "the work started and parked";
    EXPECT_EQ(elapsed(), Duration::zero());
    EXPECT_FALSE(work.isDone());
    EXPECT_EQ(loop.blockingWorkCount(), 1u);
    EXPECT_TRUE(loop.hasPendingWork());
    // nextDeadline is an absolute uptime, hence the added start.
    EXPECT_EQ(loop.nextDeadline(), start + rt::seconds(2));
    EXPECT_EQ(loop.runUntilIdle(), 0u);
    EXPECT_EQ(elapsed(), Duration::zero());

    // runFor ends at exactly now + d, also with the wait going on past it.
    loop.runFor(rt::milliseconds(1500));
    EXPECT_EQ(elapsed(), rt::milliseconds(1500));
    EXPECT_FALSE(work.isDone());
    // 1500 ms have passed of the 2000 ms wait. These 500 ms end exactly on the deadline, and a
    // deadline at the end of the span counts as due, so the work finishes within this call.
    loop.runFor(rt::milliseconds(500));
    EXPECT_EQ(elapsed(), rt::seconds(2));
    EXPECT_EQ(work.result(), true);
    EXPECT_FALSE(loop.hasPendingWork());
}

TEST_F(LockstepTest, TimersDueWhileWorkIsParkedFireAtTheirOwnInstants) {
    Trace trace;
    // The work and the timers append to one trace with no lock. That relies on the lockstep: the
    // work and the loop's callbacks take turns and do not run at the same moment.
    auto record = [&](std::string label) { trace.emplace_back(elapsed(), std::move(label)); };
    auto work = rt::detached([&] {
        record("work starts");
        rt::blockingWait(rt::milliseconds(300));
        record("work waited");
        rt::blockingWait(rt::milliseconds(100));
        record("work ends");
    });
    loop.postAfter(rt::milliseconds(120), [&] { record("timer"); });
    // Posted before the work started, so before its wait: at the same instant it runs first.
    loop.postAfter(rt::milliseconds(300), [&] { record("timer due with the wait"); });
    // The second wait begins when the first ends, at 300 ms, and lasts until 300 + 100 = 400 ms,
    // so 350 ms falls while the work is parked again.
    loop.postAfter(rt::milliseconds(350), [&] { record("timer between the waits"); });
    loop.runFor(rt::seconds(1));
    EXPECT_EQ(trace, (Trace{{rt::milliseconds(0), "work starts"},
                            {rt::milliseconds(120), "timer"},
                            {rt::milliseconds(300), "timer due with the wait"},
                            {rt::milliseconds(300), "work waited"},
                            {rt::milliseconds(350), "timer between the waits"},
                            {rt::milliseconds(400), "work ends"}}));
    EXPECT_TRUE(work.isDone());
}

TEST_F(LockstepTest, CancellingAParkedWaitWakesItAtTheNextTurnWithNoTimePassing) {
    Duration endedAt{};
    // The result is false only if all three checks hold: the first wait reported failure, the
    // second did too, and the work sees itself as cancelled. Anything else turns it true.
    auto work = rt::detached([&] {
        bool waited = rt::blockingWait(rt::seconds(10));
        endedAt = elapsed();
        // Once cancelled, every later wait fails at once.
        bool again = rt::blockingWait(rt::seconds(1));
        return waited || again || !rt::isCancelled();
    });
    loop.runFor(rt::milliseconds(250));
    work.cancel();
    // The work still needs a turn of the loop to wake and return. Using runUntilIdle, which does
    // not move the clock, shows that the turn needs no time.
    loop.runUntilIdle();
    EXPECT_EQ(work.result(), false);
    EXPECT_EQ(endedAt, rt::milliseconds(250));
    EXPECT_EQ(elapsed(), rt::milliseconds(250));
    // A leftover deadline at 10 s would still count as pending work here.
    EXPECT_FALSE(loop.hasPendingWork()) << "the wait's deadline went with it";
}

TEST_F(LockstepTest, ParallelForCallsOverlapOnTheTimeLine) {
    Trace trace;
    auto record = [&](std::string label) { trace.emplace_back(elapsed(), std::move(label)); };
    auto work = rt::detached([&] {
        rt::parallelFor(4, [&](std::size_t i) {
            record("start " + std::to_string(i));
            // The waits shrink as the index grows: call 0 waits 400 ms, call 2 200 ms and call 3
            // 100 ms, while call 1 does not wait. The calls that wait therefore end in the reverse
            // of the order they started in.
            if (i != 1) rt::blockingWait(rt::milliseconds(100 * (4 - double(i))));
            record("end " + std::to_string(i));
        });
        // Reached once parallelFor returns, which is when the longest call ends at 400 ms and not
        // after the 700 ms that the waits add up to.
        record("all ended");
    });
    loop.runFor(rt::seconds(1));
    // In index order until a call waits; then the next indices go on meanwhile.
    EXPECT_EQ(trace, (Trace{{rt::milliseconds(0), "start 0"},
                            {rt::milliseconds(0), "start 1"},
                            {rt::milliseconds(0), "end 1"},
                            {rt::milliseconds(0), "start 2"},
                            {rt::milliseconds(0), "start 3"},
                            {rt::milliseconds(100), "end 3"},
                            {rt::milliseconds(200), "end 2"},
                            {rt::milliseconds(400), "end 0"},
                            {rt::milliseconds(400), "all ended"}}));
    EXPECT_TRUE(work.isDone());
}

TEST_F(LockstepTest, ParallelForWaitsForEveryCallThenRethrowsAndSharesTheCancellation) {
    std::vector<Duration> endedAt(3);
    // The return type is spelled out because one path returns a std::string and the other a
    // literal, which would not deduce to one type.
    auto failing = rt::detached([&]() -> std::string {
        try {
            // Call 1 throws at time zero while its neighbours still have 300 ms and 100 ms to
            // wait. Both must get to write endedAt before the exception leaves parallelFor.
            rt::parallelFor(3, [&](std::size_t i) {
                if (i == 1) throw std::runtime_error("call 1 failed");
                rt::blockingWait(rt::milliseconds(i == 0 ? 300 : 100));
                endedAt[i] = elapsed();
            });
        } catch (const std::runtime_error& e) {
            // The time in the message shows when the exception arrived: 0.300000, the end of the
            // slowest call, and not the 0 at which it was thrown. std::to_string prints six
            // decimals.
            return std::string(e.what()) + " at " + std::to_string(rt::toSeconds(elapsed()));
        }
        return "no error";
    });
    loop.runFor(rt::seconds(1));
    EXPECT_EQ(failing.result(), "call 1 failed at 0.300000");
    EXPECT_EQ(endedAt[0], rt::milliseconds(300));
    EXPECT_EQ(endedAt[2], rt::milliseconds(100));

    // The first half has used up a second of the clock, so this half measures from its own start.
    const Duration from = clock->uptime();
    int cancelledCalls = 0;
    auto cancelled = rt::detached([&] {
        // A wait that fails adds 1, so the total of 3 shows that cancelling the outer handle
        // reached each call. The plain int is shared without a lock, as the calls take turns.
        rt::parallelFor(3, [&](std::size_t) { cancelledCalls += rt::blockingWait(rt::seconds(5)) ? 0 : 1; });
        return clock->uptime() - from;
    });
    loop.postAfter(rt::milliseconds(40), [&] { cancelled.cancel(); });
    loop.runFor(rt::seconds(1));
    // The waits end at the cancel, 40 ms in, instead of at 5 s.
    EXPECT_EQ(cancelled.result(), rt::milliseconds(40));
    EXPECT_EQ(cancelledCalls, 3);
}

TEST_F(LockstepTest, WorkSeesTheLoopThreadsStateOnAThreadOfItsOwn) {
    struct Seen {
        std::thread::id thread;
        rt::MainLoop* loop = nullptr;
        int scoped = 0;
        bool cancelled = true;
    };
    std::vector<Seen> seen;
    auto look = [&] {
        seen.push_back({std::this_thread::get_id(), rt::MainLoop::current(), scopedValue, rt::isCancelled()});
    };
    // Set before the work is created, so the value is in place whenever the start takes its copy.
    scopedValue = 7;
    auto work = rt::detached([&] {
        look();
        // The order of the entries follows from the wait: seen[0] is the body itself, seen[1] is
        // call 1, which runs while call 0 is parked, and seen[2] is call 0 after its 10 ms. The
        // thread check on seen[1] below depends on this.
        rt::parallelFor(2, [&](std::size_t i) {
            if (i == 0) rt::blockingWait(rt::milliseconds(10)); // call 1 runs on a helper meanwhile
            look();
        });
    });
    loop.runFor(rt::seconds(1));
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& s : seen) {
        EXPECT_NE(s.thread, std::this_thread::get_id());
        EXPECT_EQ(s.loop, &loop);
        EXPECT_EQ(s.scoped, 7);
        EXPECT_FALSE(s.cancelled);
    }
    EXPECT_NE(seen[1].thread, seen[0].thread) << "the helper call ran on another piece";

    // A reused thread takes the state of the next start, and the loop's thread keeps its own.
    scopedValue = 9;
    auto next = rt::detached([] { return scopedValue; });
    loop.runUntilIdle();
    EXPECT_EQ(next.result(), 9);
    EXPECT_EQ(scopedValue, 9);
    EXPECT_EQ(rt::MainLoop::current(), &loop);
    // The variable lives as long as the test thread, so it is put back for whatever test runs next
    // on it.
    scopedValue = 0;
}

TEST_F(LockstepTest, RunBlockingStopsTheLoopAtTheInstantTheWorkReturns) {
    // A later timer gives the loop something to run on to. runBlocking must return at 250 ms and
    // leave this one pending.
    loop.postAfter(rt::milliseconds(700), [] {});
    int value = rt::runBlocking(loop, [] { return rt::blockingWait(rt::milliseconds(250)) ? 4 : 0; });
    EXPECT_EQ(value, 4);
    EXPECT_EQ(elapsed(), rt::milliseconds(250));
    // An exception thrown in the work comes out of runBlocking on the calling side with its type
    // kept.
    EXPECT_THROW(rt::runBlocking(loop, []() -> int { throw std::logic_error("no"); }), std::logic_error);
}

// One run of overlapping works, a parallelFor, timers and a cancellation drawn from a seed.
Trace seededRun(unsigned seed) {
    // Each run builds its own clock, loop and generator, so nothing carries over from one run to
    // the next except the seed.
    auto clock = std::make_shared<rt::VirtualClock>();
    rt::MainLoop loop(clock);
    // Makes this loop the current one, which the rt::detached calls below need because they name
    // no loop.
    rt::MainLoop::Scope scope(loop);
    const Duration start = clock->uptime();
    std::mt19937 random(seed);
    auto draw = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    auto trace = std::make_shared<Trace>();
    // Captured by value, so each copy of the recorder shares ownership of the clock and the trace
    // it writes to.
    auto record = [clock, start, trace](std::string label) {
        trace->emplace_back(clock->uptime() - start, label);
    };

    std::vector<rt::TaskHandle<void>> works;
    for (int w = 0; w < 4; ++w) {
        // Braced initialisers are evaluated left to right, so the draws come in a fixed order,
        // which a repeatable run needs. The first wait may be zero, the case of a wait already
        // due.
        const std::vector<int> waits = {draw(0, 300), draw(1, 300), draw(1, 300)};
        works.push_back(rt::detached([record, waits, w] {
            for (std::size_t i = 0; i < waits.size(); ++i) {
                const bool waited = rt::blockingWait(rt::milliseconds(waits[i]));
                // A cancelled wait is recorded as well, so a work leaves three entries whether or
                // not it is cancelled, and the total does not depend on the seed.
                record("work " + std::to_string(w) + (waited ? " waited " : " cancelled ") +
                       std::to_string(i));
            }
        }));
    }
    const std::vector<int> callWaits = {draw(1, 200), draw(1, 200), draw(1, 200)};
    works.push_back(rt::detached([record, callWaits] {
        rt::parallelFor(3, [&](std::size_t i) {
            rt::blockingWait(rt::milliseconds(callWaits[i]));
            record("call " + std::to_string(i));
        });
        record("calls ended");
    }));
    for (int t = 0; t < 5; ++t)
        loop.postAfter(rt::milliseconds(draw(0, 900)), [record, t] { record("timer " + std::to_string(t)); });
    // The draw decides whether the cancel lands before, between or after the waits of work 1. The
    // callback itself records nothing.
    loop.postAfter(rt::milliseconds(draw(1, 400)), [handle = works[1]] { handle.cancel(); });
    // Long enough for everything: a work waits at most 3 * 300 = 900 ms, and the last timer is due
    // by 900 ms.
    loop.runFor(rt::seconds(2));
    return *trace;
}

TEST(LockstepDeterminism, TheSameSeededRunGivesTheSameTraceTwice) {
    for (unsigned seed : {1u, 7u, 2026u}) {
        const Trace first = seededRun(seed);
        const Trace second = seededRun(seed);
        EXPECT_EQ(first, second) << "seed " << seed;
        // Four works with three waits each, three parallel calls, one "calls ended" and five
        // timers make 21 entries.
        EXPECT_EQ(first.size(), 4u * 3 + 3 + 1 + 5) << "seed " << seed;
        // Compares the times alone, so entries at the same instant may have their labels in any
        // order. The equality above is what fixes that order.
        EXPECT_TRUE(std::is_sorted(first.begin(), first.end(),
                                   [](const auto& a, const auto& b) { return a.first < b.first; }))
            << "seed " << seed;
    }
}

TEST(LockstepRealClock, WaitsAreTimersOfTheLoopOnARealClockToo) {
    auto clock = std::make_shared<rt::SystemClock>();
    rt::MainLoop loop(clock);
    rt::MainLoop::Scope scope(loop);
    const auto started = clock->uptime();
    auto work = rt::detached([] { return rt::blockingWait(rt::milliseconds(2)); });
    // The 10 s are only an upper limit for a slow machine, as runUntil returns once the work is
    // done.
    ASSERT_TRUE(loop.runUntil([&] { return work.isDone(); }, rt::seconds(10)));
    EXPECT_EQ(work.result(), true);
    // Only a lower bound can be checked, since a real clock may run past the deadline before the
    // loop wakes.
    EXPECT_GE(clock->uptime() - started, rt::milliseconds(2));
}

struct Flags {
    bool resumed = false;
};

// Both parameters are taken by value, so they live in the coroutine's frame. The frame's share of
// flags is what lets the test tell from use_count whether the frame was freed.
rt::Task<void> awaitWork(rt::TaskHandle<int> work, std::shared_ptr<Flags> flags) {
    int rounds = co_await work;
    (void)rounds;
    flags->resumed = true;
}

TEST(LockstepTeardown, ALoopDestroyedWithParkedWorkEndsItWithoutResumingItsAwaiters) {
    auto flags = std::make_shared<Flags>();
    std::weak_ptr<Flags> weakFlags = flags;
    // Declared outside the block because the works append to it while the loop is being destroyed.
    std::vector<std::string> ended;
    {
        rt::MainLoop loop(std::make_shared<rt::VirtualClock>());
        auto work = rt::detached(loop, [&ended] {
            int rounds = 0;
            // Waits end at 1 s and 2 s. The third, due at 3 s, is still parked when the loop goes
            // at 2.5 s, and it returns false, which ends the count at 2.
            while (rt::blockingWait(rt::seconds(1)))
                ++rounds;
            ended.push_back("work after " + std::to_string(rounds) +
                            (rt::isCancelled() ? ", cancelled" : ""));
            return rounds;
        });
        auto calls = rt::detached(loop, [&ended] {
            // These waits are due at 5, 6 and 7 s, so all three calls are still parked at
            // teardown, and parallelFor must see them end before "calls" is added.
            rt::parallelFor(3, [](std::size_t i) { rt::blockingWait(rt::seconds(5.0 + double(i))); });
            ended.push_back("calls");
        });
        (void)rt::spawn(loop, awaitWork(work, flags));
        loop.runFor(rt::milliseconds(2500));
        // The body that called parallelFor adds nothing of its own to the count beyond its three
        // calls.
        EXPECT_EQ(loop.blockingWorkCount(), 4u) << "the work, and three parallel calls";
    }
    EXPECT_EQ(ended, (std::vector<std::string>{"work after 2, cancelled", "calls"}));
    EXPECT_FALSE(flags->resumed);
    EXPECT_EQ(flags.use_count(), 1) << "the awaiting frame was freed";
}

TEST(LockstepTeardown, AMacDestroyedWithParkedWorkEndsItWhileItsStateIsStillThere) {
    auto mac = std::make_unique<sim::Mac>("default");
    // The work needs a plain pointer: reset() empties the unique_ptr before it deletes the object,
    // so mac would already read as null when the work wakes.
    sim::Mac* raw = mac.get();
    bool sawScreens = false;
    auto work = rt::detached(mac->loop(), [raw, &sawScreens] {
        rt::blockingWait(rt::seconds(30));
        // Runs during the Mac's destruction, since the 30 s wait is cut short after 1 s. It passes
        // only if the screens and the current Mac can still be reached at that point.
        sawScreens = !raw->screens().empty() && sim::Mac::current() == raw;
    });
    mac->runFor(rt::seconds(1));
    mac.reset();
    EXPECT_TRUE(sawScreens);
}

TEST(LockstepDeathTest, TheThreadedExecutionIsRefusedOnAVirtualClock) {
    // In this style googletest starts the test program afresh for the child process instead of
    // only forking, which suits a process that may already have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            rt::MainLoop loop(std::make_shared<rt::VirtualClock>());
            loop.setExecution(rt::Execution::threaded);
        },
        "threaded execution needs a real clock");
}

#if defined(CORVANE_ACTOR_CHECKS)
// Two sides of one rule: a work must not assign main actor state from its own thread, and a
// callback run by the loop must not block the thread that the loop runs on.
TEST(LockstepDeathTest, MainActorStateTouchedFromBlockingWorkIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            rt::MainLoop loop(std::make_shared<rt::VirtualClock>());
            rt::Published<int> count{0};
            auto work = rt::detached(loop, [&count] { count = 1; });
            loop.runUntilIdle();
        },
        "rt::Published touched off the main actor");
    EXPECT_DEATH(
        {
            rt::MainLoop loop(std::make_shared<rt::VirtualClock>());
            loop.post([] { rt::blockingWait(rt::milliseconds(5)); });
            loop.runUntilIdle();
        },
        "a blocking wait on the main actor");
}
#endif

} // namespace
