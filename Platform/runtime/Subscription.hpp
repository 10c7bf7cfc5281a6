#pragma once

#include "Platform/runtime/MainActor.hpp"

#include <functional>
#include <utility>

namespace rt {

// The handle of a subscription: it ends when cancelled or destroyed (RAII). Move-only.
// Ending a subscription is safe at any time, also from inside a callback of the same or another
// subscriber, and after the source itself is gone. Main actor only.
class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (cancel_) actor_.check("rt::Subscription");
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }
    // False once cancelled (the source may also have ended it, e.g. after a first value).
    bool isActive() const { return static_cast<bool>(cancel_); }

  private:
    std::function<void()> cancel_;
    [[no_unique_address]] MainActorChecker actor_;
};

} // namespace rt
