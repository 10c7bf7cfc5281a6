#pragma once

#include <functional>
#include <utility>

namespace ns {

// A registered observer (notification centre block, workspace notification, key-value observation).
// The registration ends when the token is destroyed or invalidated; tokens move, never copy.
class Observation {
  public:
    Observation() = default;
    explicit Observation(std::function<void()> remove) : remove_(std::move(remove)) {}
    Observation(Observation&& other) noexcept : remove_(std::exchange(other.remove_, nullptr)) {}
    Observation& operator=(Observation&& other) noexcept {
        if (this != &other) {
            invalidate();
            remove_ = std::exchange(other.remove_, nullptr);
        }
        return *this;
    }
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation() { invalidate(); }

    bool isActive() const { return remove_ != nullptr; }
    void invalidate() {
        if (auto remove = std::exchange(remove_, nullptr)) remove();
    }

  private:
    std::function<void()> remove_;
};

} // namespace ns
