/*
 * Covers parallelFor in its two modes. Threaded calls may overlap and finish in any order, so what
 * they share is atomic or locked; deterministic calls take turns in index order on the caller's
 * thread. Threaded calls also see the caller's cancellation, and an error reaches the caller only
 * after the other calls have run.
 */
#include "Platform/runtime/Cancellation.hpp"
#include "Platform/runtime/ParallelFor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(ParallelFor, ThreadedRunsEveryIndexOnceAcrossThreads) {
    constexpr std::size_t n = 2000;
    std::vector<std::atomic<int>> hits(n);
    std::mutex lock;
    std::vector<std::size_t> results; // shared, so guarded as callers must
    // Calls 0 and 1 each wait for the other: this returns only if two calls really ran at once.
    std::latch bothRunning(2);
    rt::parallelFor(
        n,
        [&](std::size_t i) {
            if (i < 2) bothRunning.arrive_and_wait();
            hits[i]++;
            std::lock_guard guard(lock);
            results.push_back(i);
        },
        rt::Execution::threaded);
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(hits[i].load(), 1) << i;
    EXPECT_EQ(results.size(), n);
}

TEST(ParallelFor, DeterministicRunsInOrderOnTheCallingThread) {
    rt::MainLoop loop(std::make_shared<rt::VirtualClock>());
    // parallelFor is given no execution below, so the mode comes from this current loop, which has
    // a virtual clock.
    rt::MainLoop::Scope scope(loop);
    std::vector<std::size_t> order;
    const auto caller = std::this_thread::get_id();
    bool sameThread = true;
    rt::parallelFor(5, [&](std::size_t i) {
        order.push_back(i);
        sameThread = sameThread && std::this_thread::get_id() == caller;
    });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(sameThread);
}

TEST(ParallelFor, CallsSeeTheCallersCancellationAndErrorsComeBack) {
    rt::CancellationToken token;
    // Cancelled before the calls start, so each of the 64 must see it through the context of the
    // calling thread.
    token.cancel();
    std::atomic<int> sawCancelled{0};
    {
        rt::ContextScope scope(rt::TaskContext{token, nullptr});
        rt::parallelFor(
            64, [&](std::size_t) { sawCancelled += rt::isCancelled() ? 1 : 0; }, rt::Execution::threaded);
    }
    EXPECT_EQ(sawCancelled.load(), 64);

    std::atomic<int> ran{0};
    EXPECT_THROW(rt::parallelFor(
                     100,
                     [&](std::size_t i) {
                         ++ran;
                         // One failure must not cut the rest short: ran still reaches 100,
                         // counting the call that throws.
                         if (i == 7) throw std::runtime_error("one failed");
                     },
                     rt::Execution::threaded),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 100) << "the other calls still ran to the end";
}

} // namespace
