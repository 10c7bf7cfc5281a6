#include "Platform/runtime/Sleep.hpp"

#include "Platform/runtime/MainLoop.hpp"

#include <atomic>
#include <functional>
#include <stop_token>

namespace rt {

struct SleepAwaiter::State {
    std::coroutine_handle<> handle;
    TaskContext context;
    MainLoop* loop = nullptr;
    MainLoop::TimerID timer = 0;
    // Set by whichever comes first: the timer, the cancellation, or the awaiter's destruction.
    std::atomic<bool> finished{false};
    std::atomic<bool> cancelled{false};
    // The awaiting frame is gone (its loop was torn down): nothing may resume it.
    std::atomic<bool> abandoned{false};

    void resume() {
        if (abandoned.load()) return;
        ContextScope scope(context);
        handle.resume();
    }
};

struct SleepAwaiter::Registration {
    Registration(std::stop_token token, std::function<void()> onCancel)
        : callback(std::move(token), std::move(onCancel)) {}
    std::stop_callback<std::function<void()>> callback;
};

SleepAwaiter::SleepAwaiter(Duration delay) : delay_(delay), state_(std::make_shared<State>()) {}

SleepAwaiter::SleepAwaiter(SleepAwaiter&& other) noexcept
    : delay_(other.delay_), state_(std::move(other.state_)), registration_(std::move(other.registration_)) {}

SleepAwaiter::~SleepAwaiter() {
    registration_.reset(); // waits for a cancellation running on another thread to finish
    if (!state_) return;
    state_->abandoned = true;
    if (state_->loop != nullptr && !state_->finished.exchange(true)) state_->loop->cancel(state_->timer);
}

bool SleepAwaiter::await_ready() {
    if (!isCancelled()) return false;
    state_->finished = true;
    state_->cancelled = true;
    return true;
}

void SleepAwaiter::await_suspend(std::coroutine_handle<> handle) {
    auto& state = *state_;
    state.handle = handle;
    state.context = currentContext();
    state.loop = MainLoop::current() != nullptr ? MainLoop::current() : state.context.loop;
    if (state.loop == nullptr) state.loop = &MainLoop::required("rt::sleepFor");
    state.timer = state.loop->postAfter(delay_, [s = state_] {
        if (!s->finished.exchange(true)) s->resume();
    });
    registration_ = std::make_unique<Registration>(state.context.token.stopToken(), [s = state_] {
        if (s->finished.exchange(true)) return;
        s->cancelled = true;
        s->loop->cancel(s->timer);
        // Resumed at the next turn, not inside whoever cancelled.
        s->loop->post([s] { s->resume(); });
    });
}

bool SleepAwaiter::await_resume() {
    registration_.reset();
    return !state_->cancelled.load();
}

} // namespace rt
