/*
 * Drives windows through the fixture's simulated host and checks what the application, the host
 * and the delegates report afterwards. Each test builds windows, shows them, then acts either
 * directly on the window or through the driver, which stands in for the user's mouse and keyboard.
 * Window, application and host state are compared with each other, so a change that updates one
 * side alone shows up here. The order of calls matters: a window has to be shown before closing,
 * key status or typed input can be observed.
 */
#include "UiTestSupport.hpp"

#include "Platform/ui/Button.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/view/HostingView.hpp"

#include <string>
#include <vector>

using namespace ui;
namespace v = ui::view;

namespace {

// Counts the callbacks a window sends, and answers its close question with allowClose, so a test
// can veto a close and later permit it.
struct CountingDelegate : WindowDelegate {
    int willClose = 0;
    int resignedKey = 0;
    bool allowClose = true;
    bool windowShouldClose(Window&) override { return allowClose; }
    void windowWillClose(Window&) override { ++willClose; }
    void windowDidResignKey(Window&) override { ++resignedKey; }
};

// A view that takes keyboard focus and may refuse to give it up.
struct FocusView : View {
    // While true, the view answers no when asked to give up focus, which makes the window's
    // makeFirstResponder fail.
    bool refuseResign = false;
    int keys = 0;
    bool acceptsFirstResponder() const override { return true; }
    bool resignFirstResponder() override { return !refuseResign; }
    bool keyDown(const InputEvent&) override {
        ++keys;
        return true;
    }
};

// GoogleTest builds a new fixture for each test, so beep counts, key status and the window list
// start fresh.
class WindowTest : public UiTest {};

// The welcome window's style: titled, closable, full-size content (mask 0x8003).
std::shared_ptr<Window> welcomeStyleWindow() {
    auto w = Window::make({0, 0, 460, 520},
                          WindowStyle::titled | WindowStyle::closable | WindowStyle::fullSizeContentView);
    w->setTitle("Welcome");
    w->setTitleVisibility(TitleVisibility::hidden);
    w->setTitlebarAppearsTransparent(true);
    return w;
}

TEST_F(WindowTest, CloseDeliversWillCloseExactlyOncePerOpening) {
    auto window = welcomeStyleWindow();
    CountingDelegate delegate;
    window->setDelegate(&delegate);
    int notifications = 0;
    auto observer = app.notificationCenter().addObserver(Notifications::windowWillClose, window.get(),
                                                         [&](const Notification&) { ++notifications; });
    window->makeKeyAndOrderFront();
    window->close();
    // Closing a window that is already closed must be silent, whether through close or
    // performClose, so both counts below stay at 1.
    window->close();
    window->performClose();
    EXPECT_EQ(delegate.willClose, 1);
    EXPECT_EQ(notifications, 1);
    EXPECT_FALSE(window->isVisible());
    // The host still finds a closed window by its number while the Window object lives; closing
    // just marks it not visible.
    EXPECT_FALSE(host.window(window->windowNumber())->spec.isVisible);

    window->makeKeyAndOrderFront();
    window->close();
    EXPECT_EQ(delegate.willClose, 2) << "a window shown again can be closed again";
}

TEST_F(WindowTest, TheCloseButtonAsksTheDelegateAndAWindowWithoutOneBeeps) {
    auto window = welcomeStyleWindow();
    CountingDelegate delegate;
    delegate.allowClose = false;
    window->setDelegate(&delegate);
    window->makeKeyAndOrderFront();
    // The driver reports ok although the delegate refuses and the window stays open, so ok does
    // not mean that the window closed.
    EXPECT_TRUE(driver.closeWindow(*window).ok());
    EXPECT_TRUE(window->isVisible());
    delegate.allowClose = true;
    driver.closeWindow(*window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(delegate.willClose, 1);

    auto borderless = Window::make({0, 0, 100, 100}, WindowStyle::borderless);
    borderless->orderFront();
    borderless->performClose();
    EXPECT_TRUE(borderless->isVisible());
    // A count of 1 also shows that the delegate's refusal above made no beep; the one beep comes
    // from the borderless window and reaches the host as well.
    EXPECT_EQ(app.beepCount(), 1);
    EXPECT_EQ(host.beepCount(), 1);
}

TEST_F(WindowTest, StyleButtonsAndCentering) {
    auto window = welcomeStyleWindow();
    EXPECT_EQ(window->styleMask(), 0x8003u);
    EXPECT_FALSE(window->isStandardButtonHidden(WindowButton::close));
    EXPECT_TRUE(window->isStandardButtonHidden(WindowButton::miniaturize))
        << "not miniaturizable: no such button";
    EXPECT_TRUE(window->isStandardButtonHidden(WindowButton::zoom));
    EXPECT_EQ(window->contentRectForFrameRect(window->frame()), window->frame()) << "full-size content";

    window->center();
    const Rect f = window->frame();
    const Rect visible = host.mainScreenVisibleFrame();
    EXPECT_EQ(f.midX(), visible.midX());
    // Y grows upwards, so a larger midY is higher on the screen. Only the direction is checked,
    // leaving the exact offset free.
    EXPECT_GT(f.midY(), visible.midY()) << "a little above the middle";

    auto plain = Window::make({0, 0, 200, 100});
    // The rectangle given to make is the content's: without full-size content, a height of 100
    // grows by the title bar.
    EXPECT_EQ(plain->frame().height(), 100 + Window::titleBarHeight);
}

TEST_F(WindowTest, KeyStatusMovesAndResigningIsAnnounced) {
    auto first = welcomeStyleWindow();
    auto second = welcomeStyleWindow();
    CountingDelegate delegate;
    first->setDelegate(&delegate);
    int resignNotifications = 0;
    auto observer = app.notificationCenter().addObserver(Notifications::windowDidResignKey, first.get(),
                                                         [&](const Notification&) { ++resignNotifications; });
    first->makeKeyAndOrderFront();
    EXPECT_EQ(app.keyWindow(), first.get());
    second->makeKeyAndOrderFront();
    EXPECT_EQ(app.keyWindow(), second.get());
    EXPECT_FALSE(first->isKeyWindow());
    EXPECT_EQ(delegate.resignedKey, 1);
    EXPECT_EQ(resignNotifications, 1);

    // Deactivation takes key status away; activation gives it back.
    host.setApplicationActive(true);
    host.setApplicationActive(false);
    // No window is key while the application is inactive, yet it remembers which one was: second
    // gets the status back, not first.
    EXPECT_EQ(app.keyWindow(), nullptr);
    EXPECT_FALSE(second->isKeyWindow());
    host.setApplicationActive(true);
    EXPECT_EQ(app.keyWindow(), second.get());

    // A borderless window cannot become key.
    auto borderless = Window::make({0, 0, 50, 50}, WindowStyle::borderless);
    borderless->makeKeyAndOrderFront();
    EXPECT_TRUE(borderless->isVisible());
    EXPECT_EQ(app.keyWindow(), second.get());
}

TEST_F(WindowTest, FirstResponderAcceptsAndResigns) {
    auto window = welcomeStyleWindow();
    auto content = View::make();
    window->setContentView(content);
    auto focus = std::make_shared<FocusView>();
    auto other = std::make_shared<FocusView>();
    content->addSubview(focus);
    content->addSubview(other);
    auto plain = View::make();
    content->addSubview(plain);

    EXPECT_EQ(window->firstResponder(), nullptr);
    EXPECT_TRUE(window->makeFirstResponder(focus.get()));
    EXPECT_EQ(window->firstResponder(), focus.get());
    EXPECT_FALSE(window->makeFirstResponder(plain.get())) << "a plain view does not accept";
    // The old responder gives up focus before the new view declines it, so a failed call can leave
    // nobody focused. When the old responder itself refuses, as below, focus stays where it was.
    EXPECT_EQ(window->firstResponder(), nullptr);

    window->makeFirstResponder(focus.get());
    focus->refuseResign = true;
    EXPECT_FALSE(window->makeFirstResponder(other.get()));
    EXPECT_EQ(window->firstResponder(), focus.get());

    // Keys go to the first responder of the key window.
    window->makeKeyAndOrderFront();
    // Two characters give two keyDown calls, and they reach focus because its refusal kept it
    // first responder.
    driver.typeText("ab");
    EXPECT_EQ(focus->keys, 2);

    // A first responder that leaves the window stops being one.
    focus->removeFromSuperview();
    // Removal clears the focus even though refuseResign is still true; a view cannot hold on to it
    // after leaving.
    EXPECT_EQ(window->firstResponder(), nullptr);
}

TEST_F(WindowTest, ReturnPressesTheDefaultButton) {
    auto window = welcomeStyleWindow();
    auto content = View::make();
    window->setContentView(content);
    int presses = 0;
    auto button = Button::make("Open Accessibility Settings", [&](Button&) { ++presses; });
    content->addSubview(button);
    window->setDefaultButton(button);
    window->makeKeyAndOrderFront();

    driver.pressReturn();
    EXPECT_EQ(presses, 1);
    // A disabled default button ignores Return, so the count stays at 1.
    button->setEnabled(false);
    driver.pressReturn();
    EXPECT_EQ(presses, 1);
}

TEST_F(WindowTest, ClicksReachTheViewUnderThePointerAndMakeTheWindowKey) {
    auto window = welcomeStyleWindow();
    window->setFrame({300, 300, 200, 100});
    auto content = View::make();
    window->setContentView(content);
    int presses = 0;
    auto button = Button::make("Go", [&](Button&) { ++presses; });
    button->setFrame({10, 10, 80, 22});
    content->addSubview(button);
    // orderFront shows the window without making it key, so the click below must be what does.
    window->orderFront();
    EXPECT_FALSE(window->isKeyWindow());

    // Screen point (320, 320) is (20, 20) inside the window, within the button's 10 to 90 by 10 to
    // 32. Full-size content lets the frame's origin serve as the content's.
    driver.click({300 + 20, 300 + 20});
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(window->isKeyWindow());
    // This is (150, 80) in the window: inside its 200 by 100 frame but outside the button.
    driver.click({300 + 150, 300 + 80});
    EXPECT_EQ(presses, 1);
}

TEST_F(WindowTest, ShownWindowsStayAliveUntilClosed) {
    // Declared outside the block because the window calls it after the local pointer is gone.
    CountingDelegate delegate;
    std::weak_ptr<Window> weak;
    {
        auto window = welcomeStyleWindow();
        window->setDelegate(&delegate);
        window->makeKeyAndOrderFront();
        weak = window;
    }
    ASSERT_FALSE(weak.expired()) << "the application holds a shown window";
    EXPECT_EQ(app.visibleWindows().size(), 1u);
    // The temporary from lock keeps the window alive until close returns; once it goes, nothing
    // else may own the window.
    weak.lock()->close();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(delegate.willClose, 1);
    EXPECT_TRUE(host.windows().empty());
}

} // namespace
