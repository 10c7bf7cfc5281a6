/*
 * Exercises the loop's scheduling: the order of due work, cancellation, and the ways of running it
 * (runFor, runUntil, runUntilIdle and run). Most tests use a virtual clock, which the loop moves
 * from deadline to deadline, so they can demand exact instants. The last two use a real clock,
 * where a sleeping loop must be woken by posts or deadlines and only lower bounds on time can be
 * checked.
 */
#include "Platform/runtime/MainLoop.hpp"

#include "Platform/runtime/Cancellation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using rt::Duration;

// Constructing the loop also makes it the thread's current loop if there was none. The clock must
// be declared before the loop and start, which both use it.
class MainLoopTest : public ::testing::Test {
  protected:
    std::shared_ptr<rt::VirtualClock> clock = std::make_shared<rt::VirtualClock>();
    rt::MainLoop loop{clock};
    Duration start = clock->uptime();

    Duration elapsed() const { return clock->uptime() - start; }
};

TEST_F(MainLoopTest, WorkDueAtOneInstantRunsInPostingOrderAfterEarlierDeadlines) {
    std::vector<std::string> order;
    loop.postAfter(rt::seconds(2), [&] { order.push_back("2s first"); });
    loop.postAfter(rt::seconds(1), [&] { order.push_back("1s"); });
    loop.postAfter(rt::seconds(2), [&] { order.push_back("2s second"); });
    loop.post([&] { order.push_back("now"); });
    loop.runFor(rt::seconds(2));
    EXPECT_EQ(order, (std::vector<std::string>{"now", "1s", "2s first", "2s second"}));
}

TEST_F(MainLoopTest, RunForFiresExactlyWhatIsDueAndEndsAtNowPlusSpan) {
    std::vector<Duration> firedAt;
    // The third delay is one nanosecond past the end of the first run. It must stay pending there
    // and fire once the clock moves by Duration(1).
    for (double s : {0.5, 1.0, 1.0 + 1e-9})
        loop.postAfter(rt::seconds(s), [&] { firedAt.push_back(elapsed()); });
    loop.runFor(rt::seconds(1));
    EXPECT_EQ(firedAt, (std::vector<Duration>{rt::seconds(0.5), rt::seconds(1)}))
        << "a deadline at the end is due";
    EXPECT_EQ(elapsed(), rt::seconds(1));
    EXPECT_EQ(loop.nextDeadline(), start + rt::seconds(1) + Duration(1));
    loop.runFor(Duration(1));
    EXPECT_EQ(firedAt.size(), 3u);
}

TEST_F(MainLoopTest, WorkScheduledByWorkFiresAtItsOwnDeadlineWithinOneRun) {
    std::vector<Duration> ticks;
    // The function refers to itself and to ticks by reference, so both must outlive the run. A
    // fourth tick would be due at 1200 ms, past the 1 s span, which leaves three.
    std::function<void()> tick = [&] {
        ticks.push_back(elapsed());
        if (ticks.size() < 4) loop.postAfter(rt::milliseconds(300), tick);
    };
    loop.postAfter(rt::milliseconds(300), tick);
    loop.runFor(rt::seconds(1));
    EXPECT_EQ(ticks,
              (std::vector<Duration>{rt::milliseconds(300), rt::milliseconds(600), rt::milliseconds(900)}));
    EXPECT_EQ(elapsed(), rt::seconds(1));
}

TEST_F(MainLoopTest, RunUntilIdleNeverMovesTheClock) {
    int ran = 0;
    loop.post([&] {
        ++ran;
        loop.post([&] { ++ran; }); // posted for now: runs in the same call
    });
    loop.postAfter(rt::milliseconds(1), [&] { ++ran; });
    // The nested post counts too, which makes two. The timer 1 ms ahead stays as the one pending
    // item.
    EXPECT_EQ(loop.runUntilIdle(), 2u);
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(elapsed(), Duration::zero());
    EXPECT_TRUE(loop.hasPendingWork());
    EXPECT_EQ(loop.pendingCount(), 1u);
}

TEST_F(MainLoopTest, CancelledWorkNeverRuns) {
    int ran = 0;
    auto id = loop.postAfter(rt::seconds(1), [&] { ++ran; });
    auto other = loop.postAfter(rt::seconds(1), [&] { ++ran; });
    EXPECT_TRUE(loop.cancel(id));
    EXPECT_FALSE(loop.cancel(id)) << "a second cancel finds nothing";
    loop.runFor(rt::seconds(2));
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(loop.cancel(other)) << "work that ran cannot be cancelled";
    // An id that was never handed out is refused like one already used up.
    EXPECT_FALSE(loop.cancel(987654));
}

TEST_F(MainLoopTest, ExtremeDelaysNeitherOverflowNorFireEarly) {
    int ran = 0;
    // Now plus the largest duration would overflow and could wrap into the past. The deadline is
    // held at Duration::max() instead, and adding 100 makes an early firing stand out in the
    // count.
    loop.postAfter(Duration::max(), [&] { ran += 100; });
    loop.postAfter(-rt::seconds(5), [&] { ++ran; }); // a delay in the past means the next turn
    loop.runFor(rt::seconds(3600));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(loop.nextDeadline(), Duration::max());
    EXPECT_EQ(elapsed(), rt::seconds(3600));
}

