#pragma once

#include "Platform/runtime/Cancellation.hpp"
#include "Platform/runtime/MainLoop.hpp"

#include <algorithm>
#include <cassert>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// Tasks: C++20 coroutines that run on a MainLoop.
//
//   rt::Task<int> answerLater(int value) {
//       bool slept = co_await rt::sleepFor(rt::seconds(0.5));        // false: cancelled
//       if (!slept) co_return 0;
//       co_return value;
//   }
//   rt::TaskHandle<int> handle = rt::spawn(answerLater(7));            // starts at the next turn
//   handle.cancel();
//
// Tasks of an object (a manager, a controller) belong to it: see TaskScope.hpp. An owner spawns its
// member coroutines through its rt::TaskScope, which frees them unresumed when the owner goes.
//
// A Task is lazy: it runs only when spawned or awaited. Awaiting a Task (`co_await child()`) runs it
// as part of the awaiting task, so it shares that task's cancellation. Awaiting a TaskHandle (a
// spawned task, detached work, a SharedTask) waits for its result without passing cancellation on,
// and resumes the awaiting task at a later turn of the loop.
//
// Never write a coroutine as a capturing lambda: its captures die before it runs. Pass what it needs
// as parameters (an rt::WeakOwner for an owner that may go away and whose scope it is not in).
//
// NEVER put co_await inside the condition of an if, while, for or switch: `if (!co_await x)`.
// g++ 12 miscompiles it (the coroutine frame is laid out too small; the body silently does not run
// or corrupts memory). Bind the result first: `bool ok = co_await x; if (!ok) ...`, or declare it
// in the condition: `if (bool ok = co_await x; !ok)`. A test of the runtime checks the sources.
//
// Awaiting anything inside a Task restores the task's context on resumption, so isCancelled() and
// blockingWait() always see the right task. Awaitables with a member operator co_await or the
// awaiter interface are supported (not a free operator co_await).

namespace rt {

template <class T = void> class Task;
template <class T = void> class TaskHandle;
class TaskScope;

// What awaiting an aborted task (TaskHandle::abort, a TaskScope's shutdown) throws: the task was
// freed without finishing, so there is no result to give.
struct TaskCancelled : std::exception {
    const char* what() const noexcept override { return "the task was aborted"; }
};

namespace detail {

// What every frame of one spawned task's chain (the task and the tasks it awaits in turn) can
// reach: whether a frame of it is running now, and whether it was aborted, after which no frame of
// it may run again. Main loop only.
struct TaskLife {
    bool running = false;
    bool aborted = false;
    // The scope the task belongs to, until it ends or the scope shuts down.
    TaskScope* scope = nullptr;
    std::uint64_t scopeKey = 0;

    // Cancels the task and makes sure that no frame of it resumes again: a suspended chain is
    // freed at once, a running one when it reaches its next co_await or co_return.
    virtual void abort() = 0;
    // Frees the chain's frames (none of them running) and ends the task as cancelled.
    virtual void destroyAborted() = 0;

