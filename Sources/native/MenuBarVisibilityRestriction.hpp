#pragma once

#include "Sources/native/NativeVisibilityPolicy.hpp"

#include "Platform/api/MenuBarVisibility.hpp"
#include "Platform/runtime/Task.hpp"
#include "Sources/items/MenuBarRuntimeMode.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Holder of the system's visibility assertion: at most one is in force, with the plan it carries.
// Applying a different plan replaces it (the new one holds before the old one is invalidated);
// release ends it, and shutDown ends it for good. Main loop only; the interface's answers may come
// from any thread.
class MenuBarVisibilityRestriction {
  public:
    struct Failure {
        enum class Kind { rejected, unavailable, timedOut };
        Kind kind = Kind::unavailable;
        std::string systemText; // the system's own words, for `rejected`
        std::string description() const;
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    // What an apply came to. `superseded`: a newer apply or a release overtook it while it waited,
    // so its plan is not the one in force (and may be none).
    struct Result {
        enum class Kind { applied, superseded, failed };
        Kind kind = Kind::applied;
        std::optional<Failure> failure;
    };

    // How long the system has to confirm an activation.
    static constexpr double activationTimeoutSeconds = 3.0;

    MenuBarVisibilityRestriction() = default;
    MenuBarVisibilityRestriction(const MenuBarVisibilityRestriction&) = delete;
    MenuBarVisibilityRestriction& operator=(const MenuBarVisibilityRestriction&) = delete;

    // Whether the interface exists on this system; looked up once for this object's life.
    bool isAvailable();

    // Makes the plan the restriction in force.
    rt::Task<Result> apply(NativeVisibilityPlan plan);

    // Withdraws the restriction: every item is allowed again, and an activation still awaiting its
    // answer is invalidated now, so that a late answer puts nothing in force. Harmless when nothing
    // is active.
    void release();

    // Releases, and refuses every later apply (they end superseded): at termination, no allow list
    // may outlive the process, whatever answer or apply is still to come.
    void shutDown();

    const std::optional<NativeVisibilityPlan>& activePlan() const { return activePlan_; }
    std::uint64_t generation() const { return generation_; }

  private:
    struct Classes {
        mbc::ObjectRef configuration;
        mbc::ObjectRef assertion;
    };
    const std::optional<Classes>& classes();
    static rt::Task<std::optional<Failure>> activate(mbc::ObjectRef assertion, mbc::ObjectRef configuration);

    bool classesLookedUp_ = false;
    std::optional<Classes> classes_;
    std::optional<NativeVisibilityPlan> activePlan_;
    mbc::ObjectRef activeAssertion_;
    // Assertions whose activation has not answered yet.
    std::vector<mbc::ObjectRef> activating_;
    std::uint64_t generation_ = 0;
    bool isShutDown_ = false;
};
