/*
 * Checks when tasks owned by an rt::TaskScope or held in an rt::ReplaceableTask stop, and when
 * their frames are freed. Coroutines write to a shared trace as they take steps, and a FrameMark
 * among their locals adds a line when the frame goes, so one comparison covers both what ran and
 * in which order things were torn down. The fixture's loop runs on a virtual clock, and a test
 * moves time on with runFor, then releases an owner, shuts a scope or replaces a task between two
 * waits.
 */
#include "Platform/runtime/Detached.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/runtime/TaskScope.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Trace = std::vector<std::string>;

// Writes to the trace when the frame that holds it is freed.
struct FrameMark {
    Trace* trace;
    std::string name;
    ~FrameMark() { trace->push_back(name + " freed"); }
};

class TaskScopeTest : public ::testing::Test {
  protected:
    // Declared before the loop, whose initializer uses it.
    std::shared_ptr<rt::VirtualClock> clock = std::make_shared<rt::VirtualClock>();
    rt::MainLoop loop{clock};
    Trace trace;
};

// An owner whose coroutines use `this` across their waits, as the manager's do.
class Owner {
  public:
    explicit Owner(Trace* trace) : trace_(trace) {}

    void startTicking() { tasks_.spawn(tick()); }
    void startWaitingFor(rt::TaskHandle<int> work) { tasks_.spawn(await(std::move(work))); }
    void startReleasingItself(std::shared_ptr<Owner>* holder) { tasks_.spawn(releaseItself(holder)); }
    rt::TaskScope& tasks() { return tasks_; }

  private:
    // The loop has no exit of its own: it ends when the frame is freed at a wait.
    rt::Task<void> tick() {
        FrameMark mark{trace_, "tick"};
        for (;;) {
            co_await rt::sleepFor(rt::seconds(1));
            ticks_ += 1;
            trace_->push_back("tick " + std::to_string(ticks_));
        }
    }
    rt::Task<void> await(rt::TaskHandle<int> work) {
        FrameMark mark{trace_, "waiter"};
        // After this wait the next line reads members through `this`, so resuming with the owner
        // gone would touch freed memory.
        const int value = co_await work;
        trace_->push_back("got " + std::to_string(value) + " with " + std::to_string(ticks_) + " ticks");
    }
    rt::Task<void> releaseItself(std::shared_ptr<Owner>* holder) {
        FrameMark mark{trace_, "releaser"};
        co_await rt::sleepFor(rt::seconds(1));
        // Copied to a local because the reset below destroys the owner, and trace_ with it.
        Trace* trace = trace_;
        holder->reset(); // the owner is gone from here on: nothing of it is touched again
        trace->push_back("released");
        // Even a wait of zero is a point where the frame can stop. The frame is running while its
        // owner goes, so it gets as far as this await and is freed there.
        co_await rt::sleepFor(rt::seconds(0)); // where the frame stops
        trace->push_back("after the release");
    }

    Trace* trace_;
    int ticks_ = 0;
    rt::TaskScope tasks_; // last: it goes first
};

TEST_F(TaskScopeTest, AnOwnerReleasedMidTaskFreesTheFrameAtOnceAndNothingMoreRuns) {
    auto owner = std::make_shared<Owner>(&trace);
    owner->startTicking();
    // Ticks fall at 1 s and 2 s; the third, due at 3 s, is still asleep when the owner goes.
    loop.runFor(rt::seconds(2.5));
    EXPECT_EQ(trace, (Trace{"tick 1", "tick 2"}));
    owner.reset();
    EXPECT_EQ(trace, (Trace{"tick 1", "tick 2", "tick freed"})) << "freed with the owner, not a turn later";
    loop.runFor(rt::seconds(5));
    EXPECT_EQ(trace.size(), 3u);
    EXPECT_FALSE(loop.hasPendingWork()) << "the sleep's timer went with the frame";
}

