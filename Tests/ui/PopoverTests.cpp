/*
 * Drives a popover with test input and checks where it stands, what closes it, and in which order
 * its delegate and its anchor button hear of that. The fixture anchors a transient popover to a
 * status item's button; the delegate and the button's action write to one shared log, so a test
 * can compare the whole sequence. Tests that need other content or another behaviour replace it
 * before calling show().
 */
#include "UiTestSupport.hpp"

#include "Platform/runtime/Published.hpp"
#include "Platform/ui/Popover.hpp"
#include "Platform/ui/TextRenderer.hpp"
#include "Platform/ui/view/HostingView.hpp"

#include <string>
#include <vector>

using namespace ui;
namespace v = ui::view;

namespace {

// Records what a popover tells its delegate, and what the mouse was doing at that moment.
struct RecordingDelegate : PopoverDelegate {
    // Both pointers are borrowed from the fixture and null until SetUp() fills them; the close
    // callbacks dereference them unchecked.
    Application* app = nullptr;
    std::vector<std::string>* log = nullptr;
    bool allowClose = true;
    bool popoverShouldClose(Popover&) override { return allowClose; }
    void popoverWillClose(Popover&) override { log->push_back("willClose"); }
    // The suffixes capture the state during the callback: "(mouse down)" proves the press closed
    // the popover, not the release. No expected log holds "still shown", so a popover that reports
    // itself shown here fails the comparison.
    void popoverDidClose(Popover& p) override {
        log->push_back(std::string("didClose") + (app->pressedMouseButtons() ? " (mouse down)" : "") +
                       (p.isShown() ? " still shown" : ""));
    }
};

// Members are destroyed in reverse order, so the fixture lets go of the popover before the
// delegate and log that its callbacks use.
class PopoverTest : public UiTest {
  protected:
    std::shared_ptr<StatusItem> item = app.statusBar().statusItem(StatusItem::squareLength);
    std::vector<std::string> log;
    RecordingDelegate delegate;
    std::shared_ptr<Popover> popover = Popover::make();

    void SetUp() override {
        delegate.app = &app;
        delegate.log = &log;
        popover->setBehavior(PopoverBehavior::transient);
        popover->setDelegate(&delegate);
        popover->setContentViewController(v::HostingController::make([] {
            return v::VStack(
                       {v::Text("Your menu bar items are tucked away here."),
                        v::Button("Got It", [] {}).keyboardShortcut(v::KeyboardShortcut::defaultAction())})
                .padding(16)
                .frame({.width = 280});
        }));
        item->button()->sendActionOn(EventMasks::leftMouseUp | EventMasks::rightMouseUp);
        // The action runs on the release, so the state it logs tells whether the press before it
        // had already closed the popover.
        item->button()->setAction([this](Button&) {
            log.push_back(std::string("action ") +
                          (popover->isShown() ? "(popover shown)" : "(popover closed)"));
        });
    }

