/*
 * Runs the application delegate on a simulated Mac from launch to quit and checks when the menu
 * bar manager comes to life: at once with Accessibility trust, otherwise only when the welcome
 * window has gone. Shell puts the Mac, the toolkit and a UI driver together; a test calls
 * launch(), moves virtual time with run() and reads the state of the delegate and the application.
 * The quit tests follow a termination that is put off until a preparation ends or its limit
 * passes. The last tests reopen the application and its settings window.
 */
#include "Platform/runtime/Sleep.hpp"
#include "Platform/sim/Mac.hpp"
#include "Platform/sim/OpenedURLs.hpp"
#include "Platform/sim/UIHost.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Driver.hpp"
#include "Platform/ui/StatusBar.hpp"
#include "Sources/app/VarnholtApp.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Tests/support/ManagerHarness.hpp"
#include "Tests/support/ManagerTestAccess.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

sim::Profile plain(bool trusted) {
    sim::Profile p = *sim::builtinProfile("plain");
    p.trusted = trusted;
    return p;
}

// A simulated Mac with Corvane's toolkit on it, launched through the application delegate.
struct Shell : test_support::HostedMac {
    explicit Shell(bool trusted) : HostedMac(plain(trusted)), driver(app) {
        app.setApplicationName("Corvane");
        // The block captures `this`, so the observation is kept as a member and ends with the
        // Shell.
        terminations =
            app.notificationCenter().addObserver(ui::Notifications::applicationWillTerminate, nullptr,
                                                 [this](const ui::Notification&) { ++willTerminate; });
    }

    ui::Driver driver;
    std::shared_ptr<AppDelegate> delegate;
    ns::Observation terminations;
    int willTerminate = 0;

    // Kept out of the constructor because some tests do without this delegate: the deferral tests
    // set their own, and one presents the welcome window directly. AppUpdates gets no driver here,
    // so no updater takes part.
    void launch() {
        delegate =
            std::make_shared<AppDelegate>(std::make_shared<AppUpdates>(), CorvaneFeatures::makeDefault());
        VarnholtApp::launch(app, delegate);
    }
    // Null when trust made the onboarding needless and again once it has ended. The controller
    // owns the window, so the pointer must not be used after the onboarding is over.
    ui::Window* welcome() const {
        const auto& controller = delegate->accessibilityOnboarding();
        return controller ? controller->window().get() : nullptr;
    }
    bool shows(const std::string& text) const { return driver.find(ui::Query::byText(text)).has_value(); }
};

TEST(AppShell, LaunchWithTrustStartsTheManagerAtOnce) {
    Shell s(true);
    s.launch();
    EXPECT_EQ(s.app.activationPolicy(), ui::ActivationPolicy::accessory);
    EXPECT_FALSE(s.delegate->accessibilityOnboarding());
    ASSERT_TRUE(s.delegate->menuBarManager());
    // The count shows what the pointer alone would not: a second manager put in the place of the
    // first.
    EXPECT_EQ(s.delegate->managersCreated(), 1);
    EXPECT_TRUE(s.app.visibleWindows().empty());
}

TEST(AppShell, WelcomeWindowWaitsAndOpensThePrivacyPane) {
    Shell s(false);
    s.launch();
    EXPECT_FALSE(s.delegate->menuBarManager());
    ui::Window* window = s.welcome();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), "Welcome to Corvane");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(window->styleMask(), 0x8003u);
    EXPECT_TRUE(window->isStandardButtonHidden(ui::WindowButton::miniaturize));
    EXPECT_TRUE(window->isStandardButtonHidden(ui::WindowButton::zoom));
    EXPECT_FALSE(window->isStandardButtonHidden(ui::WindowButton::close));
    EXPECT_TRUE(window->isMovableByWindowBackground());
    // Sized to its content: 460 points wide with the title bar drawn over it.
    EXPECT_EQ(window->contentRectForFrameRect(window->frame()).width(), 460);
    EXPECT_GT(window->frame().height(), 400);
    EXPECT_TRUE(s.shows("Allow Corvane to tidy your menu bar"));
    EXPECT_TRUE(s.shows("Turn on the Corvane switch, or add Corvane with +"));
    EXPECT_FALSE(s.shows("You're all set"));
    // Every step reads on one line as drawn, the short ones too.
    const std::string drawn = s.driver.render(*window);
    for (const auto& step : AccessibilityOnboardingView::steps)
        EXPECT_NE(drawn.find(step), std::string::npos) << step << " in\n" << drawn;

    ASSERT_TRUE(s.driver.press(ui::Query::byText("Open Accessibility Settings")));
    s.driver.pressReturn(); // the default action does the same
    s.mac.runUntilIdle();
    // One address from the button and one from Return, hence the same entry twice.
    EXPECT_EQ(s.mac.service<sim::OpenedURLs>().urls(),
              std::vector<std::string>(2, AccessibilityPermission::settingsURL));
    s.run(30);
    EXPECT_TRUE(window->isVisible()); // still waiting
    EXPECT_FALSE(s.delegate->menuBarManager());
    EXPECT_FALSE(s.app.isTerminated());
}