// The uptime stops at its last instant: a timer that sets itself again a span later is never due
// again there, so no way of running the loop fires it for ever, and each one ends.
TEST_F(MainLoopTest, AtTheLastUptimeNoTimerFiresForEver) {
    // A signed 64-bit count of nanoseconds spans about 292 years, so yearly ticks fire fewer than
    // 300 times before the uptime stops, well under the bound of 400.
    std::vector<Duration> firedAt;
    std::function<void()> tick = [&] {
        firedAt.push_back(clock->uptime());
        // Bounded, so that a loop that fires it for ever ends all the same.
        if (firedAt.size() < 400) loop.postAfter(std::chrono::hours(24 * 365), tick);
    };
    loop.postAfter(std::chrono::hours(24 * 365), tick);
    loop.runFor(Duration::max());
    ASSERT_FALSE(firedAt.empty());
    EXPECT_LT(firedAt.size(), 400u);
    // Two equal neighbours would mean that the timer fired again without the clock having moved.
    EXPECT_TRUE(std::adjacent_find(firedAt.begin(), firedAt.end()) == firedAt.end())
        << "fired twice at " << firedAt.back().count() << " ns";
    const auto fired = firedAt.size();
    const auto end = clock->uptime();
    // With the clock at its end, runUntil, runFor and run are each tried in turn. None may fire
    // the tick again, and each must return, run only because of the stop posted before it.
    EXPECT_FALSE(loop.runUntil([] { return false; }, Duration::max()));
    loop.runFor(rt::seconds(1));
    loop.post([&] { loop.stop(); });
    loop.run();
    EXPECT_EQ(firedAt.size(), fired);
    EXPECT_EQ(clock->uptime(), end);
    EXPECT_TRUE(loop.hasPendingWork()) << "the next tick stays due later";
    // A thread that blocks itself until later is not held for ever: its wait fails.
    EXPECT_FALSE(rt::blockingWait(rt::seconds(1)));
    // A wait of zero needs no time to pass, so it succeeds even here.
    EXPECT_TRUE(rt::blockingWait(Duration::zero()));
}

TEST_F(MainLoopTest, RunUntilStopsAtTheInstantThePredicateHolds) {
    bool ready = false;
    loop.postAfter(rt::seconds(3), [&] { ready = true; });
    loop.postAfter(rt::seconds(4), [] {});
    EXPECT_TRUE(loop.runUntil([&] { return ready; }, rt::seconds(10)));
    EXPECT_EQ(elapsed(), rt::seconds(3));
    // Starts at 3 s and passes the timer at 4 s without stopping, because only the predicate or
    // the end of the span, 3 + 2 = 5 s, ends the call.
    EXPECT_FALSE(loop.runUntil([] { return false; }, rt::seconds(2)));
    EXPECT_EQ(elapsed(), rt::seconds(5)) << "a predicate that never holds costs exactly the span";
}

TEST_F(MainLoopTest, IdleLoopDoesNotWakeAndCurrentIsSetWhileWorkRuns) {
    EXPECT_EQ(rt::MainLoop::current(), &loop) << "the thread's first loop is its current loop";
    loop.runFor(rt::seconds(60));
    // A minute with nothing due passes in one move, with no wake-up counted.
    EXPECT_EQ(loop.wakeUps(), 0u);
    rt::MainLoop other(clock);
    rt::MainLoop* seen = nullptr;
    other.post([&] { seen = rt::MainLoop::current(); });
    other.runUntilIdle();
    // A loop is current while its own work runs, and the previous one is put back afterwards.
    EXPECT_EQ(seen, &other);
    EXPECT_EQ(rt::MainLoop::current(), &loop);
    EXPECT_EQ(other.wakeUps(), 1u);
}

TEST_F(MainLoopTest, RunWithVirtualClockJumpsToDeadlinesUntilStopped) {
    std::vector<Duration> firedAt;
    loop.postAfter(rt::seconds(30), [&] { firedAt.push_back(elapsed()); });
    // Stopping from inside a callback ends run() before the clock moves on, so the timer at 120 s
    // does not fire.
    loop.postAfter(rt::seconds(90), [&] {
        firedAt.push_back(elapsed());
        loop.stop();
    });
    loop.postAfter(rt::seconds(120), [&] { firedAt.push_back(elapsed()); });
    loop.run();
    EXPECT_EQ(firedAt, (std::vector<Duration>{rt::seconds(30), rt::seconds(90)}));
}

TEST(MainLoopRealClock, RunWakesForPostsFromOtherThreadsAndStops) {
    rt::MainLoop loop(std::make_shared<rt::SystemClock>());
    std::atomic<int> received{0};
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            loop.post([&] { ++received; });
        // Posted last by the same thread, so posting order puts the stop behind all 100
        // increments.
        loop.post([&] { loop.stop(); });
    });
    loop.run(); // would block forever if a post did not wake it
    poster.join();
    EXPECT_EQ(received.load(), 100);
}

TEST(MainLoopRealClock, RunForSleepsUntilDeadlines) {
    auto clock = std::make_shared<rt::SystemClock>();
    rt::MainLoop loop(clock);
    Duration firedAfter{};
    // Read before the timer is set, so the measured delay cannot come out shorter than 20 ms.
    auto start = clock->uptime();
    loop.postAfter(rt::milliseconds(20), [&] { firedAfter = clock->uptime() - start; });
    loop.runFor(rt::milliseconds(40));
    EXPECT_GE(firedAfter, rt::milliseconds(20));
    EXPECT_GE(clock->uptime() - start, rt::milliseconds(40));
}

} // namespace
