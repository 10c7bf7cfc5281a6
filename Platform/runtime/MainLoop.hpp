#pragma once

#include "Platform/runtime/Cancellation.hpp"
#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/TypedSlots.hpp"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace rt {

class ThreadPool;
namespace detail {
class Lockstep;
}

// How work that would run off the main thread on a Mac runs here.
enum class Execution {
    // Detached work runs in lockstep with the loop (see "Blocking work" below), and so do the
    // calls of a parallelFor inside it (on the loop's own thread they run serially in order).
    // Everything is deterministic: the same inputs give the same events at the same instants.
    deterministic,
    // Detached work runs on a pool of real threads; parallelFor spreads over threads. Only with a
    // real clock: a loop on a virtual clock refuses it.
    threaded,
};

// The main actor: one thread that runs posted work and timers in deadline order, work due at the
// same instant in the order it was posted.
//
// Virtual-time rules (when the clock is a VirtualClock):
//   - runUntilIdle() runs everything due now, including work that work posts for now, and never
//     moves the clock.
//   - runFor(d) steps the clock to each next deadline in turn, runs what is due there, and ends at
//     exactly now + d.
//   - run() jumps straight to the next deadline when idle; with nothing scheduled it waits for a
//     post from another thread or stop().
// Nothing ever sleeps on the wall clock while the clock is virtual.
//
// Blocking work (rt::detached, parallelFor inside it) runs in lockstep with the loop: each piece
// has a thread of its own, but the loop hands it a baton and waits while it runs, so exactly one
// of the loop's thread and its pieces runs at any moment. A blockingWait in a piece is a deadline
// on this loop's queue like any timer (nextDeadline() and hasPendingWork() include it): the piece
// parks, the loop goes on, and the piece runs again when the loop reaches that deadline. Time
// moves only when every running piece is parked, so waits that overlap end at their own deadlines.
//
// The first loop made on a thread becomes that thread's current loop (so objects built before the
// loop runs can spawn tasks on it) until it is destroyed; while a loop runs work it is current.
class MainLoop {
  public:
    using TimerID = std::uint64_t;

    explicit MainLoop(std::shared_ptr<Clock> clock);
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // The loop running on this thread, or the thread's first loop; null when there is none.
    static MainLoop* current();
    // The current loop, for work that cannot run without one: a missing loop is a programming
    // error, reported on stderr before the process aborts (in every build, not only with asserts).
    static MainLoop& required(const char* what);

    Clock& clock();
    const std::shared_ptr<Clock>& sharedClock() const { return clock_; }
    // The clock as a VirtualClock, or null for a real clock.
    VirtualClock* virtualClock() { return virtualClock_; }

    // All of these may be called from any thread.
    TimerID post(std::function<void()> work);
    TimerID postAfter(Duration delay, std::function<void()> work);
    // Runs at the given uptime (or at the next turn if it has passed).
    TimerID postAt(Duration uptimeDeadline, std::function<void()> work);
    // False when the work already ran, was cancelled, or never existed.
    bool cancel(TimerID id);

    // Runs what is due now, until nothing is due; returns how many pieces of work ran.
    std::size_t runUntilIdle();
    // Runs for the given span of the loop's clock (see the virtual-time rules above).
    void runFor(Duration d);
    // Runs until the predicate holds (checked after each piece of work) or maxDuration has passed;
    // answers the predicate's last value. With a virtual clock, it stops at the instant it holds.
    bool runUntil(const std::function<bool()>& predicate, Duration maxDuration);
    // Runs until stop(); blocks the calling thread.
    void run();
    // Ends run() after the work in hand; a stop before run() makes the next run() return at once.
    // runFor and runUntil are not affected: their span is what a test asked for. Thread-safe.
    void stop();

    // Pieces of work run so far: turns and timer firings. An idle loop does not count up.
    std::uint64_t wakeUps() const;
    bool hasPendingWork() const;
    std::size_t pendingCount() const;
    // The uptime at which the earliest pending work is due.
    std::optional<Duration> nextDeadline() const;

    Execution execution() const { return execution_; }
    // The threaded execution on a virtual clock is refused (reported on stderr, then abort): real
    // threads would move the clock in whatever order they happen to run.
    void setExecution(Execution e);
    // The worker threads of the threaded execution, made on first use.
    ThreadPool& threadPool();

    // The loop's own object of type T, made by `make()` (a std::shared_ptr<T>) on first use and
    // destroyed first when the loop goes, while the loop still works. What would be one per process
    // on a Mac (one process, one main loop) is one per loop here, where simulated Macs share a process.
    template <class T, class Make> T& local(Make&& make) { return locals_.get<T>(std::forward<Make>(make)); }

    // Keeps a running task's state alive until it finishes or the loop is destroyed, so a task
    // nobody holds a handle to still runs, and a task that never finishes is freed with the loop.
    // The loop cancels the token of every task still running when it is destroyed.
    void retainTask(const void* key, std::shared_ptr<void> state, CancellationToken token);
    void releaseTask(const void* key);

    // Ends the loop's blocking work: cancels it and runs each parked piece on to its end, every
    // wait failing at once, without running anything else. An owner calls it before tearing down
    // what that work may touch (the destructor calls it too). Final: later waits fail at once.
    void endBlockingWork();
    // Pieces of blocking work started and not yet ended (parked in a wait, or running).
    std::size_t blockingWorkCount() const;
    // The runtime's own: runs rt::detached and parallelFor in lockstep with this loop.
    detail::Lockstep& lockstep() { return *lockstep_; }

    // Makes a loop current on this thread for a scope (e.g. a second simulated Mac in one test).
    class Scope {
      public:
        explicit Scope(MainLoop& loop);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        MainLoop* previous_;
    };

  private:
    struct Entry {
        std::function<void()> work;
    };
    using Key = std::pair<Duration, TimerID>;

    // Takes the earliest work due at or before `now`, if any.
    std::optional<std::function<void()>> takeDue(Duration now);
    void runOne(std::function<void()>& work);
    // Waits on the real clock until `until` (uptime), a post, or stop().
    void waitForWork(std::optional<Duration> until);
    bool consumeStop();

    std::shared_ptr<Clock> clock_;
    VirtualClock* virtualClock_ = nullptr;
    Execution execution_ = Execution::deterministic;

    mutable std::mutex mutex_;
    std::condition_variable wakeup_;
    std::map<Key, Entry> queue_;
    std::unordered_map<TimerID, Duration> deadlines_;
    TimerID nextID_ = 1;
    bool stopRequested_ = false;
    std::uint64_t wakeUps_ = 0;

    std::mutex tasksMutex_;
    struct TaskRecord {
        std::shared_ptr<void> state;
        CancellationToken token;
    };
    std::unordered_map<const void*, TaskRecord> tasks_;

    std::unique_ptr<ThreadPool> pool_;
    std::unique_ptr<detail::Lockstep> lockstep_;
    bool ownsThread_ = false;
    TypedSlots locals_;
};

} // namespace rt
