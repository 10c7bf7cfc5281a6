/*
 * Holds the current menu bar restriction and replaces it without a gap: apply() activates a new
 * assertion first and retires the previous one only after success. Activation suspends, so other
 * calls can run meanwhile; a generation number tells an apply on resuming whether a newer one or
 * release() has overtaken it. Assertions still awaiting an answer are listed in activating_, which
 * lets release() end them as well. shutDown() is final, and later applies come back superseded.
 */
#include "Sources/native/MenuBarVisibilityRestriction.hpp"

#include "Platform/runtime/Completion.hpp"

#include <utility>

namespace {
constexpr const char* configureSelector = "initWithAllowedSystemItems:allowedBundleIdentifiers:";
constexpr const char* activateSelector = "activateWithConfiguration:completionHandler:";
constexpr const char* invalidateSelector = "invalidate";

using Failure = MenuBarVisibilityRestriction::Failure;
using Answer = std::optional<Failure>;

// Ends the race between the system's answer and the time-out, whichever is later.
rt::Task<void> timeOutActivation(rt::Completion<Answer> answer) {
    // Cancellation does not shorten this wait, so an activation that gets no answer still ends as
    // timed out.
    co_await rt::sleepThroughCancellation(
        rt::seconds(MenuBarVisibilityRestriction::activationTimeoutSeconds));
    answer.resolve(Failure{Failure::Kind::timedOut, {}});
}
} // namespace

std::string MenuBarVisibilityRestriction::Failure::description() const {
    switch (kind) {
    case Kind::rejected:
        return "macOS refused to hide menu bar items: " + systemText;
    case Kind::unavailable:
        return "This macOS build does not expose the menu bar visibility interface Corvane relies on.";
    case Kind::timedOut:
        return "macOS did not confirm the menu bar change in time.";
    }
    return {};
}

const std::optional<MenuBarVisibilityRestriction::Classes>& MenuBarVisibilityRestriction::classes() {
    if (classesLookedUp_) return classes_;
    // Set before the checks so that a failure is remembered too: later calls return the empty
    // result without loading the framework again.
    classesLookedUp_ = true;
    if (!mbc::loadFramework(mbc::frameworkPath, mbc::loadNow)) return classes_;
    mbc::ObjectRef configuration = mbc::classNamed("MBAssessmentModeConfiguration");
    if (!configuration) return classes_;
    mbc::ObjectRef assertion = mbc::classNamed("MBAssessmentModeAssertion");
    if (!assertion) return classes_;
    // Sending an Objective-C object a message it does not implement raises an exception, so all
    // three selectors must be present before the classes count as found.
    if (!mbc::instancesRespondTo(configuration, configureSelector) ||
        !mbc::instancesRespondTo(assertion, activateSelector) ||
        !mbc::instancesRespondTo(assertion, invalidateSelector))
        return classes_;
    classes_ = Classes{std::move(configuration), std::move(assertion)};
    return classes_;
}

bool MenuBarVisibilityRestriction::isAvailable() {
    return classes().has_value();
}

rt::Task<MenuBarVisibilityRestriction::Result>
MenuBarVisibilityRestriction::apply(NativeVisibilityPlan plan) {
    const Failure unavailable{Failure::Kind::unavailable, {}};
    if (isShutDown_) co_return Result{Result::Kind::superseded, std::nullopt};
    if (!classes()) co_return Result{Result::Kind::failed, unavailable};
    // The same plan is already in force, so no second assertion is made for it.
    if (activeAssertion_ && activePlan_ == plan) co_return Result{Result::Kind::applied, std::nullopt};

    // Taken before the suspension. If one apply takes 1 and another takes 2 while the first waits,
    // the first resumes, finds 1 != 2 and withdraws its own assertion.
    const std::uint64_t generation = ++generation_;
    mbc::ObjectRef configuration = mbc::makeConfiguration(classes_->configuration, plan.allowedSystemItems,
                                                          plan.allowedBundleIdentifiers);
    mbc::ObjectRef assertion = configuration ? mbc::makeAssertion(classes_->assertion) : nullptr;
    if (!assertion) co_return Result{Result::Kind::failed, unavailable};

    // Listed before suspending, so release() can reach it. If release() has emptied the list
    // meanwhile, the erase below finds nothing and does no harm.
    activating_.push_back(assertion);
    std::optional<Failure> failure = co_await activate(assertion, configuration);
    std::erase(activating_, assertion);
    // Tested before the generation, so an overtaken apply that also failed reports the failure.
    // The assertion is invalidated even so, since after a time-out the system may still answer.
    if (failure) {
        mbc::invalidate(assertion);
        co_return Result{Result::Kind::failed, failure};
    }
    if (generation != generation_) {
        mbc::invalidate(assertion);
        co_return Result{Result::Kind::superseded, std::nullopt};
    }
    // The old assertion is set aside and invalidated last, when the new one is already active, so
    // the hidden items do not flash back between plans.
    mbc::ObjectRef previous = std::move(activeAssertion_);
    activeAssertion_ = std::move(assertion);
    activePlan_ = std::move(plan);
    if (previous) mbc::invalidate(previous);
    co_return Result{Result::Kind::applied, std::nullopt};
}

rt::Task<std::optional<Failure>> MenuBarVisibilityRestriction::activate(mbc::ObjectRef assertion,
                                                                        mbc::ObjectRef configuration) {
    rt::Completion<Answer> answer;
    // An empty answer stands for success; an error text becomes a rejection.
    mbc::activate(assertion, configuration, [answer](std::optional<std::string> error) mutable {
        if (error)
            answer.resolve(Failure{Failure::Kind::rejected, *error});
        else
            answer.resolve(std::nullopt);
    });
    // Spawned, not awaited, with its own copy of the completion, so the system's answer and the
    // time-out can race.
    rt::spawn(timeOutActivation(answer));
    Answer result = co_await answer;
    co_return result;
}

void MenuBarVisibilityRestriction::release() {
    // Makes each apply still waiting find a stale generation and end superseded, even if the
    // system accepts it.
    ++generation_;
    if (activeAssertion_) mbc::invalidate(activeAssertion_);
    activeAssertion_.reset();
    activePlan_.reset();
    // Their applies still end superseded when the answers come; the system just never takes them
    // on. Without this, an apply that never resumes (the process ended first) leaves its
    // assertion to be activated by the late answer, with no one left to end it.
    for (const auto& assertion : std::exchange(activating_, {}))
        mbc::invalidate(assertion);
}

void MenuBarVisibilityRestriction::shutDown() {
    // Raised before the release, so an apply that starts from here on is turned away at its first
    // check.
    isShutDown_ = true;
    release();
}
