/*
 * Drives alerts, appearance changes and text fields through the UI test harness: the tests press
 * buttons and keys through the driver, then read back the state that callbacks changed. An alert
 * session does not block, so its answer arrives through a callback while the test goes on. The
 * hosted views are built by closures over local variables, which is how typing and submitting
 * become visible to the checks.
 */
#include "UiTestSupport.hpp"

#include "Platform/ui/Alert.hpp"
#include "Platform/ui/view/HostingView.hpp"

#include <optional>
#include <string>

using namespace ui;
namespace v = ui::view;

namespace {

class AlertTest : public UiTest {
  protected:
    std::shared_ptr<Alert> alert = Alert::make();
    // Empty until the session's callback runs, which lets a test tell "not answered yet" from any
    // answer.
    std::optional<ModalResponse> response;

    void SetUp() override {
        alert->setMessageText("Run \"Toggle Wi-Fi\"?");
        alert->setInformativeText("Corvane will open Wi-Fi's menu bar menu and choose Turn Off.");
        // The order of adding decides the answers: Run gives the first button's response, Cancel
        // the second's.
        alert->addButton("Run");
        alert->addButton("Cancel");
    }
    void run() {
        ASSERT_TRUE(alert->beginModal([this](ModalResponse r) { response = r; }));
    }
};

TEST_F(AlertTest, ButtonsAnswerInOrderWhileTheLoopRuns) {
    run();
    EXPECT_TRUE(alert->isShown());
    EXPECT_EQ(app.keyWindow(), alert->window());
    loop.runFor(rt::seconds(5));
    EXPECT_FALSE(response.has_value()) << "nothing answers until a button is pressed";
    EXPECT_TRUE(driver.press(Query::byText("Cancel")).ok());
    EXPECT_EQ(response, ModalResponse::alertSecondButtonReturn);
    EXPECT_FALSE(alert->isShown());
}

TEST_F(AlertTest, ReturnChoosesTheFirstButtonAndEscapeCancels) {
    run();
    driver.pressReturn();
    EXPECT_EQ(response, ModalResponse::alertFirstButtonReturn);
    // Cleared so that the second session's answer cannot be mistaken for the one left by Return.
    // The same alert is shown again, so it must be reusable once answered.
    response.reset();
    run();
    driver.pressEscape();
    EXPECT_EQ(response, ModalResponse::alertSecondButtonReturn);
    run();
    // The session begun just above is still open, so this second one must be refused.
    EXPECT_FALSE(alert->beginModal({})) << "one session at a time";
}

TEST_F(AlertTest, TheMessageReadsInTheRendering) {
    run();
    const std::string text = driver.render(*alert->window());
    EXPECT_NE(text.find("Run \"Toggle Wi-Fi\"?"), std::string::npos) << text;
    EXPECT_NE(text.find("[ Run ⏎ ]"), std::string::npos) << text;
}

// Views that redraw when dark mode comes and goes, as the control's overlay views do.
struct AppearanceView : View {
    // Counts the notifications, not the appearances, so a repeated setting that notified again
    // would show up.
    int changes = 0;
    void viewDidChangeEffectiveAppearance() override { ++changes; }
};

TEST_F(AlertTest, AppearanceChangesReachViewsThatFollowTheSystem) {
    auto item = app.statusBar().statusItem(StatusItem::squareLength);
    auto badge = std::make_shared<AppearanceView>();
    item->button()->window()->contentView()->addSubview(badge);
    auto pinned = std::make_shared<AppearanceView>();
    // Aqua is also what the app starts with, so only the later switch to dark tells this view from
    // one that follows the app.
    pinned->setAppearance(Appearance::aqua);
    item->button()->window()->contentView()->addSubview(pinned);

    EXPECT_EQ(badge->effectiveAppearance(), Appearance::aqua);
    app.setAppearance(Appearance::darkAqua);
    EXPECT_EQ(badge->effectiveAppearance(), Appearance::darkAqua);
    EXPECT_EQ(badge->changes, 1);
    EXPECT_EQ(pinned->changes, 0) << "a view with its own appearance keeps it";
    // Setting the appearance already in force must not notify again; the count stays at 1.
    app.setAppearance(Appearance::darkAqua);
    EXPECT_EQ(badge->changes, 1);
}

TEST_F(AlertTest, TextFieldsTakeTypingOnceFocused) {
    std::string name = "Pin";
    int submitted = 0;
    auto hosting = v::HostingView::make([&] {
        return v::VStack(
            {v::TextField("Name",
                          v::Binding<std::string>{[&] { return name; }, [&](std::string s) { name = s; }},
                          [&] { ++submitted; })
                 .accessibilityIdentifier("name")});
    });
    auto window = Window::make({0, 0, 200, 60}, WindowStyle::titled | WindowStyle::fullSizeContentView);
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();
    // Making the window key does not focus its field, so this key press must leave the name alone.
    driver.typeText("x");
    EXPECT_EQ(name, "Pin") << "nothing is focused yet";
    ASSERT_TRUE(driver.focus(Query::byIdentifier("name")).ok());
    driver.typeText(" Wi-Fi!");
    EXPECT_EQ(name, "Pin Wi-Fi!");
    // Deletes the character before the insertion point, here the "!" just typed.
    driver.key(KeyCode::deleteKey, "\x7f");
    EXPECT_EQ(name, "Pin Wi-Fi");
    driver.pressReturn();
    EXPECT_EQ(submitted, 1);
}

TEST_F(AlertTest, AFieldThatLeavesTakesTheFocusWithIt) {
    // A name field shown while its row is renamed, as the pins pane does: Return commits and the
    // field goes. A field shown later, in that row or another, has no focus until it is given one.
    std::string name = "Pin";
    // Read each time the closure builds the view: true gives the field, false plain text.
    // Submitting the field clears it.
    bool editing = true;
    auto hosting = v::HostingView::make([&] {
        if (!editing) return v::VStack({v::Text(name)});
        return v::VStack(
            {v::TextField("Name",
                          v::Binding<std::string>{[&] { return name; }, [&](std::string s) { name = s; }},
                          [&] { editing = false; })
                 .accessibilityIdentifier("name")});
    });
    auto window = Window::make({0, 0, 200, 60}, WindowStyle::titled | WindowStyle::fullSizeContentView);
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(driver.focus(Query::byIdentifier("name")).ok());
    driver.pressReturn();
    // Nothing watches the plain bool, so the view is invalidated by hand and the loop run briefly
    // to let the rebuild happen.
    hosting->invalidate();
    loop.runFor(rt::milliseconds(10));
    EXPECT_FALSE(hosting->focusedPath()) << "the field is gone";
    // The field returns in the same place with the same identifier. Had the old focus been kept,
    // it would match again and the "x" would turn the name into "Pinx".
    editing = true;
    hosting->invalidate();
    loop.runFor(rt::milliseconds(10));
    driver.typeText("x");
    EXPECT_EQ(name, "Pin") << "the new field was never focused";
}

} // namespace
