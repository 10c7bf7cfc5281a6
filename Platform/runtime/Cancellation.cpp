#include "Platform/runtime/Cancellation.hpp"

#include "Platform/runtime/Lockstep.hpp"
#include "Platform/runtime/MainActor.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/ThreadState.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace rt {

namespace {

thread_local TaskContext threadContext;
TaskContext& threadContextSlot() {
    return threadContext;
}
[[maybe_unused]] const bool threadContextCarried = carryThreadLocal(&threadContextSlot);

Clock& clockForWait(MainLoop* loop) {
    static SystemClock systemClock;
    return loop != nullptr ? loop->clock() : systemClock;
}

} // namespace

const TaskContext& currentContext() {
    return threadContext;
}

void setCurrentContext(const TaskContext& context) {
    threadContext = context;
}

bool isCancelled() {
    return threadContext.token.isCancelled();
}

ContextScope::ContextScope(TaskContext context) : previous_(threadContext) {
    threadContext = std::move(context);
}

ContextScope::~ContextScope() {
    threadContext = std::move(previous_);
}

bool blockingWait(Duration d) {
    if (isCancelled()) return false;
    if (auto* piece = detail::Piece::current()) {
        // Blocking work in lockstep with its loop: the wait is a deadline on the loop's time line.
        if (d <= Duration::zero()) return true;
        const auto deadline = deadlineAfter(piece->loop().clock().uptime(), d);
        return piece->waitUntil(deadline, currentContext().token);
    }
    // Anywhere else the calling thread itself is blocked: nothing else of its loop runs meanwhile.
    MainLoop* loop = MainLoop::current();
    if (loop == nullptr) loop = currentContext().loop;
    Clock& clock = clockForWait(loop);
    const auto end = deadlineAfter(clock.uptime(), d);
#if defined(CORVANE_ACTOR_CHECKS)
    // Work of a loop that blocks its own thread holds up every timer and task of the main actor.
    if (d > Duration::zero() && detail::insideLoopTurn() && !isOffMainActor()) {
        std::fprintf(stderr, "rt::blockingWait: a blocking wait on the main actor; run blocking work with "
                             "rt::detached\n");
        std::abort();
    }
#endif
    for (;;) {
        if (isCancelled()) return false;
        const auto now = clock.uptime();
        if (now >= end) return true;
        const auto target = now + std::min(blockingWaitSlice, end - now);
        if (clock.isVirtual()) {
            static_cast<VirtualClock&>(clock).advanceTo(target);
            // Stopped at its last uptime, the clock never reaches the end: rather than hold the
            // thread for ever, the wait fails as one cut short does.
            if (clock.uptime() < target) return false;
        } else {
            std::this_thread::sleep_for(target - now);
        }
    }
}

} // namespace rt