// After the grant is noticed: the granted content, the window forward, the close 1.6 s later and
// then exactly one manager.
void expectGrantedThenOneManager(Shell& s) {
    ui::Window* window = s.welcome();
    // A failed ASSERT returns from this helper only, so callers make it their last step.
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(s.delegate->accessibilityOnboarding()->model().phase.get(),
              AccessibilityOnboardingModel::Phase::granted);
    EXPECT_TRUE(s.shows("You're all set"));
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_FALSE(s.delegate->menuBarManager());
    // Callers arrive 0.05 s or 0.01 s after the grant was noticed, so this reaches 1.55 s or 1.51
    // s of the 1.6 s pause and the next step 1.65 s or 1.61 s. A caller arriving 0.1 s late or
    // more would find the window already closed here.
    s.run(1.5);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(s.delegate->menuBarManager());
    s.run(0.1);
    EXPECT_FALSE(s.delegate->accessibilityOnboarding());
    ASSERT_TRUE(s.delegate->menuBarManager());
    EXPECT_EQ(s.delegate->managersCreated(), 1);
    s.run(10);
    EXPECT_EQ(s.delegate->managersCreated(), 1);
    EXPECT_TRUE(s.delegate->menuBarManager()->hasCompletedScan());
    EXPECT_FALSE(s.app.isTerminated()); // the last window closing never quits
}

TEST(AppShell, GrantNoticedByThePoll) {
    Shell s(false);
    s.launch();
    s.run(0.9);
    s.mac.setTrusted(true);
    s.run(0.15); // the poll at 1 s, well before the notice's re-check at 1.4 s
    expectGrantedThenOneManager(s);
}

TEST(AppShell, GrantNoticedByTheSystemsNotification) {
    Shell s(false);
    s.launch();
    s.run(1.05); // just after a poll
    s.mac.setTrusted(true);
    // The notice at 1.05 s is re-checked at 1.55 s, so the waiting text must still show at 1.50 s
    // and the granted text at 1.56 s.
    s.run(0.45);
    EXPECT_FALSE(s.shows("You're all set"));
    s.run(0.06); // the re-check 0.5 s after the notice, before the next poll at 2 s
    expectGrantedThenOneManager(s);
}

TEST(AppShell, ClosingTheWelcomeWindowStartsTheManagerUntrusted) {
    Shell s(false);
    s.launch();
    s.run(2);
    ASSERT_NE(s.welcome(), nullptr);
    // Closing the window ends the onboarding just as a grant does, but the manager then starts
    // without trust. Its own permission object picks up the later grant, and nothing of the
    // onboarding is left to start another manager.
    ASSERT_TRUE(s.driver.closeWindow(*s.welcome()));
    EXPECT_FALSE(s.delegate->accessibilityOnboarding());
    ASSERT_TRUE(s.delegate->menuBarManager());
    EXPECT_FALSE(s.app.isTerminated());
    s.mac.setTrusted(true); // a later grant is the manager's business, not a second start
    s.run(5);
    EXPECT_EQ(s.delegate->managersCreated(), 1);
    EXPECT_TRUE(s.delegate->menuBarManager()->accessibilityPermission().isTrusted.get());
}

TEST(AppShell, ClosingDuringTheGrantedPauseStartsOneManager) {
    Shell s(false);
    s.launch();
    s.mac.setTrusted(true);
    // The notice at 0 s is re-checked at 0.5 s, so at 1.1 s about 0.6 s of the pause has gone. The
    // automatic close is still due at 2.1 s, inside the 3 s run further down.
    s.run(1.1);
    ui::Window* window = s.welcome();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(s.shows("You're all set"));
    ASSERT_TRUE(s.driver.closeWindow(*window));
    ASSERT_TRUE(s.delegate->menuBarManager());
    s.run(3); // the pending close finds nothing to do
    EXPECT_EQ(s.delegate->managersCreated(), 1);
}

