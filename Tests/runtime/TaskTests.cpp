/*
 * Checks how coroutine tasks run, sleep, pass results on and end, mostly on a loop whose virtual
 * clock moves when a test tells it to. A test spawns a coroutine, turns the loop, then reads what
 * the coroutine wrote through a pointer or left in its handle. Two ways of turning matter:
 * runUntilIdle runs what is due without moving the clock, while runFor also advances it, so the
 * choice between them decides which sleeps can end. The small coroutines between the tests are
 * their subjects, and several tests share them. The threaded test needs a real clock, and the
 * teardown test builds its own loop so that it can destroy it early.
 */
#include "Platform/runtime/Detached.hpp"
#include "Platform/runtime/SharedTask.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/runtime/Task.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using rt::Duration;

class TaskTest : public ::testing::Test {
  protected:
    // Must stay above the loop, whose initialiser reads it: members are built in the order of
    // declaration.
    std::shared_ptr<rt::VirtualClock> clock = std::make_shared<rt::VirtualClock>();
    rt::MainLoop loop{clock};

    Duration elapsedSince(Duration start) const { return clock->uptime() - start; }
};

// Tells three cases apart: not resumed yet (finished is false), slept in full (both true), and cut
// short by cancellation (finished without slept).
struct SleepOutcome {
    bool slept = false;
    bool finished = false;
    Duration wokeAt{};
};

// Cancellation does not end the body: sleepFor answers false and the remaining lines still run, so
// wokeAt is recorded in both cases.
rt::Task<void> sleeper(Duration d, SleepOutcome* out, rt::Clock* clock) {
    out->slept = co_await rt::sleepFor(d);
    out->wokeAt = clock->uptime();
    out->finished = true;
}

// The -1 carries a cancelled sleep out as an ordinary result, which lets a parent's sum show what
// its child saw.
rt::Task<int> answerAfter(Duration d, int value) {
    bool slept = co_await rt::sleepFor(d);
    if (!slept) co_return -1;
    co_return value;
}

// The children run one after the other, since the second is not created until the first has
// answered. Undisturbed, that takes two seconds and gives 20 + 22 = 42.
rt::Task<int> sumOfChildren(std::vector<std::string>* trace) {
    int a = co_await answerAfter(rt::seconds(1), 20);
    trace->push_back("first child " + std::to_string(a));
    int b = co_await answerAfter(rt::seconds(1), 22);
    trace->push_back("second child " + std::to_string(b));
    co_return a + b;
}

TEST_F(TaskTest, SpawnedTaskStartsAtTheNextTurnAndSleepsOnVirtualTime) {
    SleepOutcome out;
    auto start = clock->uptime();
    auto handle = rt::spawn(sleeper(rt::seconds(2), &out, clock.get()));
    EXPECT_FALSE(out.finished);
    // One millisecond short of the deadline; the next run lands exactly on two seconds, which must
    // be enough to wake the sleeper.
    loop.runFor(rt::seconds(1.999));
    EXPECT_FALSE(out.finished);
    loop.runFor(rt::milliseconds(1));
    EXPECT_TRUE(out.finished);
    EXPECT_TRUE(out.slept);
    EXPECT_EQ(out.wokeAt - start, rt::seconds(2));
    EXPECT_TRUE(handle.isDone());
}

TEST_F(TaskTest, CancelledSleepWakesAtTheNextTurnWithoutTimePassing) {
    SleepOutcome out;
    auto handle = rt::spawn(sleeper(rt::seconds(60), &out, clock.get()));
    loop.runFor(rt::seconds(5));
    auto cancelledAt = clock->uptime();
    handle.cancel();
    EXPECT_FALSE(out.finished) << "the sleeper resumes at a turn of the loop, not inside cancel()";
    // Moves no time, so a sleeper that finishes here was woken by the cancellation and not by its
    // 60-second deadline.
    loop.runUntilIdle();
    EXPECT_TRUE(out.finished);
    EXPECT_FALSE(out.slept);
    EXPECT_EQ(out.wokeAt, cancelledAt);
    EXPECT_EQ(clock->uptime(), cancelledAt);
    // The body may have ended before the handle reports it. The comma expression turns the loop
    // once more in that case and asks again.
    EXPECT_TRUE(handle.isDone() || (loop.runUntilIdle(), handle.isDone()));
    // The cancelled sleep's timer is gone: nothing is left to fire.
    EXPECT_FALSE(loop.hasPendingWork());
}

// A task cancelled before its first turn is still run, not dropped: the body starts, gets false
// from its sleep and reaches the end with the clock unmoved.
TEST_F(TaskTest, SleepInAlreadyCancelledTaskAnswersFalseAtOnce) {
    SleepOutcome out;
    auto handle = rt::spawn(sleeper(rt::seconds(1), &out, clock.get()));
    handle.cancel(); // before the task even started
    auto start = clock->uptime();
    loop.runUntilIdle();
    EXPECT_TRUE(out.finished);
    EXPECT_FALSE(out.slept);
    EXPECT_EQ(out.wokeAt, start);
}

