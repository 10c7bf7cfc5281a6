#include "Platform/runtime/Cancellation.hpp"

#include "Platform/runtime/MainLoop.hpp"

#include <algorithm>
#include <thread>

namespace rt {

namespace {

thread_local TaskContext threadContext;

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
    MainLoop* onThread = MainLoop::current();
    MainLoop* loop = onThread != nullptr ? onThread : currentContext().loop;
    Clock& clock = clockForWait(loop);
    const auto end = deadlineAfter(clock.uptime(), d);
    for (;;) {
        if (onThread != nullptr && clock.isVirtual()) {
            // Work that came due (other tasks, the simulated Mac's timers) runs while this waits,
            // as it would while a thread of our own waited. Keep this task's context around it.
            TaskContext mine = currentContext();
            onThread->runUntilIdle();
            setCurrentContext(mine);
        }
        if (isCancelled()) return false;
        const auto now = clock.uptime();
        if (now >= end) return true;
        auto target = now + std::min(blockingWaitSlice, end - now);
        if (!clock.isVirtual()) {
            std::this_thread::sleep_for(target - now);
            continue;
        }
        if (onThread != nullptr) {
            if (auto next = onThread->nextDeadline(); next && *next > now && *next < target) target = *next;
        }
        static_cast<VirtualClock&>(clock).advanceTo(target);
    }
}

} // namespace rt
