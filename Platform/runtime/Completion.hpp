#pragma once

#include "Platform/runtime/Cancellation.hpp"
#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/MainLoop.hpp"

#include <atomic>
#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace rt {

namespace detail {

// The suspended frame a one-shot wake-up resumes on its loop; `abandoned` once the frame is gone.
struct ResumeSlot {
    std::coroutine_handle<> handle;
    TaskContext context;
    MainLoop* loop = nullptr;
    std::atomic<bool> abandoned{false};

    void bind(std::coroutine_handle<> h, const char* what) {
        handle = h;
        context = currentContext();
        loop = MainLoop::current() != nullptr ? MainLoop::current() : context.loop;
        if (loop == nullptr) loop = &MainLoop::required(what);
    }
    void resume() {
        if (abandoned.load()) return;
        ContextScope scope(context);
        handle.resume();
    }
};

} // namespace detail

// A value that arrives once, from any thread, for one coroutine on the main loop:
//
//   rt::Completion<Answer> done;
//   startWork([done](Answer a) mutable { done.resolve(std::move(a)); });   // any thread, any time
//   Answer a = co_await done;
//
// Only the first resolve counts (it answers true); later ones are dropped. The awaiting coroutine
// always resumes on its loop at a later turn, never inside whoever resolved. Copies share one state.
template <class T> class Completion {
    struct State; // declared before the Awaiter names it, which clang requires

  public:
    Completion() : state_(std::make_shared<State>()) {}

    bool resolve(T value) {
        std::shared_ptr<detail::ResumeSlot> waiter;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->value) return false;
            state_->value.emplace(std::move(value));
            waiter = state_->waiter;
        }
        if (waiter) waiter->loop->post([waiter] { waiter->resume(); });
        return true;
    }

    bool isResolved() const {
        std::lock_guard lock(state_->mutex);
        return state_->value.has_value();
    }

    class Awaiter {
      public:
        explicit Awaiter(std::shared_ptr<typename Completion::State> state) : state_(std::move(state)) {}
        Awaiter(Awaiter&&) noexcept = default;
        ~Awaiter() {
            if (slot_) slot_->abandoned = true;
        }
        bool await_ready() const {
            std::lock_guard lock(state_->mutex);
            return state_->value.has_value();
        }
        bool await_suspend(std::coroutine_handle<> handle) {
            slot_ = std::make_shared<detail::ResumeSlot>();
            slot_->bind(handle, "rt::Completion");
            std::lock_guard lock(state_->mutex);
            if (state_->value) return false;
            state_->waiter = slot_;
            return true;
        }
        T await_resume() {
            std::lock_guard lock(state_->mutex);
            return *state_->value;
        }

      private:
        std::shared_ptr<typename Completion::State> state_;
        std::shared_ptr<detail::ResumeSlot> slot_;
    };

    Awaiter operator co_await() const { return Awaiter(state_); }

  private:
    struct State {
        mutable std::mutex mutex;
        std::optional<T> value;
        std::shared_ptr<detail::ResumeSlot> waiter;
    };
    std::shared_ptr<State> state_;
};

// `co_await rt::sleepThroughCancellation(d)`: sleeps d on the loop's clock even when the task is
// cancelled, for waits that must run their course (a time-out that others rely on firing).
class UncancellableSleep {
  public:
    explicit UncancellableSleep(Duration delay) : delay_(delay) {}
    UncancellableSleep(UncancellableSleep&&) noexcept = default;
    ~UncancellableSleep() {
        if (slot_) slot_->abandoned = true;
    }
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        slot_ = std::make_shared<detail::ResumeSlot>();
        slot_->bind(handle, "rt::sleepThroughCancellation");
        slot_->loop->postAfter(delay_, [s = slot_] { s->resume(); });
    }
    void await_resume() const {}

  private:
    Duration delay_;
    std::shared_ptr<detail::ResumeSlot> slot_;
};

[[nodiscard]] inline UncancellableSleep sleepThroughCancellation(Duration delay) {
    return UncancellableSleep(delay);
}

} // namespace rt
