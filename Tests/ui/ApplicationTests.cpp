/*
 * Checks how an application object quits, activates, reopens, shows its about panel and hands
 * input events to monitors. The fixture installs one delegate whose fields serve as both switches
 * and counters: a test sets the answer it wants, calls the application, then reads what the
 * delegate saw. Many expectations pair the application's own state with what its host recorded, so
 * both sides must agree. Deferred quitting needs the main loop: the delegate's task only gets to
 * its reply while a test runs that loop.
 */
#include "UiTestSupport.hpp"

#include "Platform/runtime/Sleep.hpp"
#include "Platform/runtime/Task.hpp"
#include "Platform/ui/Popover.hpp"

#include <string>
#include <vector>

using namespace ui;

namespace {

// The shape of a delegate that puts things in order before quitting: it defers, works on the main
// loop, then replies.
rt::Task<void> prepareThenReply(Application* app, int* preparations) {
    // Counted before the sleep, so the number tells how many preparations were started, not how
    // many finished.
    ++*preparations;
    // The raw app pointer is used again after this suspension, so the application must still exist
    // when the sleep ends.
    co_await rt::sleepFor(rt::seconds(1));
    app->replyToApplicationShouldTerminate(true);
}

// Answers a quit request in one of two ways: with deferWithTask off it returns the canned reply,
// and with it on it starts a single task and leaves the decision to that task's reply.
struct QuittingDelegate : ApplicationDelegate {
    TerminateReply reply = TerminateReply::terminateLater;
    bool deferWithTask = false;
    // Set by the first deferred request and not cleared afterwards, so one delegate starts at most
    // one task.
    bool preparing = false;
    int asked = 0;
    int preparations = 0;
    int willTerminate = 0;
    int reopened = 0;
    bool lastHasVisibleWindows = false;
    std::optional<rt::TaskHandle<void>> task;