TEST_F(TaskTest, AwaitedChildrenRunInsideTheParentAndPassResultsBack) {
    std::vector<std::string> trace;
    auto handle = rt::spawn(sumOfChildren(&trace));
    loop.runFor(rt::seconds(1));
    EXPECT_EQ(trace, (std::vector<std::string>{"first child 20"}));
    loop.runFor(rt::seconds(1));
    EXPECT_EQ(trace.size(), 2u);
    // Stops the test here if there is no result, because the next line dereferences the optional.
    ASSERT_TRUE(handle.result().has_value());
    EXPECT_EQ(*handle.result(), 42);
}

TEST_F(TaskTest, CancellingTheParentCancelsTheAwaitedChild) {
    std::vector<std::string> trace;
    auto handle = rt::spawn(sumOfChildren(&trace));
    // At 1.5 s the first child has answered 20 and the second is halfway through its sleep, so the
    // cancellation can change just the second term: 20 + (-1) = 19.
    loop.runFor(rt::seconds(1.5)); // the second child is asleep
    handle.cancel();
    loop.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(*handle.result(), 20 - 1) << "the second child saw the cancellation and answered -1";
    EXPECT_EQ(trace.back(), "second child -1");
}

rt::Task<bool> childSeesCancellation() {
    co_return rt::isCancelled();
}
// The result of the sleep is ignored on purpose: the coroutine has to carry on after being
// cancelled to take its second look.
rt::Task<std::vector<bool>> parentChecksChild() {
    std::vector<bool> seen;
    seen.push_back(co_await childSeesCancellation());
    co_await rt::sleepFor(rt::seconds(1));
    seen.push_back(co_await childSeesCancellation());
    co_return seen;
}

TEST_F(TaskTest, IsCancelledReadsTheRunningTask) {
    EXPECT_FALSE(rt::isCancelled()) << "outside any task";
    auto handle = rt::spawn(parentChecksChild());
    // Brings the task through its first look and into the sleep. Cancelling before this turn would
    // make both looks read true.
    loop.runUntilIdle();
    handle.cancel();
    loop.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(*handle.result(), (std::vector<bool>{false, true}));
    EXPECT_FALSE(rt::isCancelled()) << "the task's context does not leak out of the loop";
}