  protected:
    ~TaskLife() = default;
};

// A finished task leaves its scope (defined with TaskScope).
void leaveScope(TaskLife& task);

// A finished computation: a value or the exception it ended with.
template <class T> struct Result {
    std::optional<T> value;
    std::exception_ptr error;

    template <class U> void set(U&& v) { value.emplace(std::forward<U>(v)); }
    T take() {
        if (error) std::rethrow_exception(error);
        assert(value && "a task's result was taken twice");
        return std::move(*value);
    }
    // Every awaiter of a shared task gets its own copy; a move-only result goes to the first.
    T share() {
        if (error) std::rethrow_exception(error);
        if constexpr (std::is_copy_constructible_v<T>) {
            return *value;
        } else {
            return std::move(*value);
        }
    }
};

template <> struct Result<void> {
    std::exception_ptr error;
    void take() {
        if (error) std::rethrow_exception(error);
    }
    void share() { take(); }
};

// Logs an exception that ended a task (a task's failure must not pass unnoticed).
void reportTaskFailure(std::exception_ptr error);

template <class A> decltype(auto) awaiterOf(A&& awaitable) {
    if constexpr (requires { std::forward<A>(awaitable).operator co_await(); }) {
        return std::forward<A>(awaitable).operator co_await();
    } else {
        return std::forward<A>(awaitable);
    }
}

// Wraps an awaiter so that the awaiting task's context is current again when it resumes,
// whoever resumes it.
// It is also where an aborted chain stops: at its next co_await it is freed instead of suspending,
// and while it waits the chain is known not to be running, so that it can be freed at once.
struct PromiseBase;
template <class Awaiter> struct ContextAwaiter {
    Awaiter inner;
    PromiseBase* promise;

    bool await_ready();
    template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> handle);
    decltype(auto) await_resume();
};

struct PromiseBase {
    TaskContext context;
    // The spawned task this frame belongs to (null for a task that was never spawned).
    TaskLife* life = nullptr;
    std::coroutine_handle<> continuation;
    // Called when a spawned (root) task ends; it has no continuation.
    void (*onComplete)(void*) = nullptr;
    void* onCompleteArgument = nullptr;

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> handle) noexcept {
            auto& promise = handle.promise();
            TaskLife* life = promise.life;
            if (life && life->aborted) {
                life->destroyAborted();
                return std::noop_coroutine();
            }
            if (promise.continuation) return promise.continuation;
            if (life) life->running = false;
            if (promise.onComplete) promise.onComplete(promise.onCompleteArgument);
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };

    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }

    template <class A> auto await_transform(A&& awaitable) {
        using Raw = decltype(awaiterOf(std::forward<A>(awaitable)));
        // An awaiter named by the caller is used in place; a temporary one is kept by value.
        using Kept = std::conditional_t<std::is_lvalue_reference_v<Raw>, Raw, std::remove_cvref_t<Raw>>;
        return ContextAwaiter<Kept>{awaiterOf(std::forward<A>(awaitable)), this};
    }
};

template <class Awaiter> bool ContextAwaiter<Awaiter>::await_ready() {
    // An aborted chain goes no further, not even past an awaitable that is ready.
    if (promise->life && promise->life->aborted) return false;
    return inner.await_ready();
}

template <class Awaiter>
template <class P>
std::coroutine_handle<> ContextAwaiter<Awaiter>::await_suspend(std::coroutine_handle<P> handle) {
    TaskLife* life = promise->life;
    if (life && life->aborted) {
        life->destroyAborted(); // frees this frame too: touch nothing of it from here on
        return std::noop_coroutine();
    }
    using Suspended = decltype(inner.await_suspend(handle));
    if constexpr (std::is_void_v<Suspended>) {
        inner.await_suspend(handle);
    } else if constexpr (std::is_same_v<Suspended, bool>) {
        if (!inner.await_suspend(handle)) return handle;
    } else {
        // Runs another frame of the same chain (an awaited task): the chain is still running.
        return inner.await_suspend(handle);
    }
    // Whatever resumes the frame does so by a later turn of the loop, never from in here.
    if (life) life->running = false;
    return std::noop_coroutine();
}

template <class Awaiter> decltype(auto) ContextAwaiter<Awaiter>::await_resume() {
    if (promise->life) promise->life->running = true;
    setCurrentContext(promise->context);
    return inner.await_resume();
}

template <class T> struct Promise : PromiseBase {
    Result<T> result;
    Task<T> get_return_object();
    template <class U> void return_value(U&& v) { result.set(std::forward<U>(v)); }
    void unhandled_exception() { result.error = std::current_exception(); }
};

template <> struct Promise<void> : PromiseBase {
    Result<void> result;
    Task<void> get_return_object();
    void return_void() {}
    void unhandled_exception() { result.error = std::current_exception(); }
};

template <class T> struct TaskState;

} // namespace detail

