// The runtime used the way Corvane's controllers use it: a long-lived controller on the main loop
// that owns its tasks through a scope, a delayed task that is replaced when rescheduled, blocking
// work awaited from the main actor, and one shared run for all callers.

#include "Platform/runtime/Runtime.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class Controller : public rt::ObservableObject {
  public:
    rt::Published<bool> isCollapsed{this, false};
    rt::Published<int> scanCount{this, 0};
    std::vector<std::string> log;

    // Replaceable delayed work: rescheduling replaces the one in flight, which takes no further step.
    void scheduleCollapse(rt::Duration delay) { collapseTask_.start(tasks_, collapseAfter(delay)); }

    // Work that must run once for all callers.
    rt::SharedTask<int> scanOnce() {
        if (!scan_.isRunning()) scan_ = rt::SharedTask<int>::start(tasks_, scan());
        return scan_;
    }

  private:
    // Member coroutines of the scope: they use `this` freely, since none resumes once it is gone.
    rt::Task<void> collapseAfter(rt::Duration delay) {
        bool slept = co_await rt::sleepFor(delay);
        if (!slept) co_return;
        isCollapsed.set(true);
        log.push_back("collapsed");
    }

    rt::Task<int> scan() {
        // The blocking part runs detached; its waits are cancellable timer waits.
        int found = co_await rt::detached([] {
            bool settled = rt::blockingWait(rt::milliseconds(160));
            return settled ? 12 : 0;
        });
        scanCount.set(scanCount.get() + 1);
        co_return found;
    }

    rt::ReplaceableTask<> collapseTask_;
    rt::SharedTask<int> scan_;
    rt::TaskScope tasks_; // last: the tasks go before anything they use
};

rt::Task<int> awaitScan(rt::SharedTask<int> scan) {
    co_return co_await scan;
}

TEST(RuntimeUsage, WeakControllerTaskSleepsIsReplacedAndCancelled) {
    auto clock = std::make_shared<rt::VirtualClock>();
    rt::MainLoop loop(clock);
    rt::MainLoop::Scope scope(loop);
    auto controller = std::make_shared<Controller>();
    int willChange = 0;
    auto observation = controller->objectWillChange().connect([&] { ++willChange; });

    controller->scheduleCollapse(rt::seconds(9));
    loop.runFor(rt::seconds(5));
    controller->scheduleCollapse(rt::seconds(9)); // rescheduled: the first one is dropped
    loop.runFor(rt::seconds(5));
    EXPECT_FALSE(controller->isCollapsed.get()) << "the first collapse would have fired at 9 s";
    loop.runFor(rt::seconds(4));
    EXPECT_TRUE(controller->isCollapsed.get());
    EXPECT_EQ(controller->log, (std::vector<std::string>{"collapsed"}));
    EXPECT_EQ(willChange, 1);

    // The owner goes away while a collapse sleeps: the task goes with it and never wakes.
    controller->scheduleCollapse(rt::seconds(9));
    std::weak_ptr<Controller> gone = controller;
    controller.reset();
    EXPECT_TRUE(gone.expired());
    loop.runFor(rt::seconds(10));
    EXPECT_FALSE(loop.hasPendingWork());
}

TEST(RuntimeUsage, SharedScanAwaitedTwiceRunsOnce) {
    auto clock = std::make_shared<rt::VirtualClock>();
    rt::MainLoop loop(clock);
    rt::MainLoop::Scope scope(loop);
    auto controller = std::make_shared<Controller>();

    auto first = rt::spawn(awaitScan(controller->scanOnce()));
    // A timer fires while the scan's blocking work waits, and asks for a scan: it joins the run in
    // flight. (Blocking work runs on the loop's thread here; its wait runs the timers due meanwhile.)
    rt::TaskHandle<int> second;
    loop.postAfter(rt::milliseconds(50), [&] {
        EXPECT_TRUE(controller->scanOnce().isRunning());
        second = rt::spawn(awaitScan(controller->scanOnce()));
    });
    loop.runFor(rt::seconds(1));
    EXPECT_EQ(first.result(), 12);
    EXPECT_EQ(second.result(), 12);
    EXPECT_EQ(controller->scanCount.get(), 1);

    auto third = rt::spawn(awaitScan(controller->scanOnce())); // the last one ended: a new run
    loop.runFor(rt::seconds(1));
    EXPECT_EQ(third.result(), 12);
    EXPECT_EQ(controller->scanCount.get(), 2);
}

} // namespace