TEST_F(TaskTest, TasksDueAtOneInstantRunInSpawnOrder) {
    std::vector<int> order;
    // A static function with parameters, not a capturing lambda: parameters are copied into the
    // coroutine frame, while captures stay in the lambda object, which may be gone when the
    // coroutine resumes.
    struct Recorder {
        static rt::Task<void> run(int id, std::vector<int>* order) {
            co_await rt::sleepFor(rt::seconds(1));
            order->push_back(id);
        }
    };
    // The handles are dropped at once, and the tasks still run to their end: letting go of a
    // handle does not cancel.
    for (int i = 0; i < 5; ++i)
        (void)rt::spawn(Recorder::run(i, &order));
    loop.runFor(rt::seconds(1));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// The owner pattern: a task holds its owner weakly and does nothing once the owner is gone.
struct Counter {
    int ticks = 0;
};

rt::Task<void> tickEverySecond(std::weak_ptr<Counter> weak, int times) {
    for (int i = 0; i < times; ++i) {
        bool slept = co_await rt::sleepFor(rt::seconds(1));
        if (!slept) co_return;
        // Locked after the sleep and released at the end of each pass. A strong reference held
        // across the co_await would keep the owner alive for the whole next second.
        auto counter = weak.lock();
        if (!counter) co_return;
        counter->ticks++;
    }
}

TEST_F(TaskTest, WeakHolderTaskDoesNothingOnceItsOwnerIsGone) {
    auto counter = std::make_shared<Counter>();
    std::weak_ptr<Counter> observer = counter;
    auto handle = rt::spawn(tickEverySecond(counter, 10));
    loop.runFor(rt::seconds(2));
    EXPECT_EQ(counter->ticks, 2);
    counter.reset();
    EXPECT_TRUE(observer.expired()) << "the task must not keep its owner alive";
    // The task wakes at the third second, fails to lock its owner and returns, with seven of its
    // ten passes unused.
    loop.runFor(rt::seconds(1));
    EXPECT_TRUE(handle.isDone()) << "the task ended at its first look after the owner went";
    EXPECT_FALSE(loop.hasPendingWork());
}

// Work that must run once for all callers.
rt::Task<int> expensive(int* runs) {
    // Counted before the sleep, so a second start would show even if that run did not finish.
    ++*runs;
    co_await rt::sleepFor(rt::seconds(1));
    co_return 7;
}

// Takes the shared task by value, so the frame keeps its own copy while it is suspended.
rt::Task<int> caller(rt::SharedTask<int> shared) {
    co_return co_await shared;
}

TEST_F(TaskTest, SharedTaskAwaitedByTwoCallersRunsOnce) {
    int runs = 0;
    auto shared = rt::SharedTask<int>::start(expensive(&runs));
    auto first = rt::spawn(caller(shared));
    auto second = rt::spawn(caller(shared));
    loop.runFor(rt::seconds(1));
    loop.runUntilIdle();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(first.result(), 7);
    EXPECT_EQ(second.result(), 7);
    // A late caller gets the finished result without a second run.
    auto late = rt::spawn(caller(shared));
    // No time passes here, so a second run could not get through its one-second sleep; the 7 has
    // to be the stored result.
    loop.runUntilIdle();
    EXPECT_EQ(late.result(), 7);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(shared.isRunning());
}

TEST_F(TaskTest, CancellingAnAwaiterDoesNotCancelTheSharedRun) {
    int runs = 0;
    auto shared = rt::SharedTask<int>::start(expensive(&runs));
    auto first = rt::spawn(caller(shared));
    auto second = rt::spawn(caller(shared));
    // Lets both callers start and wait on the shared run first, so that the cancellation meets a
    // caller already awaiting.
    loop.runUntilIdle();
    first.cancel();
    loop.runFor(rt::seconds(1));
    loop.runUntilIdle();
    EXPECT_EQ(second.result(), 7);
    EXPECT_EQ(first.result(), 7) << "awaiting a handle is not interrupted by the awaiter's cancellation";
    EXPECT_EQ(runs, 1);
}

// Throws after a suspension, so the exception arises while the loop resumes the coroutine, not in
// the code that spawned it.
rt::Task<int> failing() {
    co_await rt::sleepFor(rt::milliseconds(1));
    throw std::runtime_error("boom");
}

rt::Task<std::string> catchChild() {
    try {
        co_await failing();
    } catch (const std::runtime_error& e) {
        co_return e.what();
    }
    co_return "no error";
}

// The prefix shows which route the exception took: through a handle to a separately spawned task,
// not through a directly awaited child.
rt::Task<std::string> catchHandle(rt::TaskHandle<int> handle) {
    try {
        co_await handle;
    } catch (const std::runtime_error& e) {
        co_return std::string("handle: ") + e.what();
    }
    co_return "no error";
}

TEST_F(TaskTest, ExceptionsReachTheAwaiter) {
    auto child = rt::spawn(catchChild());
    auto root = rt::spawn(failing());
    auto viaHandle = rt::spawn(catchHandle(root));
    loop.runFor(rt::seconds(1));
    EXPECT_EQ(child.result(), "boom");
    EXPECT_EQ(viaHandle.result(), "handle: boom");
    EXPECT_TRUE(root.isDone());
    // A task that threw counts as done but holds no value, so isDone() alone does not allow
    // dereferencing the result.
    EXPECT_FALSE(root.result().has_value());
}

// Detached work: blocking code the main actor awaits.
rt::Task<int> awaitDetached(std::vector<std::string>* trace) {
    trace->push_back("main: before");
    int value = co_await rt::detached([trace] {
        trace->push_back("detached: start");
        bool waited = rt::blockingWait(rt::milliseconds(250));
        trace->push_back(waited ? "detached: waited" : "detached: cancelled");
        return 5;
    });
    trace->push_back("main: got " + std::to_string(value));
    co_return value * 2;
}

TEST_F(TaskTest, DetachedWorkAwaitedByAMainActorTask) {
    std::vector<std::string> trace;
    auto start = clock->uptime();
    auto handle = rt::spawn(awaitDetached(&trace));
    loop.runFor(rt::seconds(1));
    EXPECT_EQ(trace, (std::vector<std::string>{"main: before", "detached: start", "detached: waited",
                                               "main: got 5"}));
    EXPECT_EQ(handle.result(), 10);
    // The 250 ms wait is spent inside the second given to the loop, not added to it.
    EXPECT_EQ(clock->uptime() - start, rt::seconds(1));
}

TEST_F(TaskTest, BlockingWaitLetsDueTimersRunAndIsCancelledMidWait) {
    std::vector<std::string> trace;
    Duration endedAt{};
    auto start = clock->uptime();
    auto work = rt::detached([&] {
        bool completed = rt::blockingWait(rt::seconds(10));
        endedAt = clock->uptime();
        return completed;
    });
    // A timer of the main actor fires during the wait and cancels the work.
    loop.postAfter(rt::milliseconds(305), [&] {
        trace.push_back("timer");
        work.cancel();
    });
    // Far shorter than the ten-second wait, so the work can be done after this run only if the
    // timer's cancellation reached it.
    loop.runFor(rt::seconds(1));
    EXPECT_EQ(trace, (std::vector<std::string>{"timer"}));
    ASSERT_TRUE(work.isDone());
    // Compares with an optional that holds false, not an empty one: the cancelled work still
    // returned its value.
    EXPECT_EQ(work.result(), false);
    EXPECT_EQ(endedAt - start, rt::milliseconds(305)) << "woken at the next turn, no time passing";
}

TEST_F(TaskTest, BlockingWaitIsADeadlineOnTheLoopsTimeLine) {
    std::vector<Duration> firedAt;
    auto start = clock->uptime();
    for (double ms : {3.0, 17.5, 40.0})
        loop.postAfter(rt::milliseconds(ms), [&] { firedAt.push_back(clock->uptime() - start); });
    Duration endedAt{};
    auto work = rt::detached([&] {
        bool waited = rt::blockingWait(rt::milliseconds(50));
        endedAt = clock->uptime() - start;
        return waited;
    });
    // The work starts and parks; nothing else is due, so the clock stays.
    loop.runUntilIdle();
    EXPECT_FALSE(work.isDone());
    EXPECT_EQ(clock->uptime(), start);
    // The earliest of the three timers and the 50 ms wait.
    EXPECT_EQ(loop.nextDeadline(), start + rt::milliseconds(3));
    loop.runFor(rt::milliseconds(50));
    EXPECT_EQ(work.result(), true);
    EXPECT_EQ(firedAt,
              (std::vector<Duration>{rt::milliseconds(3), rt::milliseconds(17.5), rt::milliseconds(40)}));
    // The timers that fire meanwhile do not lengthen the wait: it ends 50 ms after its start, not
    // 50 ms after the last timer.
    EXPECT_EQ(endedAt, rt::milliseconds(50));
    EXPECT_EQ(clock->uptime() - start, rt::milliseconds(50));
}

TEST_F(TaskTest, CancelledDetachedWorkStillDeliversItsResult) {
    // Cancelled before it starts, the function is still called and learns of the cancellation by
    // asking.
    auto work = rt::detached([] { return rt::isCancelled() ? std::string("stopped") : std::string("ran"); });
    work.cancel();
    loop.runUntilIdle();
    EXPECT_EQ(work.result(), "stopped");
}

TEST_F(TaskTest, ThreadedDetachedWorkIsAwaitedOnTheLoopThread) {
    auto realClock = std::make_shared<rt::SystemClock>();
    rt::MainLoop real(realClock);
    rt::MainLoop::Scope scope(real);
    real.setExecution(rt::Execution::threaded);
    const auto loopThread = std::this_thread::get_id();
    std::thread::id workThread;
    struct Probe {
        static rt::Task<std::thread::id> run(std::thread::id* workThread) {
            co_await rt::detached([workThread] {
                *workThread = std::this_thread::get_id();
                rt::blockingWait(rt::milliseconds(5));
            });
            // Read after the co_await, so this is the thread on which the task was resumed.
            co_return std::this_thread::get_id();
        }
    };
    auto handle = rt::spawn(real, Probe::run(&workThread));
    // The ten seconds are a limit for a run that hangs; the predicate ends the wait as soon as the
    // task is done.
    ASSERT_TRUE(real.runUntil([&] { return handle.isDone(); }, rt::seconds(10)));
    EXPECT_NE(workThread, loopThread);
    EXPECT_EQ(handle.result(), loopThread);
}

TEST(TaskTeardown, LoopDestroyedWithSuspendedTasksFreesThem) {
    // Sanitizer builds check that frames, sleeps and waiters are all freed without being resumed.
    auto counter = std::make_shared<Counter>();
    std::weak_ptr<Counter> weak = counter;
    // Declared outside the block so that the handle outlives the loop its task belonged to.
    rt::TaskHandle<void> survivor;
    {
        rt::MainLoop loop(std::make_shared<rt::VirtualClock>());
        int runs = 0;
        auto shared = rt::SharedTask<int>::start(loop, expensive(&runs));
        survivor = rt::spawn(loop, tickEverySecond(counter, 100));
        (void)rt::spawn(loop, caller(shared));
        // Long enough for the tasks to start, too short for their one-second sleeps, so they are
        // all suspended when the loop is destroyed.
        loop.runFor(rt::seconds(0.5));
    }
    survivor.cancel(); // the loop is gone: this must not touch it
    EXPECT_FALSE(survivor.isDone());
    // The remaining reference is the test's own; weak ones do not count.
    EXPECT_EQ(counter.use_count(), 1);
}

} // namespace
