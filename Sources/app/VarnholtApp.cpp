/*
 * Runs the application's life from launch to quit. Launch either creates the menu bar manager at
 * once or, without the accessibility permission, shows onboarding first and creates the manager
 * from its callback. A quit with a manager present is answered with "later", and the manager's
 * preparation then races a time limit. Whichever finishes first sends the one reply, so a slow
 * preparation delays the quit but cannot block it.
 */
#include "Sources/app/VarnholtApp.hpp"
#include "Platform/runtime/WeakOwner.hpp"

#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Sources/hiding/MenuBarManager.hpp"

// ---- Deferred termination ---------------------------------------------------------------------------

namespace DeferredTermination {
namespace {

// Shared by the preparation task and the deadline timer, the two paths that can answer the quit.
// The replied flag lets just the first of them through.
struct Reply {
    ui::Application* application;
    bool replied = false;
    std::optional<rt::MainLoop::TimerID> deadline;
    rt::MainLoop* loop;

    void send() {
        if (replied) return;
        replied = true;
        // When the preparation wins, this drops the timer that would otherwise still fire at the
        // limit.
        if (deadline && loop) loop->cancel(*deadline);
        application->replyToApplicationShouldTerminate(true);
    }
};

rt::Task<void> prepareThenReply(rt::Task<void> preparation, std::shared_ptr<Reply> reply) {
    co_await std::move(preparation);
    reply->send();
}

} // namespace

void begin(ui::Application& application, rt::Task<void> preparation, rt::Duration limit) {
    rt::MainLoop& loop = rt::MainLoop::required("DeferredTermination::begin");
    // The deadline starts empty because the timer's callback needs this object before the timer
    // has an id.
    auto reply = std::make_shared<Reply>(Reply{&application, false, std::nullopt, &loop});
    auto preparing = std::make_shared<rt::TaskHandle<void>>();
    // The timer is set before the task is spawned, so even a preparation that finishes at once
    // finds a deadline to cancel.
    reply->deadline = loop.postAfter(limit, [reply, preparing] {
        // Replying comes before the abort, so the reply does not depend on how the preparation
        // unwinds.
        reply->send();
        // The process ends with the reply: a preparation still waiting takes no further step.
        preparing->abort();
    });
    *preparing = rt::spawn(loop, prepareThenReply(std::move(preparation), reply));
}

} // namespace DeferredTermination

// ---- Delegate -----------------------------------------------------------------------------------------

namespace {

// Holds the manager until its preparation is over, or until the quit went ahead without it.
rt::Task<void> prepareManager(std::shared_ptr<MenuBarManager> manager) {
    co_await manager->prepareForTermination();
}

} // namespace

AppDelegate::AppDelegate()
    : AppDelegate(std::make_shared<AppUpdates>(std::make_shared<FrameworkUpdateDriver>()),
                  CorvaneFeatures::makeDefault()) {}

AppDelegate::AppDelegate(std::shared_ptr<AppUpdates> updates, CorvaneFeatures features)
    : updates_(std::move(updates)), features_(std::move(features)) {}

AppDelegate::~AppDelegate() = default;

SettingsWindowController& AppDelegate::settingsWindow() {
    if (!settingsWindow_) settingsWindow_ = std::make_unique<SettingsWindowController>(features_);
    return *settingsWindow_;
}

void AppDelegate::startMenuBar() {
    if (menuBarManager_) return;
    // The settings callback is bound weakly because the termination task also holds the manager,
    // which may therefore outlive this delegate.
    menuBarManager_ = MenuBarManager::create(
        updates_, features_,
        rt::weakOwner(*this).bind([this](std::optional<SettingsPane> pane) { settingsWindow().show(pane); }));
    ++managersCreated_;
}

void AppDelegate::applicationDidFinishLaunching(ui::Application& application) {
    application.setActivationPolicy(ui::ActivationPolicy::accessory);
    AccessibilityPermission& permission = AccessibilityPermission::shared();
    if (permission.isTrusted.get()) {
        startMenuBar();
        return;
    }
    accessibilityOnboarding_ = AccessibilityOnboardingController::make(&permission);
    accessibilityOnboarding_->present(rt::weakOwner(*this).bind([this] {
        // Released on the next turn: the welcome window's controller is still finishing its close.
        if (auto finished = std::exchange(accessibilityOnboarding_, nullptr))
            if (auto* loop = rt::MainLoop::current()) loop->post([finished] {});
        // The onboarding pointer is already null here, so a later reopen reaches the manager
        // instead of the welcome window.
        startMenuBar();
    }));
}

ui::TerminateReply AppDelegate::applicationShouldTerminate(ui::Application& application) {
    if (!menuBarManager_) return ui::TerminateReply::terminateNow;
    // A second quit while the first is being prepared is folded into the first.
    if (isPreparingForTermination_) return ui::TerminateReply::terminateLater;
    // Never reset here, since the reply always lets the quit proceed.
    isPreparingForTermination_ = true;
    DeferredTermination::begin(application, prepareManager(menuBarManager_), terminationLimit);
    return ui::TerminateReply::terminateLater;
}

bool AppDelegate::applicationShouldHandleReopen(ui::Application& application, bool) {
    // Onboarding takes precedence; with neither it nor a manager, a reopen shows nothing.
    if (accessibilityOnboarding_) {
        application.activate();
        if (const auto& window = accessibilityOnboarding_->window()) window->makeKeyAndOrderFront();
    } else if (menuBarManager_) {
        menuBarManager_->showConfiguration();
    }
    return true;
}

// ---- Entry ------------------------------------------------------------------------------------------

namespace VarnholtApp {

void launch(ui::Application& application, const std::shared_ptr<AppDelegate>& delegate) {
    // The delegate goes in first, so that finishing the launch can reach it. An application that
    // has already finished launching won't announce it again, hence the direct call below.
    application.setDelegate(delegate.get());
    if (!application.hasFinishedLaunching())
        application.finishLaunching();
    else
        delegate->applicationDidFinishLaunching(application);
}

std::shared_ptr<AppDelegate> launch(ui::Application& application) {
    auto delegate = std::make_shared<AppDelegate>();
    launch(application, delegate);
    // The application received just a raw pointer, so the caller must keep this result for as long
    // as the application uses its delegate.
    return delegate;
}

} // namespace VarnholtApp
