#pragma once

#include "Platform/runtime/Clock.hpp"

#include <stop_token>

namespace rt {

class MainLoop;

// A shared cancellation flag: every copy sees the same flag. Cancelling is thread-safe and final.
class CancellationToken {
  public:
    // A fresh token that has not been cancelled.
    CancellationToken() = default;
    // A token that can never be cancelled (work outside any task).
    static CancellationToken none() { return CancellationToken(std::stop_source(std::nostopstate)); }

    void cancel() const { source_.request_stop(); }
    bool isCancelled() const { return source_.stop_requested(); }
    bool canBeCancelled() const { return source_.stop_possible(); }
    // For std::stop_callback: a callback registered on it runs once when the token is cancelled.
    std::stop_token stopToken() const { return source_.get_token(); }

    friend bool operator==(const CancellationToken& a, const CancellationToken& b) {
        return a.source_ == b.source_;
    }

  private:
    explicit CancellationToken(std::stop_source source) : source_(std::move(source)) {}
    mutable std::stop_source source_;
};

// What the code running now belongs to: the task's cancellation token and the loop that owns it.
// Set on the running thread while a task runs (coroutine tasks and detached work alike).
struct TaskContext {
    CancellationToken token = CancellationToken::none();
    MainLoop* loop = nullptr;
};

// The context of the code running on this thread (a context with no token outside any task).
const TaskContext& currentContext();
// Replaces this thread's context without restoring it; coroutines use it when they resume.
void setCurrentContext(const TaskContext& context);

// True when the task running now has been cancelled; false outside any task.
bool isCancelled();

// Runs a scope under a given context, e.g. blocking code under a token of its own.
class ContextScope {
  public:
    explicit ContextScope(TaskContext context);
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

  private:
    TaskContext previous_;
};

// A blocking wait for blocking platform work (scans, presses, drags), measured on the loop's
// clock. Answers true when the whole span passed, false as soon as the current task is cancelled
// (at once if it already was). A span of zero or less only checks the cancellation.
//
// In blocking work (rt::detached, and parallelFor inside it) the wait is a deadline on the loop's
// time line, whatever the clock: the work parks and the loop goes on with its other work and
// timers; the work runs again when the loop reaches the deadline, or at the loop's next turn after
// a cancellation (no time passing). See MainLoop for the lockstep this is part of.
//
// Called anywhere else (on the loop's own thread outside blocking work, or on a thread of the
// threaded execution) it blocks the calling thread as a real blocking call would: it sleeps on a
// real clock, or moves a virtual clock on itself, in slices of at most 10 ms with the cancellation
// checked around each. Nothing of the loop runs meanwhile.
bool blockingWait(Duration d);

// The longest single sleep of blockingWait between two cancellation checks.
inline constexpr Duration blockingWaitSlice = std::chrono::milliseconds(10);

} // namespace rt
