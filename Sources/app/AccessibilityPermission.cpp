#include "Sources/app/AccessibilityPermission.hpp"

#include "Platform/api/Accessibility.hpp"
#include "Platform/api/DistributedNotifications.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/ui/Application.hpp"

NotificationCenterRef NotificationCenterRef::applicationDefault() {
    // The application is looked up when an observer is added, so a centre kept past its
    // application never reaches a destroyed one.
    return {[](const std::string& name, std::function<void()> block) {
        ui::Application* app = ui::Application::current();
        if (!app) return ns::Observation();
        return app->notificationCenter().addObserver(
            name, nullptr, [block = std::move(block)](const ui::Notification&) { block(); });
    }};
}

NotificationCenterRef NotificationCenterRef::distributed() {
    return {[](const std::string& name, std::function<void()> block) {
        return ns::addDistributedNotificationObserver(
            name, [block = std::move(block)](const ns::DistributedNotification&) { block(); });
    }};
}

AccessibilityPermission& AccessibilityPermission::shared() {
    auto make = [] {
        return std::make_shared<AccessibilityPermission>(
            [] { return ax::isProcessTrusted(); }, NotificationCenterRef::applicationDefault(),
            NotificationCenterRef::distributed(), 1.0, rt::seconds(0.5));
    };
    // One per process: the process's main loop keeps it and ends it before the loop goes.
    if (rt::MainLoop* loop = rt::MainLoop::current()) return loop->local<AccessibilityPermission>(make);
    // Without a loop there is nothing to watch on; the answer is still right at every refresh().
    static const std::shared_ptr<AccessibilityPermission> loopless = make();
    return *loopless;
}

AccessibilityPermission::AccessibilityPermission(std::function<bool()> checkTrust,
                                                 NotificationCenterRef notificationCenter,
                                                 NotificationCenterRef distributedNotificationCenter,
                                                 double pollInterval, rt::Duration listChangeRecheckDelay)
    : isTrusted(this, false), checkTrust_(std::move(checkTrust)),
      notificationCenter_(std::move(notificationCenter)),
      distributedNotificationCenter_(std::move(distributedNotificationCenter)), pollInterval_(pollInterval),
      listChangeRecheckDelay_(listChangeRecheckDelay), loop_(rt::MainLoop::current()) {
    isTrusted = checkTrust_ && checkTrust_();
    if (!isTrusted.get()) startMonitoring();
}

AccessibilityPermission::~AccessibilityPermission() {
    stopMonitoring();
    weak_.release();
}

bool AccessibilityPermission::refresh() {
    const bool trusted = checkTrust_ && checkTrust_();
    if (trusted != isTrusted.get()) isTrusted = trusted;
    if (trusted)
        stopMonitoring();
    else
        startMonitoring();
    return trusted;
}

void AccessibilityPermission::startMonitoring() {
    if (pollTimer_) return;
    // Without a loop there is nothing to watch on; the next refresh() still answers correctly.
    if (!loop_) return;
    schedulePollTick();
    observe(notificationCenter_, didBecomeActiveNotification,
            [](AccessibilityPermission& p) { p.refresh(); });
    observe(distributedNotificationCenter_, listChangedNotification,
            [](AccessibilityPermission& p) { p.scheduleListChangeRecheck(); });
}

void AccessibilityPermission::schedulePollTick() {
    const auto period = rt::seconds(pollInterval_ > 0 ? pollInterval_ : 1.0);
    pollTimer_ = loop_->postAfter(period, weak_.bind([this] {
        // The timer repeats; the refresh itself runs on a later turn, never inside the timer.
        pollTimer_.reset();
        schedulePollTick();
        loop_->post(weak_.bind(&AccessibilityPermission::refresh));
    }));
}

void AccessibilityPermission::observe(const NotificationCenterRef& center, const std::string& name,
                                      std::function<void(AccessibilityPermission&)> action) {
    if (!center.addObserver) return;
    rt::MainLoop* loop = loop_;
    observers_.push_back(center.addObserver(name, [this, owner = weak_.owner(), loop, action] {
        // The work runs on a later turn of the main loop, never inside the notification's callout.
        loop->post(owner.bind([this, action] { action(*this); }));
    }));
}

void AccessibilityPermission::scheduleListChangeRecheck() {
    pendingListChangeRecheck_.start(tasks_, *loop_, listChangeRecheck(listChangeRecheckDelay_));
}

rt::Task<void> AccessibilityPermission::listChangeRecheck(rt::Duration delay) {
    const bool slept = co_await rt::sleepFor(delay);
    if (!slept || rt::isCancelled()) co_return;
    refresh();
}

void AccessibilityPermission::stopMonitoring() {
    if (pollTimer_) {
        if (loop_) loop_->cancel(*pollTimer_);
        pollTimer_.reset();
    }
    for (auto& observer : observers_)
        observer.cancel();
    observers_.clear();
    pendingListChangeRecheck_.cancel();
}