TEST(AppShell, WelcomePresentedWhileTrustedGoesStraightToGranted) {
    Shell s(true);
    int finished = 0;
    auto controller = AccessibilityOnboardingController::make(nullptr);
    // Presented without the delegate, so that the finish callback itself can be counted. With
    // trust already there the 1.6 s pause runs from this call: nothing at 1.59 s, one call by 1.61
    // s and no second one in the 5 s after.
    controller->present([&] { ++finished; });
    EXPECT_EQ(controller->model().phase.get(), AccessibilityOnboardingModel::Phase::granted);
    ASSERT_TRUE(controller->model().phaseAnimation);
    EXPECT_EQ(controller->model().phaseAnimation->duration, 0.25);
    s.run(1.59);
    EXPECT_EQ(finished, 0);
    s.run(0.02);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(controller->window());
    s.run(5);
    EXPECT_EQ(finished, 1);
}

TEST(AppShell, QuitDuringTheWelcomeEndsAtOnce) {
    Shell s(false);
    s.launch();
    // No manager exists yet, so there is no menu bar to put back and the quit is not deferred.
    s.app.terminate();
    EXPECT_TRUE(s.app.isTerminated());
    EXPECT_EQ(s.willTerminate, 1);
}

TEST(AppShell, QuitWaitsForTheMenuBarAndASecondQuitIsFolded) {
    Shell s(true);
    s.launch();
    s.run(2);
    auto manager = s.delegate->menuBarManager();
    ASSERT_TRUE(manager);
    ASSERT_TRUE(manager->spacerItem());
    // The collapse may be refused, so its result is carried along as the state to expect at the
    // end, and the spacer is checked only when it took effect.
    const bool collapsed = manager->collapse(false);
    s.run(0.1);
    if (collapsed) {
        EXPECT_GT(manager->spacerItem()->length(), 0);
    }

    s.app.terminate();
    EXPECT_TRUE(s.app.isTerminationPending());
    EXPECT_TRUE(s.delegate->isPreparingForTermination());
    s.app.terminate(); // meanwhile: deferred again, prepared once
    EXPECT_TRUE(s.app.isTerminationPending());
    EXPECT_FALSE(s.app.isTerminated());
    // Both requests are counted, but they end in a single willTerminate further down.
    EXPECT_EQ(s.app.terminateRequests(), 2);

    s.run(0.5);
    EXPECT_TRUE(s.app.isTerminated());
    EXPECT_EQ(s.willTerminate, 1);
    // The spacer goes back to 0 even after a collapse, while isCollapsed keeps its value: the quit
    // undoes the layout and not the remembered state.
    EXPECT_EQ(manager->spacerItem()->length(), 0);
    EXPECT_EQ(manager->isCollapsed.get(), collapsed); // the start state is kept for the next launch
    s.run(10);
    EXPECT_EQ(s.willTerminate, 1);
}

// A delegate that defers every quit with a preparation of the test's choosing.
struct DeferringDelegate : ui::ApplicationDelegate {
    // Must be set before the first quit, since calling an empty std::function throws. It is called
    // afresh for each request, so each quit gets a task of its own.
    std::function<rt::Task<void>()> preparation;
    ui::TerminateReply applicationShouldTerminate(ui::Application& app) override {
        // The preparation is started before the reply is given. The reply only makes the
        // application wait; the end comes later, from the finished task or from the limit,
        // whichever is first.
        DeferredTermination::begin(app, preparation(), rt::seconds(DeferredTermination::defaultLimit));
        return ui::TerminateReply::terminateLater;
    }
};

rt::Task<void> prepareFor(double seconds, bool* finished) {
    // The flag is written after the sleep, so it must live for as long as the loop may still
    // resume this task.
    co_await rt::sleepFor(rt::seconds(seconds));
    *finished = true;
}