TEST_F(TaskScopeTest, ATaskThatReleasesItsOwnOwnerStopsAtItsNextAwait) {
    auto owner = std::make_shared<Owner>(&trace);
    // The task gets the address of the test's own pointer, the one strong reference, so its reset
    // destroys the owner from inside the owner's task.
    owner->startReleasingItself(&owner);
    loop.runFor(rt::seconds(3));
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(trace, (Trace{"released", "releaser freed"}));
}

rt::Task<int> grandchild(Trace* trace) {
    FrameMark mark{trace, "grandchild"};
    co_await rt::sleepFor(rt::seconds(10));
    trace->push_back("grandchild woke");
    co_return 1;
}

rt::Task<int> child(Trace* trace) {
    FrameMark mark{trace, "child"};
    const int value = co_await grandchild(trace);
    trace->push_back("child resumed");
    co_return value;
}

rt::Task<int> parent(Trace* trace) {
    FrameMark mark{trace, "parent"};
    const int value = co_await child(trace);
    trace->push_back("parent resumed");
    co_return value;
}

rt::Task<void> awaitAndReport(rt::TaskHandle<int> handle, Trace* trace) {
    // A waiter outside the scope is not freed with the task it awaits: the abort reaches it as an
    // exception at its co_await.
    try {
        const int value = co_await handle;
        trace->push_back("outside got " + std::to_string(value));
    } catch (const rt::TaskCancelled&) {
        trace->push_back("outside saw the abort");
    }
}

TEST_F(TaskScopeTest, ShutdownWhileAChildAwaitsAGrandchildFreesTheWholeChain) {
    rt::TaskScope scope;
    auto handle = scope.spawn(parent(&trace));
    // Spawned outside the scope, so the shutdown leaves it alive; it reports the abort only once
    // the loop runs again.
    auto outside = rt::spawn(awaitAndReport(handle, &trace));
    loop.runFor(rt::seconds(1));
    ASSERT_TRUE(trace.empty());
    // The child and grandchild are awaited directly rather than spawned, so the chain counts as
    // one task.
    EXPECT_EQ(scope.taskCount(), 1u);

    scope.shutdown();
    // Innermost first: a frame frees the task it awaits before its own locals.
    EXPECT_EQ(trace, (Trace{"grandchild freed", "child freed", "parent freed"}));
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(scope.taskCount(), 0u);
    loop.runFor(rt::seconds(20));
    EXPECT_EQ(trace, (Trace{"grandchild freed", "child freed", "parent freed", "outside saw the abort"}));
    EXPECT_TRUE(outside.isDone());
}

TEST_F(TaskScopeTest, AScopeDestroyedWhileItsTaskAwaitsDetachedWorkNeverResumesIt) {
    // The work blocks on the loop's thread; while it waits, a timer of the main actor releases the
    // owner whose task awaits it. The work still ends and delivers to nobody.
    auto owner = std::make_shared<Owner>(&trace);
    bool workEnded = false;
    auto work = rt::detached([&workEnded] {
        rt::blockingWait(rt::seconds(2));
        workEnded = true;
        return 5;
    });
    owner->startWaitingFor(work);
    // Fires at 1 s, inside the work's wait of 2 s, so the waiter is freed before there is a result
    // to deliver.
    loop.postAfter(rt::seconds(1), [&] { owner.reset(); });
    loop.runFor(rt::seconds(5));
    EXPECT_TRUE(workEnded);
    EXPECT_EQ(work.result(), 5);
    EXPECT_EQ(trace, (Trace{"waiter freed"}));
}