    TerminateReply applicationShouldTerminate(Application& app) override {
        // Counted before any branch, so folded requests are included.
        ++asked;
        if (!deferWithTask) return reply;
        if (preparing) return TerminateReply::terminateLater; // a second request folds into the first
        preparing = true;
        // The task replies after a one-second sleep, by which time this call has already returned
        // terminateLater.
        task = rt::spawn(*app.mainLoop(), prepareThenReply(&app, &preparations));
        return TerminateReply::terminateLater;
    }
    void applicationWillTerminate(Application&) override { ++willTerminate; }
    bool applicationShouldHandleReopen(Application&, bool hasVisibleWindows) override {
        ++reopened;
        lastHasVisibleWindows = hasVisibleWindows;
        return true;
    }
};

class ApplicationTest : public UiTest {
  protected:
    QuittingDelegate delegate;
    void SetUp() override { app.setDelegate(&delegate); }
};

TEST_F(ApplicationTest, DeferredTerminationEndsOnlyAfterTheReply) {
    delegate.deferWithTask = true;
    auto item = app.statusBar().statusItem(StatusItem::squareLength);
    bool handlerRan = false;
    app.setTerminationHandler([&] { handlerRan = true; });

    // The first request spawns the task and the second takes the preparing branch, which gives two
    // questions but one preparation.
    app.terminate();
    app.terminate();
    EXPECT_EQ(delegate.asked, 2);
    EXPECT_TRUE(app.isTerminationPending());
    EXPECT_FALSE(app.isTerminated());
    // Half of the one-second sleep: the reply is still outstanding.
    loop.runFor(rt::seconds(0.5));
    EXPECT_FALSE(app.isTerminated()) << "still preparing";
    EXPECT_EQ(host.statusItems().size(), 1u);

    // Brings the total to 1.5 seconds, past the end of the sleep, so the reply has been given.
    loop.runFor(rt::seconds(1));
    EXPECT_EQ(delegate.preparations, 1);
    EXPECT_TRUE(app.isTerminated());
    EXPECT_FALSE(app.isTerminationPending());
    EXPECT_EQ(delegate.willTerminate, 1);
    EXPECT_TRUE(handlerRan);
    EXPECT_EQ(host.terminations(), 1);
    EXPECT_TRUE(host.statusItems().empty()) << "the application's items leave the menu bar with it";

    // Once terminated, a late reply and another request change nothing; willTerminate would reach
    // 2 if either ran the ending again.
    app.replyToApplicationShouldTerminate(true);
    app.terminate();
    EXPECT_EQ(delegate.willTerminate, 1);
}

TEST_F(ApplicationTest, TerminateNowCancelAndAReplyOfNo) {
    delegate.reply = TerminateReply::terminateCancel;
    app.terminate();
    EXPECT_FALSE(app.isTerminated());
    EXPECT_FALSE(app.isTerminationPending());

    delegate.reply = TerminateReply::terminateLater;
    // With deferWithTask off no task is started, so the request stays pending until the test
    // itself answers no.
    app.terminate();
    app.replyToApplicationShouldTerminate(false);
    EXPECT_FALSE(app.isTerminated());
    EXPECT_FALSE(app.isTerminationPending());

    delegate.reply = TerminateReply::terminateNow;
    // A third request still goes through after one cancelled and one refused, and the count of 1
    // shows that neither of those announced a termination.
    app.terminate();
    EXPECT_TRUE(app.isTerminated());
    EXPECT_EQ(delegate.willTerminate, 1);
}

TEST_F(ApplicationTest, ActivationPolicyActivationAndReopen) {
    EXPECT_TRUE(app.setActivationPolicy(ActivationPolicy::accessory));
    // Pins the numeric value of the enumerator as well as its name.
    EXPECT_EQ(static_cast<int>(app.activationPolicy()), 1);

    int becameActive = 0;
    auto observer = app.notificationCenter().addObserver(Notifications::applicationDidBecomeActive, nullptr,
                                                         [&](const Notification&) { ++becameActive; });
    app.activate();
    app.activate();
    EXPECT_TRUE(app.isActive());
    EXPECT_EQ(host.activationRequests(), 2);
    EXPECT_EQ(becameActive, 1) << "only a change is announced";

    EXPECT_TRUE(app.reopen());
    EXPECT_EQ(delegate.reopened, 1);
    EXPECT_FALSE(delegate.lastHasVisibleWindows);
    auto window = Window::make({0, 0, 100, 100});
    window->orderFront();
    app.reopen();
    EXPECT_TRUE(delegate.lastHasVisibleWindows);
}

TEST_F(ApplicationTest, ClosingTheLastWindowQuitsOnlyWhenTheDelegateSaysSo) {
    // The delegate would agree to quit at once, so a still running application shows that closing
    // the window did not lead to a quit.
    delegate.reply = TerminateReply::terminateNow;
    auto window = Window::make({0, 0, 100, 100});
    window->makeKeyAndOrderFront();
    window->close();
    EXPECT_FALSE(app.isTerminated());
}

TEST_F(ApplicationTest, TheAboutPanelIsMadeOnceAndRecorded) {
    app.setApplicationName("Corvane");
    app.setApplicationVersion("2.0", "57");
    app.orderFrontStandardAboutPanel();
    Window* panel = app.aboutPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->title(), "About Corvane");
    EXPECT_TRUE(driver.find(Query::byText("Version 2.0 (57)"), panel).has_value());
    // Closing only hides the panel: the same pointer is expected back, while the request count
    // goes on to 2.
    panel->close();
    app.orderFrontStandardAboutPanel();
    EXPECT_EQ(app.aboutPanel(), panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(app.aboutPanelRequests(), 2);
}

TEST_F(ApplicationTest, LocalMonitorsSeeOwnEventsAndMaySwallowThem) {
    auto item = app.statusBar().statusItem(StatusItem::squareLength);
    int actions = 0;
    item->button()->setAction([&](Button&) { ++actions; });
    std::vector<EventType> local, global;
    // The handler returns the event to let it continue or nullopt to swallow it; here Escape is
    // swallowed.
    auto localMonitor =
        app.addLocalMonitor(EventMasks::leftMouseDown | EventMasks::keyDown, [&](const InputEvent& e) {
            local.push_back(e.type);
            return e.keyCode == KeyCode::escape ? std::nullopt : std::optional<InputEvent>(e);
        });
    auto globalMonitor = app.addGlobalMonitor(EventMasks::leftMouseDown | EventMasks::leftMouseUp,
                                              [&](const InputEvent& e) { global.push_back(e.type); });

    // The click also releases the button, but the local mask names only the press, so one entry is
    // recorded.
    driver.clickStatusItem(*item);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(local, std::vector<EventType>{EventType::leftMouseDown});
    EXPECT_TRUE(global.empty()) << "own events never reach global monitors";

    driver.click({200, 200}); // another application
    EXPECT_EQ(global, (std::vector<EventType>{EventType::leftMouseDown, EventType::leftMouseUp}));
    EXPECT_EQ(local.size(), 1u);

    driver.pressEscape();
    EXPECT_EQ(local.size(), 2u);

    localMonitor.cancel();
    globalMonitor.cancel();
    EXPECT_EQ(app.monitorCount(), 0u);
    driver.click({200, 200});
    EXPECT_EQ(global.size(), 2u);
}

TEST_F(ApplicationTest, AMonitorMayRemoveItselfWhileAnEventIsDelivered) {
    std::optional<ns::Observation> monitor;
    int calls = 0;
    // The handler destroys its own registration while it is running, so delivery has to survive
    // that; the second click then finds no monitor.
    monitor = app.addGlobalMonitor(EventMasks::leftMouseDown, [&](const InputEvent&) {
        ++calls;
        monitor.reset();
    });
    driver.click({200, 200});
    driver.click({200, 200});
    EXPECT_EQ(calls, 1);
}

TEST_F(ApplicationTest, PressedButtonsAndMouseLocationFollowTheInput) {
    driver.mouseDown({300, 400});
    EXPECT_EQ(app.pressedMouseButtons(), 1u);
    EXPECT_EQ(app.mouseLocation(), (Point{300, 400}));
    // The release carries its own position, so the location changes to 310 without a separate
    // move.
    driver.mouseUp({310, 400});
    EXPECT_EQ(app.pressedMouseButtons(), 0u);
    EXPECT_EQ(app.mouseLocation(), (Point{310, 400}));
}

TEST_F(ApplicationTest, ABeepIsCounted) {
    app.beep();
    app.beep();
    EXPECT_EQ(app.beepCount(), 2);
    EXPECT_EQ(host.beepCount(), 2);
}

TEST_F(ApplicationTest, SeveralApplicationsLiveInOneThread) {
    HeadlessHost otherHost;
    Application other(otherHost, &loop);
    EXPECT_EQ(Application::current(), &app) << "the first one made stays current";
    {
        // Makes the second application current until the closing brace, and the system status bar
        // follows the current application.
        Application::Scope scope(other);
        EXPECT_EQ(&StatusBar::system(), &other.statusBar());
        auto item = StatusBar::system().statusItem(StatusItem::squareLength);
        EXPECT_EQ(otherHost.statusItems().size(), 1u);
        EXPECT_TRUE(host.statusItems().empty());
    }
    EXPECT_EQ(Application::current(), &app);
}

} // namespace
