#pragma once

#include "Platform/api/Observation.hpp"
#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/ObservableObject.hpp"
#include "Platform/runtime/Published.hpp"
#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/TaskScope.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One place where notifications of some name can be observed: the application's own centre or the
// system-wide distributed one. Registering answers the token that ends the observation.
struct NotificationCenterRef {
    std::function<ns::Observation(const std::string& name, std::function<void()> block)> addObserver;

    // The application's default centre (did-become-active lives there); inert without an application.
    static NotificationCenterRef applicationDefault();
    // The distributed centre, where the Accessibility list announces its changes.
    static NotificationCenterRef distributed();
};

// The one observable answer to "is Corvane trusted for Accessibility?". While the answer is no it
// watches for the grant: a poll every `pollInterval`, a re-check whenever Corvane becomes active, and
// a re-check shortly after the system announces a change of the Accessibility list. Once trusted,
// all watching stops; a later revocation is noticed at the next refresh() of any caller.
//
// Main loop only. The system is never asked to prompt the user; settingsURL is the way there.
class AccessibilityPermission final : public rt::ObservableObject {
  public:
    static constexpr const char* settingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
    static constexpr const char* listChangedNotification = "com.apple.accessibility.api";
    static constexpr const char* didBecomeActiveNotification = "NSApplicationDidBecomeActiveNotification";

    // The instance of the running Corvane, made on first use with the platform's trust query, the
    // application's and the distributed centres, a one second poll and a half-second re-check, and
    // kept while the process's main loop lasts.
    static AccessibilityPermission& shared();

    AccessibilityPermission(std::function<bool()> checkTrust, NotificationCenterRef notificationCenter,
                            NotificationCenterRef distributedNotificationCenter, double pollInterval,
                            rt::Duration listChangeRecheckDelay);
    // Stops watching: nothing it scheduled outlives it.
    ~AccessibilityPermission() override;

    rt::Published<bool> isTrusted;

    // Asks the system once, publishes the answer when it changed, then watches while untrusted or
    // stops watching once trusted. Answers the fresh value.
    bool refresh();

    // For tests and diagnostics: the watching machinery as it stands.
    bool isMonitoring() const { return pollTimer_.has_value(); }
    std::size_t observerCount() const { return observers_.size(); }
    bool hasPendingListChangeRecheck() const { return pendingListChangeRecheck_.isRunning(); }

  private:
    void startMonitoring();
    void stopMonitoring();
    void observe(const NotificationCenterRef& center, const std::string& name,
                 std::function<void(AccessibilityPermission&)> action);
    void scheduleListChangeRecheck();
    void schedulePollTick();
    rt::Task<void> listChangeRecheck(rt::Duration delay);

    std::function<bool()> checkTrust_;
    NotificationCenterRef notificationCenter_;
    NotificationCenterRef distributedNotificationCenter_;
    double pollInterval_;
    rt::Duration listChangeRecheckDelay_;
    rt::MainLoop* loop_;
    std::optional<rt::MainLoop::TimerID> pollTimer_;
    std::vector<ns::Observation> observers_;
    rt::ReplaceableTask<> pendingListChangeRecheck_;
    // Callbacks hold this weakly, so a tick or notification after destruction does nothing.
    rt::WeakAnchor<AccessibilityPermission> weak_{this};
    // The re-check's task. Last, so that it goes first.
    rt::TaskScope tasks_;
};