    // Passes on the result of show(), which is false once the item has left the bar. Screen y
    // grows upward, so minY is the button's bottom edge.
    bool showUnderButton() {
        StatusBarButton* button = item->button();
        return popover->show(button->bounds(), *button, RectEdge::minY);
    }
};

TEST_F(PopoverTest, AClickOnTheStatusButtonClosesTheTransientPopoverBeforeTheButtonActs) {
    ASSERT_TRUE(showUnderButton());
    ASSERT_TRUE(popover->isShown());
    driver.clickStatusItem(*item);
    // The press closes the popover while the button is down, giving the first two entries; the
    // release then sends the action, which finds it closed.
    EXPECT_EQ(log,
              (std::vector<std::string>{"willClose", "didClose (mouse down)", "action (popover closed)"}));
    EXPECT_FALSE(popover->isShown());
    EXPECT_TRUE(app.shownPopovers().empty());
}

TEST_F(PopoverTest, ItShowsBelowItsAnchorOnlyWhenTheAnchorIsInAWindow) {
    ASSERT_TRUE(showUnderButton());
    const Rect anchor = *item->frameOnScreen();
    const Rect frame = popover->frameOnScreen();
    EXPECT_LT(frame.maxY(), anchor.minY()) << "the minimum-y edge of a status button is below it";
    EXPECT_LE(frame.maxX(), 1440) << "kept on screen";
    EXPECT_EQ(frame.width(), 280);
    ASSERT_NE(popover->window(), nullptr);
    EXPECT_TRUE(popover->window()->isKeyWindow());
    popover->close();
    // Emptied after the real close, so the empty log at the end shows that the two refused show()
    // calls caused no close callbacks.
    log.clear();

    auto loose = View::make({0, 0, 10, 10});
    EXPECT_FALSE(popover->show(loose->bounds(), *loose, RectEdge::minY));
    app.statusBar().removeStatusItem(item);
    EXPECT_FALSE(showUnderButton());
    EXPECT_FALSE(popover->isShown());
    EXPECT_TRUE(log.empty());
}

// A shown popover keeps its place next to its view as the screen changes under the status item or
// the view's window moves, kept on the screen; a click meant for it lands in it.
TEST_F(PopoverTest, AShownPopoverFollowsItsViewWhenTheScreenOrItsWindowMoves) {
    ASSERT_TRUE(showUnderButton());
    for (const Rect screen : {Rect(0, 0, 1920, 1080), Rect(0, 0, 1280, 800)}) {
        SCOPED_TRACE(screen.width());
        host.setScreenFrame(screen);
        const Rect anchor = *item->frameOnScreen();
        const Rect frame = popover->frameOnScreen();
        EXPECT_EQ(frame.maxY(), anchor.minY() - 8) << "just below the item, its arrow at it";
        // Centred on a 24-point item at the end of a 1280-point screen, a 280-point popover would
        // reach 1268 + 140 = 1408, so it has to be pushed back to 1280.
        EXPECT_EQ(frame.maxX(), screen.maxX()) << "at the right edge, where the item is";
        EXPECT_EQ(popover->anchorOnScreen(), anchor);
        // The click uses the new frame: if hit testing still used the old one, this would count as
        // a click outside and close the popover.
        driver.click({frame.midX(), frame.midY()});
        EXPECT_TRUE(popover->isShown());
    }

    popover->close();
    auto window = Window::make({200, 200, 400, 300});
    window->setContentView(View::make({0, 0, 400, 300}));
    auto field = View::make({100, 100, 40, 20});
    window->contentView()->addSubview(field);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(popover->show(field->bounds(), *field, RectEdge::minY));
    const Rect before = popover->frameOnScreen();
    window->setFrameOrigin({260, 150});
    // The window's origin went from (200, 200) to (260, 150), so the popover must shift by the
    // same +60 and -50.
    EXPECT_EQ(popover->frameOnScreen(), before.offsetBy(60, -50));
}

TEST_F(PopoverTest, ClicksInsideKeepItOpenAndOtherApplicationsClicksCloseIt) {
    ASSERT_TRUE(showUnderButton());
    const Rect frame = popover->frameOnScreen();
    driver.click({frame.midX(), frame.midY()});
    EXPECT_TRUE(popover->isShown());
    driver.click({100, 100}); // another application's window
    EXPECT_FALSE(popover->isShown());
    // The press alone closes it, and no action entry follows because the click missed the status
    // button.
    EXPECT_EQ(log, (std::vector<std::string>{"willClose", "didClose (mouse down)"}));
}

TEST_F(PopoverTest, EscapeDeactivationAndPerformCloseClose) {
    ASSERT_TRUE(showUnderButton());
    driver.pressEscape();
    EXPECT_FALSE(popover->isShown());

    ASSERT_TRUE(showUnderButton());
    // Made active first, so that the next call is a real change from active to inactive.
    host.setApplicationActive(true);
    host.setApplicationActive(false);
    EXPECT_FALSE(popover->isShown()) << "a transient popover closes when the application deactivates";

    ASSERT_TRUE(showUnderButton());
    delegate.allowClose = false;
    popover->performClose();
    EXPECT_TRUE(popover->isShown()) << "the delegate may keep it";
    // close() does not ask the delegate, so it works although allowClose is still false.
    popover->close();
    EXPECT_FALSE(popover->isShown());
    // Escape, the deactivation and close() count; the performClose() that the delegate refused
    // does not.
    EXPECT_EQ(popover->closeCount(), 3);
}

TEST_F(PopoverTest, ApplicationDefinedPopoversStayUntilClosed) {
    popover->setBehavior(PopoverBehavior::applicationDefined);
    ASSERT_TRUE(showUnderButton());
    driver.clickStatusItem(*item);
    driver.pressEscape();
    EXPECT_TRUE(popover->isShown());
    // Unlike the transient case, the click leaves no close entries, and the action finds the
    // popover still up.
    EXPECT_EQ(log, (std::vector<std::string>{"action (popover shown)"}));
}

TEST_F(PopoverTest, AMouseDownSwallowedByALocalMonitorDoesNotClose) {
    ASSERT_TRUE(showUnderButton());
    // Returning nullopt swallows the press before the popover or the button sees it. The release
    // is outside the monitor's mask, but without a press it sends no action.
    auto monitor =
        app.addLocalMonitor(EventMasks::leftMouseDown, [](const InputEvent&) { return std::nullopt; });
    driver.clickStatusItem(*item);
    EXPECT_TRUE(popover->isShown());
    EXPECT_EQ(log, std::vector<std::string>{}) << "the swallowed press never reached the button either";
}

TEST_F(PopoverTest, AClosedPopoverIsNotRebuiltAndShowsCurrentStateWhenItOpens) {
    rt::Published<int> count{0};
    auto controller = v::HostingController::make([&count] {
        return v::VStack({v::Text("Count " + std::to_string(count.get()))}).padding(16).frame({.width = 200});
    });
    auto hosting = controller->hostingView();
    // Ties the view to count, so the changes made below would be reported to it; while the popover
    // is closed they must not cause a rebuild.
    hosting->observe(count);
    popover->setContentViewController(controller);
    ASSERT_TRUE(showUnderButton());
    EXPECT_TRUE(driver.find(Query::byText("Count 0")).has_value());
    popover->close();

    const auto builds = hosting->rebuildCount();
    for (int i = 1; i <= 5; ++i) {
        count = i;
        loop.runUntilIdle();
    }
    EXPECT_EQ(hosting->rebuildCount(), builds);

    ASSERT_TRUE(showUnderButton());
    // Five changes while closed cost one rebuild on opening, which reads the latest value, 5.
    EXPECT_EQ(hosting->rebuildCount(), builds + 1);
    const std::string drawn = TextRenderer::render(*popover);
    EXPECT_NE(drawn.find("Count 5"), std::string::npos) << drawn;
    EXPECT_TRUE(driver.find(Query::byText("Count 5")).has_value());
    // Running the loop once more shows that no second rebuild was left queued by the opening.
    loop.runUntilIdle();
    EXPECT_EQ(hosting->rebuildCount(), builds + 1);
}

TEST_F(PopoverTest, ReturnPressesTheDefaultButtonOfItsContent) {
    int pressed = 0;
    popover->setContentViewController(v::HostingController::make([&pressed] {
        return v::VStack({v::Text("Hint"), v::Button("Got It", [&pressed] {
                                               ++pressed;
                                           }).keyboardShortcut(v::KeyboardShortcut::defaultAction())});
    }));
    ASSERT_TRUE(showUnderButton());
    driver.pressReturn();
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(popover->isShown()) << "Return is not Escape";
}

} // namespace
