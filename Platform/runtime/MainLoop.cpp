#include "Platform/runtime/MainLoop.hpp"

#include "Platform/runtime/Cancellation.hpp"
#include "Platform/runtime/Lockstep.hpp"
#include "Platform/runtime/ThreadPool.hpp"
#include "Platform/runtime/ThreadState.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace rt {

namespace {

thread_local MainLoop* currentLoop = nullptr;
MainLoop*& currentLoopSlot() {
    return currentLoop;
}
[[maybe_unused]] const bool currentLoopCarried = carryThreadLocal(&currentLoopSlot);

// Blocking work holds the loop's baton while it runs: running the loop from inside it would run
// the loop's work on two threads at once.
void refuseInsideBlockingWork(const char* what) {
    if (detail::Piece::current() == nullptr) return;
    std::fprintf(stderr, "%s: called from blocking work, which runs in lockstep with the loop\n", what);
    std::abort();
}

} // namespace

MainLoop::MainLoop(std::shared_ptr<Clock> clock)
    : clock_(std::move(clock)), lockstep_(std::make_unique<detail::Lockstep>(*this)) {
    if (!clock_) clock_ = std::make_shared<SystemClock>();
    if (clock_->isVirtual()) virtualClock_ = static_cast<VirtualClock*>(clock_.get());
    if (currentLoop == nullptr) {
        currentLoop = this;
        ownsThread_ = true;
    }
}

MainLoop::~MainLoop() {
    locals_.clear(); // they may still post, cancel and spawn on a whole loop
    // Destroying a suspended task's frame runs its destructors, which may post or cancel work, so
    // the loop stays usable until both the tasks and the queued work are gone. Nothing runs.
    // Detached work on worker threads is asked to stop first, so that its waits end promptly;
    // parked blocking work runs on to its end, its waits failing, before anything is freed.
    {
        std::lock_guard lock(tasksMutex_);
        for (auto& [key, record] : tasks_)
            record.token.cancel();
    }
    lockstep_->end();
    for (;;) {
        std::unordered_map<const void*, TaskRecord> tasks;
        std::map<Key, Entry> queue;
        {
            std::lock_guard lock(tasksMutex_);
            tasks.swap(tasks_);
        }
        {
            std::lock_guard lock(mutex_);
            queue.swap(queue_);
            deadlines_.clear();
        }
        if (tasks.empty() && queue.empty()) break;
        tasks.clear();
        queue.clear();
    }
    lockstep_.reset();
    // Workers may still be inside detached work; they finish it before the pool joins them. Their
    // completions post to this loop, which is still alive until the pool is gone.
    pool_.reset();
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        deadlines_.clear();
    }
    if (ownsThread_ && currentLoop == this) currentLoop = nullptr;
}

MainLoop* MainLoop::current() {
    return currentLoop;
}

MainLoop& MainLoop::required(const char* what) {
    if (currentLoop == nullptr) {
        std::fprintf(stderr, "%s needs a current rt::MainLoop on this thread\n", what);
        std::abort();
    }
    return *currentLoop;
}

Clock& MainLoop::clock() {
    return *clock_;
}

MainLoop::TimerID MainLoop::post(std::function<void()> work) {
    return postAt(clock_->uptime(), std::move(work));
}

MainLoop::TimerID MainLoop::postAfter(Duration delay, std::function<void()> work) {
    return postAt(deadlineAfter(clock_->uptime(), delay), std::move(work));
}

MainLoop::TimerID MainLoop::postAt(Duration uptimeDeadline, std::function<void()> work) {
    TimerID id;
    {
        std::lock_guard lock(mutex_);
        id = nextID_++;
        queue_.emplace(Key{uptimeDeadline, id}, Entry{std::move(work)});
        deadlines_.emplace(id, uptimeDeadline);
    }
    wakeup_.notify_all();
    return id;
}

bool MainLoop::cancel(TimerID id) {
    std::function<void()> dropped; // destroyed outside the lock: it may own things that post
    {
        std::lock_guard lock(mutex_);
        auto found = deadlines_.find(id);
        if (found == deadlines_.end()) return false;
        auto entry = queue_.find(Key{found->second, id});
        if (entry != queue_.end()) {
            dropped = std::move(entry->second.work);
            queue_.erase(entry);
        }
        deadlines_.erase(found);
    }
    return true;
}

std::optional<std::function<void()>> MainLoop::takeDue(Duration now) {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    auto first = queue_.begin();
    if (first->first.first > now) return std::nullopt;
    auto work = std::move(first->second.work);
    deadlines_.erase(first->first.second);
    queue_.erase(first);
    return work;
}

namespace {

// Turns of any loop running on this thread (a turn may run another loop's turns inside it).
thread_local int turnDepth = 0;

} // namespace

bool detail::insideLoopTurn() {
    return turnDepth > 0;
}

void MainLoop::runOne(std::function<void()>& work) {
    struct Turn {
        Turn() { ++turnDepth; }
        ~Turn() { --turnDepth; }
    } turn;
    struct CurrentLoop {
        MainLoop* previous = currentLoop;
        explicit CurrentLoop(MainLoop* loop) { currentLoop = loop; }
        ~CurrentLoop() { currentLoop = previous; }
    } current(this);
    // Each piece of work starts outside any task; a task's own resumption sets its context.
    ContextScope context{TaskContext{}};
    {
        std::lock_guard lock(mutex_);
        ++wakeUps_;
    }
    if (work) work();
}