template <class T> class [[nodiscard]] Task {
  public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle handle) : handle_(handle) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { destroy(); }

    bool isValid() const { return static_cast<bool>(handle_); }

    struct Awaiter {
        Handle child;
        bool await_ready() const noexcept { return child.done(); }
        template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
            child.promise().continuation = parent;
            child.promise().context = currentContext();
            if constexpr (std::is_base_of_v<detail::PromiseBase, P>)
                child.promise().life = parent.promise().life;
            return child;
        }
        T await_resume() { return child.promise().result.take(); }
    };
    // A task is awaited once; awaiting runs it within the awaiting task.
    Awaiter operator co_await() && noexcept { return checkedAwaiter(); }
    Awaiter operator co_await() & noexcept { return checkedAwaiter(); }

  private:
    template <class U> friend struct detail::TaskState;

    Awaiter checkedAwaiter() const noexcept {
        assert(handle_ && "awaiting an empty task");
        return Awaiter{handle_};
    }
    void destroy() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

namespace detail {

template <class T> Task<T> Promise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

// The shared state of a spawned task or of detached work: its cancellation, its result, and the
// tasks waiting for it. It finishes on the loop's thread.
template <class T> struct TaskState final : TaskLife {
    MainLoop* loop = nullptr;
    CancellationToken token;
    std::optional<Task<T>> task; // the coroutine of a spawned task; empty for detached work

    std::mutex mutex;
    bool done = false;
    Result<T> result;
    struct Waiter {
        std::uint64_t id;
        std::coroutine_handle<> handle;
        TaskContext context;
    };
    std::vector<Waiter> waiters;
    std::uint64_t nextWaiter = 1;

    void finish(Result<T>&& outcome) {
        if (outcome.error) reportTaskFailure(outcome.error);
        std::vector<std::uint64_t> resumed;
        {
            std::lock_guard lock(mutex);
            result = std::move(outcome);
            done = true;
            for (const auto& waiter : waiters)
                resumed.push_back(waiter.id);
        }
        if (scope != nullptr) leaveScope(*this);
        if (loop == nullptr) return; // the loop is gone, and with it every waiting frame
        // A waiter stays registered until its turn comes, so that a waiting frame freed meanwhile
        // (aborted, or its scope shut down) is dropped rather than resumed. The loop keeps this
        // state until the release below, which runs after these.
        for (auto id : resumed)
            loop->post([this, id] { resumeWaiter(id); });
        // The coroutine frame is freed at the next turn, never from inside its own final step.
        loop->post([loop = loop, key = static_cast<const void*>(this)] { loop->releaseTask(key); });
    }

    void resumeWaiter(std::uint64_t id) {
        Waiter waiter;
        {
            std::lock_guard lock(mutex);
            auto found =
                std::find_if(waiters.begin(), waiters.end(), [&](const auto& w) { return w.id == id; });
            if (found == waiters.end()) return;
            waiter = *found;
            waiters.erase(found);
        }
        ContextScope scope(waiter.context);
        waiter.handle.resume();
    }

    bool isDone() {
        std::lock_guard lock(mutex);
        return done;
    }

    void abort() override {
        token.cancel();
        if (isDone()) return;
        aborted = true;
        if (!running) destroyAborted();
    }

    void destroyAborted() override {
        if (!task) return; // detached work has no frame: its cancellation is all there is to it
        Task<T> frames = std::move(*task);
        task.reset();
        running = false;
        Result<T> cancelled;
        cancelled.error = std::make_exception_ptr(TaskCancelled());
        // Ended before the frames go, so that a destructor in them that aborts it again finds it over.
        finish(std::move(cancelled));
    }

    // The loop let go of the task without its finishing: the loop is being destroyed. Its frames go
    // with it, unresumed, even when a handle still holds this state; the task never ends.
    void loopEnded() {
        if (isDone()) return;
        loop = nullptr;
        aborted = true;
        running = false;
        if (task) {
            Task<T> frames = std::move(*task);
            task.reset();
        }
    }

    // What the loop keeps of a running task: the state, and word to it when the loop lets go.
    struct Retainer {
        explicit Retainer(std::shared_ptr<TaskState> s) : state(std::move(s)) {}
        Retainer(const Retainer&) = delete;
        Retainer& operator=(const Retainer&) = delete;
        ~Retainer() { state->loopEnded(); }
        std::shared_ptr<TaskState> state;
    };

    static void rootCompleted(void* argument) {
        auto* state = static_cast<TaskState*>(argument);
        state->finish(std::move(state->task->handle_.promise().result));
    }

    void start(const std::shared_ptr<TaskState>& self) {
        auto handle = task->handle_;
        handle.promise().onComplete = &TaskState::rootCompleted;
        handle.promise().onCompleteArgument = this;
        handle.promise().context = TaskContext{token, loop};
        handle.promise().life = this;
        loop->retainTask(this, std::make_shared<Retainer>(self), token);
        loop->post([self, handle] {
            if (self->aborted || !self->task) return; // aborted before its first turn
            self->running = true;
            ContextScope scope(handle.promise().context);
            handle.resume();
        });
    }
};

} // namespace detail