TEST_F(TaskScopeTest, AWaiterFreedAfterItsResultWasPostedIsNotResumed) {
    // Two tasks await one result; the first to be resumed shuts the second one's scope, whose
    // resumption was already queued by then.
    rt::TaskScope scope;
    // The pointer is passed as a parameter, not captured: the frame keeps its parameters, while
    // the closure is a temporary that ends with this statement.
    auto work = rt::spawn([](Trace* trace) -> rt::Task<int> {
        co_await rt::sleepFor(rt::seconds(1));
        trace->push_back("work done");
        co_return 3;
    }(&trace));
    auto first =
        rt::spawn([](rt::TaskHandle<int> work, rt::TaskScope* scope, Trace* trace) -> rt::Task<void> {
            co_await work;
            trace->push_back("first resumed");
            scope->shutdown();
        }(work, &scope, &trace));
    // Lets `first` reach its await before `second` is spawned, so that it is first in line for the
    // result. The clock stays short of 1 s, so the work is still asleep.
    loop.runUntilIdle();
    auto second = scope.spawn([](rt::TaskHandle<int> work, Trace* trace) -> rt::Task<void> {
        FrameMark mark{trace, "second"};
        co_await work;
        trace->push_back("second resumed");
    }(work, &trace));
    loop.runFor(rt::seconds(2));
    // "second freed" shows that the frame had started and was waiting; "second resumed" is missing
    // because the shutdown came before its queued turn.
    EXPECT_EQ(trace, (Trace{"work done", "first resumed", "second freed"}));
    EXPECT_TRUE(second.isDone());
}

TEST_F(TaskScopeTest, FinishedTasksLeaveTheScope) {
    rt::TaskScope scope;
    for (int i = 0; i < 50; ++i)
        scope.spawn(grandchild(&trace));
    EXPECT_EQ(scope.taskCount(), 50u);
    loop.runFor(rt::seconds(10));
    EXPECT_EQ(scope.taskCount(), 0u);
    // Each of the 50 tasks leaves two lines, one on waking and one when its frame is freed.
    EXPECT_EQ(trace.size(), 100u);
}

TEST_F(TaskScopeTest, ATaskSpawnedAfterShutdownNeverStarts) {
    rt::TaskScope scope;
    scope.shutdown();
    auto handle = scope.spawn(grandchild(&trace));
    EXPECT_TRUE(handle.isDone());
    // A task that never ran has no value, which the handle reports as an empty optional.
    EXPECT_EQ(handle.result(), std::nullopt);
    loop.runFor(rt::seconds(20));
    EXPECT_TRUE(trace.empty()) << "not even its first step ran";
}

// Whatever the task does with a cancellation, a replaced one takes no further step.
rt::Task<void> fireAfter(rt::Duration delay, std::string name, Trace* trace) {
    co_await rt::sleepFor(delay); // the answer is ignored on purpose
    trace->push_back(name + " fired");
}

TEST_F(TaskScopeTest, AReplacedTaskNeverFires) {
    rt::TaskScope scope;
    rt::ReplaceableTask<> timer;
    timer.start(scope, fireAfter(rt::seconds(1), "first", &trace));
    loop.runFor(rt::seconds(0.5));
    EXPECT_TRUE(timer.isRunning());
    // Replaced at 0.5 s, before the first is due at 1 s; the second fires at 1.5 s.
    timer.start(scope, fireAfter(rt::seconds(1), "second", &trace));
    loop.runFor(rt::seconds(3));
    EXPECT_EQ(trace, (Trace{"second fired"}));
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(scope.taskCount(), 0u);
}

TEST_F(TaskScopeTest, ACancelledOrDestroyedReplaceableTaskNeverFires) {
    rt::TaskScope scope;
    rt::ReplaceableTask<> cancelled;
    cancelled.start(scope, fireAfter(rt::seconds(1), "cancelled", &trace));
    {
        // Leaves its block at 0.5 s, so its destructor has to stop the task before it is due at 1
        // s.
        rt::ReplaceableTask<> destroyed;
        destroyed.start(scope, fireAfter(rt::seconds(1), "destroyed", &trace));
        loop.runFor(rt::seconds(0.5));
    }
    cancelled.cancel();
    EXPECT_FALSE(cancelled.isRunning());
    // Cancelling also empties the slot, so no handle to the old task is left in it.
    EXPECT_FALSE(cancelled.handle().isValid());
    loop.runFor(rt::seconds(3));
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(scope.taskCount(), 0u);
}

