#pragma once

#include "Sources/native/NativeVisibilityPolicy.hpp"

#include <cstdint>
#include <optional>

// How a native collapse ended.
enum class NativeCollapseOutcome { done, superseded, failed };

// Holder of the system's visibility assertion. This build does not reach the private interface,
// so no restriction is ever in force.
class MenuBarVisibilityRestriction {
  public:
    struct Assertion {
        NativeVisibilityPlan plan;
    };

    // Whether the private visibility interface exists on this system.
    static bool isAvailable() { return false; }

    const std::optional<Assertion>& activeAssertion() const { return activeAssertion_; }
    std::uint64_t generation() const { return generation_; }

    // Withdraws the restriction: every item is allowed again. Harmless when nothing is active.
    void release() {
        ++generation_;
        activeAssertion_.reset();
    }

  private:
    std::optional<Assertion> activeAssertion_;
    std::uint64_t generation_ = 0;
};
