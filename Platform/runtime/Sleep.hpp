#pragma once

#include "Platform/runtime/Cancellation.hpp"
#include "Platform/runtime/Clock.hpp"

#include <coroutine>
#include <memory>

namespace rt {

// `co_await rt::sleepFor(d)` suspends the current task for d on its loop's clock and answers true,
// or false when the task is cancelled: at once if it already was, otherwise at the loop's next
// turn after the cancellation (no time passes for it, virtual or real). A span of zero or less
// still yields one turn of the loop.
class SleepAwaiter {
  public:
    explicit SleepAwaiter(Duration delay);
    SleepAwaiter(SleepAwaiter&& other) noexcept;
    SleepAwaiter& operator=(SleepAwaiter&&) = delete;
    ~SleepAwaiter();

    bool await_ready();
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume();

  private:
    struct State;
    struct Registration;
    Duration delay_;
    std::shared_ptr<State> state_;
    std::unique_ptr<Registration> registration_;
};

[[nodiscard]] inline SleepAwaiter sleepFor(Duration delay) {
    return SleepAwaiter(delay);
}

} // namespace rt