rt::Task<void> replaceItself(rt::TaskScope* scope, rt::ReplaceableTask<>* slot, Trace* trace) {
    co_await rt::sleepFor(rt::seconds(1));
    // The slot drops the very task that is making this call. Its frame is still running, so the
    // next line is still written, and the frame stops at the following await.
    slot->start(*scope, fireAfter(rt::seconds(1), "replacement", trace));
    trace->push_back("replaced itself");
    co_await rt::sleepFor(rt::seconds(0));
    trace->push_back("went on after its replacement");
}

TEST_F(TaskScopeTest, ATaskReplacedFromInsideItselfStopsAtItsNextAwait) {
    rt::TaskScope scope;
    rt::ReplaceableTask<> slot;
    slot.start(scope, replaceItself(&scope, &slot, &trace));
    loop.runFor(rt::seconds(3));
    // The replacement starts at 1 s and fires at 2 s, well within the 3 s run.
    EXPECT_EQ(trace, (Trace{"replaced itself", "replacement fired"}));
}

TEST_F(TaskScopeTest, AdoptedDetachedWorkIsCancelledWithItsSlot) {
    // Starts as true so that false can come only from the work itself, whose wait was cut short;
    // work that never ran would leave it true.
    bool completed = true;
    {
        rt::ReplaceableTask<bool> drag;
        drag.adopt(rt::detached([&completed] {
            completed = rt::blockingWait(rt::seconds(5));
            return completed;
        }));
        EXPECT_TRUE(drag.isRunning());
    }
    loop.runFor(rt::seconds(1));
    EXPECT_FALSE(completed);
}

struct Panel {
    int closes = 0;
};

// The owner is asked for again after each wait, since it may have gone meanwhile; an answer holds
// only up to the next co_await.
rt::Task<void> closeTwice(rt::WeakOwner<Panel> panel, Trace* trace) {
    co_await rt::sleepFor(rt::seconds(1));
    if (!panel) co_return;
    panel->closes += 1;
    co_await rt::sleepFor(rt::seconds(1));
    if (!panel) {
        trace->push_back("panel gone");
        co_return;
    }
    panel->closes += 1;
}

TEST_F(TaskScopeTest, AWeakOwnerAnswersNullOnceTheOwnerIsGone) {
    auto kept = std::make_shared<Panel>();
    auto released = std::make_shared<Panel>();
    std::weak_ptr<Panel> watch = released;
    rt::spawn(closeTwice(kept, &trace));
    rt::spawn(closeTwice(released, &trace));
    // Both panels are closed once at 1 s. One is released at 1.5 s, so at 2 s its task finds null,
    // while the other closes a second time.
    loop.runFor(rt::seconds(1.5));
    EXPECT_EQ(released->closes, 1);
    released.reset();
    EXPECT_TRUE(watch.expired()) << "the task does not keep its owner alive";
    loop.runFor(rt::seconds(1));
    EXPECT_EQ(kept->closes, 2);
    EXPECT_EQ(trace, (Trace{"panel gone"}));
}

TEST(TaskScopeTeardown, AScopeThatOutlivesItsLoopLetsGoWithoutTouchingIt) {
    // Sanitizer builds check that neither the scope nor the slot reaches the destroyed loop.
    Trace trace;
    // Scope and slot are declared outside the block below, so they are still there when the loop
    // is destroyed.
    rt::TaskScope scope;
    rt::ReplaceableTask<> slot;
    {
        rt::MainLoop loop(std::make_shared<rt::VirtualClock>());
        scope.spawn(loop, grandchild(&trace));
        slot.start(scope, fireAfter(rt::seconds(1), "slot", &trace));
        loop.runFor(rt::seconds(0.5));
    }
    // The grandchild's frame went with the loop, before the scope was shut. The slot's task holds
    // no FrameMark and was not yet due, so it leaves no line.
    EXPECT_EQ(trace, (Trace{"grandchild freed"}));
    slot.cancel();
    scope.shutdown();
    EXPECT_EQ(trace, (Trace{"grandchild freed"}));
}

} // namespace