// A running task: cancel it, ask whether it finished, or co_await its result (any number of
// awaiters, each gets the result). Copies refer to the same task. Dropping every handle does not
// stop the task.
template <class T> class TaskHandle {
  public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

    bool isValid() const { return static_cast<bool>(state_); }
    void cancel() const {
        if (state_) state_->token.cancel();
    }
    // Cancels the task and frees it without resuming it again (Tokio's abort): a suspended task is
    // freed at once, a running one at its next co_await or co_return; awaiting it then throws
    // TaskCancelled. For detached work, the same as cancel(). Main loop only.
    void abort() const {
        if (state_) state_->abort();
    }
    bool isCancelled() const { return state_ && state_->token.isCancelled(); }
    bool isDone() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }
    // The result once finished (an ended-by-exception task has none), for synchronous readers.
    template <class U = T>
    requires(!std::is_void_v<U>) std::optional<U> result()
    const {
        if (!state_) return std::nullopt;
        std::lock_guard lock(state_->mutex);
        if (!state_->done || state_->result.error) return std::nullopt;
        return state_->result.value;
    }

    struct Awaiter {
        std::shared_ptr<detail::TaskState<T>> state;
        std::uint64_t waiterID = 0;

        Awaiter(std::shared_ptr<detail::TaskState<T>> s) : state(std::move(s)) {}
        Awaiter(Awaiter&& other) noexcept
            : state(std::move(other.state)), waiterID(std::exchange(other.waiterID, 0)) {}
        Awaiter& operator=(Awaiter&&) = delete;
        ~Awaiter() {
            // A waiting task destroyed before the result came (its loop went away) must not be
            // resumed later.
            if (waiterID == 0 || !state) return;
            std::lock_guard lock(state->mutex);
            std::erase_if(state->waiters, [&](const auto& w) { return w.id == waiterID; });
        }

        bool await_ready() {
            std::lock_guard lock(state->mutex);
            return state->done;
        }
        bool await_suspend(std::coroutine_handle<> handle) {
            std::lock_guard lock(state->mutex);
            if (state->done) return false;
            waiterID = state->nextWaiter++;
            state->waiters.push_back({waiterID, handle, currentContext()});
            return true;
        }
        T await_resume() {
            waiterID = 0;
            std::lock_guard lock(state->mutex);
            return state->result.share();
        }
    };
    Awaiter operator co_await() const {
        assert(state_ && "awaiting an empty task handle");
        return Awaiter(state_);
    }

    friend bool operator==(const TaskHandle& a, const TaskHandle& b) { return a.state_ == b.state_; }

  private:
    friend class TaskScope;
    std::shared_ptr<detail::TaskState<T>> state_;
};

// Starts a task on a loop at its next turn (Swift's `Task { }`).
template <class T> TaskHandle<T> spawn(MainLoop& loop, Task<T> task) {
    assert(task.isValid() && "spawning an empty task");
    auto state = std::make_shared<detail::TaskState<T>>();
    state->loop = &loop;
    state->task.emplace(std::move(task));
    state->start(state);
    return TaskHandle<T>(std::move(state));
}

// Starts a task on the current loop (see MainLoop::current()).
template <class T> TaskHandle<T> spawn(Task<T> task) {
    return spawn(MainLoop::required("rt::spawn"), std::move(task));
}

} // namespace rt