TEST(AppShell, AHungPreparationDoesNotKeepQuitFromWorking) {
    struct Case {
        double preparation;
        double quitsAfter;
    };
    // The short preparation decides the moment itself, at 0.2 s; the one of an hour is cut off by
    // the limit. Both are looked at 0.01 s before and 0.01 s after the expected moment.
    for (const Case c : {Case{0.2, 0.2}, Case{3600, DeferredTermination::defaultLimit}}) {
        Shell s(true);
        bool finished = false;
        DeferringDelegate delegate;
        delegate.preparation = [&] { return prepareFor(c.preparation, &finished); };
        s.app.setDelegate(&delegate);
        s.app.terminate();
        s.run(c.quitsAfter - 0.01);
        EXPECT_FALSE(s.app.isTerminated()) << c.preparation;
        s.run(0.02);
        EXPECT_TRUE(s.app.isTerminated()) << c.preparation;
        s.run(10);
        EXPECT_EQ(s.willTerminate, 1) << c.preparation;
        // The delegate is declared after the Shell and so destroyed before it; the application has
        // to let go of it first.
        s.app.setDelegate(nullptr);
    }
}

rt::Task<void> prepareForever(int* steps) {
    while (true) {
        // Never ends by itself. It adds one step a second, so a rising count means that something
        // still resumes it.
        co_await rt::sleepFor(rt::seconds(1));
        *steps += 1;
    }
}

// The process ends with the reply: a preparation that outlived the limit takes no further step.
TEST(AppShell, APreparationCutOffByTheLimitStopsWithTheProcess) {
    Shell s(true);
    int steps = 0;
    DeferringDelegate delegate;
    delegate.preparation = [&] { return prepareForever(&steps); };
    s.app.setDelegate(&delegate);
    s.app.terminate();
    s.run(DeferredTermination::defaultLimit + 0.01);
    ASSERT_TRUE(s.app.isTerminated());
    const int atTheEnd = steps;
    // Proves that the preparation really was running, which needs a limit longer than the one
    // second a step takes. Left alive, it would add about ten steps in the next 10 s.
    EXPECT_GT(atTheEnd, 0);
    s.run(10);
    EXPECT_EQ(steps, atTheEnd);
    s.app.setDelegate(nullptr);
}

TEST(AppShell, ReopenBringsTheWelcomeForwardThenOpensTheConfiguration) {
    Shell s(false);
    s.launch();
    ui::Window* window = s.welcome();
    ASSERT_NE(window, nullptr);
    // Ordered out and not closed, so the onboarding goes on waiting and reopen() has to bring back
    // this same window.
    window->orderOut();
    const int activations = s.app.activationRequests();
    EXPECT_TRUE(s.app.reopen());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_GT(s.app.activationRequests(), activations);

    // This close ends the onboarding and creates the manager; from here on reopen() leads to the
    // configuration instead of the welcome window.
    s.driver.closeWindow(*window);
    auto manager = s.delegate->menuBarManager();
    ASSERT_TRUE(manager);
    s.run(2);
    // The configuration may already be showing at this point. It is closed first, since otherwise
    // the reopen below would prove nothing.
    if (manager->controlShell().isConfigurationShown()) {
        manager->controlShell().closeConfiguration();
        s.run(1);
    }
    ASSERT_FALSE(manager->controlShell().isConfigurationShown());
    EXPECT_TRUE(s.app.reopen());
    s.run(1);
    // Still opening counts as well, so the test does not depend on how long the opening takes.
    EXPECT_TRUE(manager->controlShell().isConfigurationShown() ||
                manager->controlShell().isConfigurationOpening());
}

TEST(AppShell, SettingsCallbackOpensOneSettingsWindow) {
    Shell s(true);
    s.launch();
    auto manager = s.delegate->menuBarManager();
    ASSERT_TRUE(manager);
    EXPECT_FALSE(s.delegate->hasSettingsWindow());
    // Goes through the manager's own control, so that the callback from the manager to the
    // delegate is part of what is tested.
    MenuBarManager::TestAccess::control(*manager).showSettingsFromMenu();
    ASSERT_TRUE(s.delegate->hasSettingsWindow());
    SettingsWindowController* first = &s.delegate->settingsWindow();
    ASSERT_TRUE(first->window());
    EXPECT_EQ(first->window()->title(), "General");
    EXPECT_TRUE(first->window()->isVisible());
    // The addresses of the controller and the window are kept to show that closing only hides the
    // window: show() must bring back the same one, not build another.
    ui::Window* window = first->window().get();
    s.driver.closeWindow(*first->window());
    EXPECT_FALSE(s.app.isTerminated());
    first->show(SettingsPane::general);
    EXPECT_EQ(&s.delegate->settingsWindow(), first);
    EXPECT_EQ(first->window().get(), window);
    EXPECT_TRUE(first->window()->isVisible());
}

} // namespace