std::size_t MainLoop::runUntilIdle() {
    refuseInsideBlockingWork("rt::MainLoop::runUntilIdle");
    std::size_t ran = 0;
    while (auto work = takeDue(clock_->uptime())) {
        runOne(*work);
        ++ran;
    }
    return ran;
}

void MainLoop::runFor(Duration d) {
    refuseInsideBlockingWork("rt::MainLoop::runFor");
    if (virtualClock_ != nullptr) {
        const auto end = virtualClock_->reach(d);
        for (;;) {
            runUntilIdle();
            auto next = nextDeadline();
            if (!next || *next > end) break;
            virtualClock_->advanceTo(*next);
        }
        virtualClock_->advanceTo(end);
        runUntilIdle();
        return;
    }
    const auto end = deadlineAfter(clock_->uptime(), d);
    for (;;) {
        runUntilIdle();
        if (clock_->uptime() >= end) break;
        auto next = nextDeadline();
        waitForWork(next ? std::min(*next, end) : end);
    }
}

bool MainLoop::runUntil(const std::function<bool()>& predicate, Duration maxDuration) {
    refuseInsideBlockingWork("rt::MainLoop::runUntil");
    const auto end = virtualClock_ != nullptr ? virtualClock_->reach(maxDuration)
                                              : deadlineAfter(clock_->uptime(), maxDuration);
    for (;;) {
        if (predicate()) return true;
        if (auto work = takeDue(clock_->uptime())) {
            runOne(*work);
            continue;
        }
        if (clock_->uptime() >= end) return predicate();
        auto next = nextDeadline();
        if (virtualClock_ != nullptr) {
            virtualClock_->advanceTo(next && *next <= end ? *next : end);
        } else {
            waitForWork(next ? std::min(*next, end) : end);
        }
    }
}

void MainLoop::run() {
    refuseInsideBlockingWork("rt::MainLoop::run");
    for (;;) {
        if (consumeStop()) return;
        if (auto work = takeDue(clock_->uptime())) {
            runOne(*work);
            continue;
        }
        auto next = nextDeadline();
        if (virtualClock_ != nullptr && next && *next <= VirtualClock::lastUptime) {
            // Idle with a virtual clock: jump to the next deadline rather than wait for it. One the
            // clock never reaches is none: the loop waits for a post or stop().
            virtualClock_->advanceTo(*next);
            continue;
        }
        waitForWork(virtualClock_ != nullptr ? std::nullopt : next);
    }
}

void MainLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wakeup_.notify_all();
}

bool MainLoop::consumeStop() {
    std::lock_guard lock(mutex_);
    bool stop = stopRequested_;
    stopRequested_ = false;
    return stop;
}

void MainLoop::waitForWork(std::optional<Duration> until) {
    std::unique_lock lock(mutex_);
    auto due = [&] {
        if (stopRequested_) return true;
        if (queue_.empty()) return false;
        return queue_.begin()->first.first <= clock_->uptime();
    };
    if (due()) return;
    if (!until) {
        // Nothing scheduled: wait for a post or stop(), whichever clock is in use.
        auto known = nextID_;
        wakeup_.wait(lock, [&] { return stopRequested_ || nextID_ != known || due(); });
        return;
    }
    // A new post may bring an earlier deadline, so any post wakes the wait.
    auto known = nextID_;
    while (!due() && nextID_ == known) {
        auto remaining = *until - clock_->uptime();
        if (remaining <= Duration::zero()) return;
        if (virtualClock_ != nullptr) return; // virtual time never waits on the wall clock
        wakeup_.wait_for(lock, remaining);
    }
}

std::uint64_t MainLoop::wakeUps() const {
    std::lock_guard lock(mutex_);
    return wakeUps_;
}

bool MainLoop::hasPendingWork() const {
    std::lock_guard lock(mutex_);
    return !queue_.empty();
}

std::size_t MainLoop::pendingCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::optional<Duration> MainLoop::nextDeadline() const {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    return queue_.begin()->first.first;
}

void MainLoop::setExecution(Execution e) {
    if (e == Execution::threaded && virtualClock_ != nullptr) {
        std::fprintf(stderr, "rt::MainLoop::setExecution: the threaded execution needs a real clock; on a "
                             "virtual clock blocking work runs in lockstep with the loop\n");
        std::abort();
    }
    execution_ = e;
}

void MainLoop::endBlockingWork() {
    lockstep_->end();
}

std::size_t MainLoop::blockingWorkCount() const {
    return lockstep_->liveCount();
}

ThreadPool& MainLoop::threadPool() {
    std::lock_guard lock(tasksMutex_);
    if (!pool_) pool_ = std::make_unique<ThreadPool>();
    return *pool_;
}

void MainLoop::retainTask(const void* key, std::shared_ptr<void> state, CancellationToken token) {
    std::lock_guard lock(tasksMutex_);
    tasks_[key] = TaskRecord{std::move(state), std::move(token)};
}

void MainLoop::releaseTask(const void* key) {
    std::shared_ptr<void> released; // freed outside the lock: a task frame's destructors may post
    {
        std::lock_guard lock(tasksMutex_);
        auto found = tasks_.find(key);
        if (found == tasks_.end()) return;
        released = std::move(found->second.state);
        tasks_.erase(found);
    }
}

MainLoop::Scope::Scope(MainLoop& loop) : previous_(currentLoop) {
    currentLoop = &loop;
}

MainLoop::Scope::~Scope() {
    currentLoop = previous_;
}

} // namespace rt
