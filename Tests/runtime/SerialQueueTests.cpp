/*
 * Queues blocking jobs on an rt::SerialQueue and reads from a shared log in which order they ran
 * and whether two ever overlapped. Each job notes its start, blocks for a while, then notes its
 * end. The first test runs them on a virtual clock, so exact start times can be compared; the
 * second runs them on threads against the system clock, so order and overlap are what it checks.
 */
#include "Platform/runtime/SerialQueue.hpp"

#include "Platform/runtime/Task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Log {
    // Guards the lines, since threaded jobs add to them away from the test's thread.
    std::mutex mutex;
    std::vector<std::string> lines;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};

    void add(std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
};

// A job that takes `seconds` of blocking waits and notes when it started and ended.
std::function<void()> job(Log& log, rt::MainLoop& loop, const std::string& name, double seconds) {
    // Taken when the job is made, not when it runs, so the logged start shows how long the job
    // stood in the queue.
    const rt::Duration start = loop.clock().uptime();
    return [&log, &loop, name, seconds, start] {
        const int now = ++log.running;
        log.mostAtOnce = std::max(log.mostAtOnce.load(), now);
        // Adding 0.5 before the cut to int rounds to the nearest millisecond, so 299.9999 is
        // logged as 300.
        log.add(name + " starts " +
                std::to_string(int(rt::toSeconds(loop.clock().uptime() - start) * 1000 + 0.5)));
        rt::blockingWait(rt::seconds(seconds));
        log.add(name + " ends");
        --log.running;
    };
}

struct Hop {
    static rt::Task<std::string> run(rt::SerialQueue* queue, std::thread::id* workThread) {
        // The callable runs on the queue, while the coroutine waits for its answer and goes on
        // from here.
        const std::string answer = co_await queue->run([workThread] {
            *workThread = std::this_thread::get_id();
            return std::string("done");
        });
        co_return answer;
    }
};

TEST(SerialQueue, RunsJobsOneAtATimeInOrderOnTheTimeLine) {
    auto clock = std::make_shared<rt::VirtualClock>();
    rt::MainLoop loop(clock);
    rt::SerialQueue queue("com.example.serial", &loop);
    Log log;
    queue.async(job(log, loop, "A", 0.3));
    queue.async(job(log, loop, "B", 0.1));
    queue.async(job(log, loop, "C", 0.2));
    EXPECT_FALSE(queue.isIdle());
    loop.runFor(rt::seconds(1));
    // A takes 300 ms and B 100 ms, so B starts at 300 and C at 400.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"A starts 0", "A ends", "B starts 300", "B ends",
                                                   "C starts 400", "C ends"}));
    EXPECT_EQ(log.mostAtOnce.load(), 1);
    EXPECT_TRUE(queue.isIdle());
    EXPECT_EQ(queue.label(), "com.example.serial");
}

TEST(SerialQueue, ThreadedJobsStayInOrderAndTheCallerResumesOnTheLoop) {
    rt::MainLoop loop(std::make_shared<rt::SystemClock>());
    rt::MainLoop::Scope scope(loop);
    loop.setExecution(rt::Execution::threaded);
    rt::SerialQueue queue("com.example.serial");
    Log log;
    for (const char* name : {"A", "B", "C", "D"})
        queue.async(job(log, loop, name, 0.005));
    std::thread::id workThread;
    auto hop = rt::spawn(loop, Hop::run(&queue, &workThread));
    // Waiting for the queue as well as the hop lets the log be read below without its mutex.
    ASSERT_TRUE(loop.runUntil([&] { return hop.isDone() && queue.isIdle(); }, rt::seconds(10)));
    EXPECT_EQ(hop.result(), "done");
    EXPECT_NE(workThread, std::this_thread::get_id());
    std::vector<std::string> order;
    // Start lines carry real elapsed times, which vary from run to run, so the end lines alone are
    // compared.
    for (const auto& line : log.lines)
        if (line.ends_with("ends")) order.push_back(line);
    EXPECT_EQ(order, (std::vector<std::string>{"A ends", "B ends", "C ends", "D ends"}));
    EXPECT_EQ(log.mostAtOnce.load(), 1);
}

} // namespace
