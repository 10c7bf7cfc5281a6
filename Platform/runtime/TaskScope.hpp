#pragma once

#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/WeakOwner.hpp"

#include <cstdint>
#include <map>
#include <memory>

namespace rt {

// The tasks of one owner (a manager, a controller), held as the owner's LAST member so that it
// goes first when the owner is destroyed:
//
//   class Watcher {
//       rt::Task<void> settle();                        // a member coroutine may use `this`
//       void changed() { settle_.start(tasks_, settle()); }
//       rt::ReplaceableTask<> settle_;
//       rt::TaskScope tasks_;                           // last
//   };
//
// spawn() starts a task as rt::spawn does and keeps it until it ends. shutdown(), or the scope's
// destruction, aborts every task still in it: each is cancelled and its frames are freed without
// ever being resumed again, a suspended task at once, a task that is running at that moment (it
// released the owner itself) at its next co_await or co_return. So a coroutine spawned through
// its owner's scope may use `this` across every co_await. Awaiting an aborted task throws
// rt::TaskCancelled. A scope that shut down takes no more tasks: spawn() aborts them before they
// start. Finished tasks leave the scope. Main loop only.
class TaskScope {
  public:
    TaskScope() = default;
    ~TaskScope() { shutdown(); }
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

    template <class T> TaskHandle<T> spawn(MainLoop& loop, Task<T> task) {
        TaskHandle<T> handle = rt::spawn(loop, std::move(task));
        adopt(handle.state_);
        return handle;
    }
    template <class T> TaskHandle<T> spawn(Task<T> task) {
        return spawn(MainLoop::required("rt::TaskScope::spawn"), std::move(task));
    }

    // Aborts every task in the scope; later spawns are aborted at once.
    void shutdown();
    bool isShutDown() const { return isShutDown_; }
    // The tasks spawned here that have not ended yet.
    std::size_t taskCount() const { return tasks_.size(); }

  private:
    friend void detail::leaveScope(detail::TaskLife& task);
    void adopt(std::shared_ptr<detail::TaskLife> task);

    // In spawning order, so that a shutdown frees them in a reproducible order.
    std::map<std::uint64_t, std::shared_ptr<detail::TaskLife>> tasks_;
    std::uint64_t nextKey_ = 1;
    bool isShutDown_ = false;
};

// One piece of delayed work that is replaced when it is scheduled again, like a restartable
// one-shot timer: start() aborts the one in flight and starts the new one in the owner's scope, so
// a replaced task never runs another step. Aborted on cancel() and on destruction. Main loop only.
//
//   restore_.start(tasks_, restoreAfterClose());   // a second start replaces the first
//   restore_.cancel();
//
// adopt() keeps work that is already running (detached blocking work) as the one in flight; for
// that, cancel() and destruction cancel it as TaskHandle::cancel does.
template <class T = void> class ReplaceableTask {
  public:
    ReplaceableTask() = default;
    ~ReplaceableTask() { cancel(); }
    ReplaceableTask(const ReplaceableTask&) = delete;
    ReplaceableTask& operator=(const ReplaceableTask&) = delete;

    const TaskHandle<T>& start(TaskScope& scope, Task<T> task) {
        return start(scope, MainLoop::required("rt::ReplaceableTask::start"), std::move(task));
    }
    const TaskHandle<T>& start(TaskScope& scope, MainLoop& loop, Task<T> task) {
        cancel();
        handle_ = scope.spawn(loop, std::move(task));
        return handle_;
    }
    const TaskHandle<T>& adopt(TaskHandle<T> running) {
        cancel();
        handle_ = std::move(running);
        return handle_;
    }
    // Aborts the one in flight, if any, and forgets it.
    void cancel() {
        auto previous = std::exchange(handle_, TaskHandle<T>());
        previous.abort();
    }
    bool isRunning() const { return handle_.isValid() && !handle_.isDone(); }
    // The one in flight, or the last one once it ended (empty after cancel()).
    const TaskHandle<T>& handle() const { return handle_; }

  private:
    TaskHandle<T> handle_;
};

} // namespace rt
