#pragma once

#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/TaskScope.hpp"

namespace rt {

// Work that must run once for all its callers (a layout repair, a cleanup): one stored run that
// every caller awaits. Start it when none is running, otherwise await the one in flight:
//
//   if (!repair_.isRunning()) repair_ = rt::SharedTask<bool>::start(repairLayout(weakSelf));
//   auto running = repair_;               // a copy keeps the run alive while this caller awaits
//   bool repaired = co_await running;
//
// Every awaiter gets the same result; awaiting a finished run answers its result at once without
// running it again. Cancelling cancels the one run, for all callers.
template <class T = void> class SharedTask {
  public:
    SharedTask() = default;

    static SharedTask start(MainLoop& loop, Task<T> task) { return SharedTask(spawn(loop, std::move(task))); }
    static SharedTask start(Task<T> task) { return SharedTask(spawn(std::move(task))); }
    // The run as a task of an owner's scope: it goes when the owner goes.
    static SharedTask start(TaskScope& scope, Task<T> task) {
        return SharedTask(scope.spawn(std::move(task)));
    }

    bool isValid() const { return handle_.isValid(); }
    bool isRunning() const { return handle_.isValid() && !handle_.isDone(); }
    bool isDone() const { return handle_.isDone(); }
    void cancel() const { handle_.cancel(); }
    // Forgets the run (it keeps running if started); the next caller starts a new one.
    void reset() { handle_ = {}; }
    const TaskHandle<T>& handle() const { return handle_; }

    auto operator co_await() const { return handle_.operator co_await(); }

  private:
    explicit SharedTask(TaskHandle<T> handle) : handle_(std::move(handle)) {}
    TaskHandle<T> handle_;
};

} // namespace rt
