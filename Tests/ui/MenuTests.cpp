/*
 * Exercises pop-up menus without blocking: opening one returns at once, the test goes on driving
 * the loop, keys and clicks, and a completion callback reports how the menu ended. The delegate,
 * the item actions and that callback all append to one shared log, so the order of its entries
 * shows the order of events. The fixture builds the same menu for each test, anchored to a status
 * item's button. The checks cover choosing, dismissal, placement, enabling and the text rendering.
 */
#include "UiTestSupport.hpp"

#include "Platform/runtime/Sleep.hpp"
#include "Platform/runtime/Task.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/TextRenderer.hpp"

#include <string>
#include <vector>

using namespace ui;

namespace {

// Has no log of its own: the pointer is unset until the fixture's SetUp assigns it, which must
// happen before a menu using this delegate opens.
struct RecordingMenuDelegate : MenuDelegate {
    std::vector<std::string>* log;
    void menuWillOpen(Menu&) override { log->push_back("willOpen"); }
    void menuDidClose(Menu&) override { log->push_back("didClose"); }
};

// Counts up to four half-second sleeps, at 0.5, 1.0, 1.5 and 2.0 seconds, through a pointer that
// must outlive the task. A sleep that yields false ends the task without being counted.
rt::Task<void> tick(int* ticks) {
    for (int i = 0; i < 4; ++i) {
        bool slept = co_await rt::sleepFor(rt::seconds(0.5));
        if (!slept) co_return;
        ++*ticks;
    }
}

class MenuTest : public UiTest {
  protected:
    std::vector<std::string> log;
    RecordingMenuDelegate delegate;
    std::shared_ptr<StatusItem> item = app.statusBar().statusItem(StatusItem::squareLength);
    MenuPtr menu = Menu::make();

    // The order of the items matters: separators count as entries, so "Refresh Item List" is item
    // 2, an index the key equivalent test relies on.
    void SetUp() override {
        delegate.log = &log;
        menu->setDelegate(&delegate);
        menu->addItem("Configure Items…", [this](MenuItem&) { log.push_back("configure"); });
        menu->addSeparator();
        menu->addItem(
            "Refresh Item List", [this](MenuItem&) { log.push_back("refresh"); }, "r");
        MenuItem* version = menu->addItem("Corvane 1.0 (7)");
        version->setEnabled(false);
        MenuItem* automatic =
            menu->addItem("Automatically Update Corvane", [this](MenuItem&) { log.push_back("auto"); });
        automatic->setState(ControlState::on);
        auto more = Menu::make();
        more->addItem("Run Pin", [this](MenuItem&) { log.push_back("pin"); });
        menu->addItem("Pinned")->setSubmenu(more);
        menu->addItem(
            "Quit Corvane", [this](MenuItem&) { log.push_back("quit"); }, "q");
    }

    // Opens the menu 4 points past the button's maximum y, in the button's own coordinates. The
    // result only says whether it opened; the callback runs later, with the chosen item or with
    // null when the menu is dismissed.
    bool popUp() {
        StatusBarButton* button = item->button();
        return menu->popUp(nullptr, {0, button->bounds().maxY() + 4}, button, [this](MenuItem* chosen) {
            log.push_back(chosen ? "closed with " + chosen->title() : "closed");
        });
    }
};

TEST_F(MenuTest, APoppedUpMenuLetsTimersAndTasksRunUntilAnItemIsChosen) {
    int ticks = 0;
    int timerFired = 0;
    auto task = rt::spawn(loop, tick(&ticks));
    loop.postAfter(rt::seconds(1.2), [&] { ++timerFired; });

    ASSERT_TRUE(popUp());
    EXPECT_TRUE(app.isMenuOpen());
    EXPECT_TRUE(menu->isOpen());
    // By 1.6 seconds the sleeps ending at 0.5, 1.0 and 1.5 have counted and the 1.2 second timer
    // has fired once. The further second below passes 2.0 and brings the fourth and last tick.
    loop.runFor(rt::seconds(1.6));
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(timerFired, 1);
    EXPECT_TRUE(menu->isOpen()) << "the menu stays open while the loop runs";

    EXPECT_TRUE(driver.chooseMenuItem("Refresh Item List").ok());
    // The menu closes before the item's action runs, and the completion callback comes last.
    EXPECT_EQ(log,
              (std::vector<std::string>{"willOpen", "didClose", "refresh", "closed with Refresh Item List"}));
    EXPECT_FALSE(app.isMenuOpen());
    loop.runFor(rt::seconds(1));
    EXPECT_EQ(ticks, 4);
}

TEST_F(MenuTest, ItOpensAtTheGivenPointOfTheView) {
    ASSERT_TRUE(popUp());
    // Read while the item is still in the status bar, since the expected location is in screen
    // coordinates and the item is removed further down.
    const Rect button = *item->frameOnScreen();
    EXPECT_EQ(app.openMenu()->location, (Point{button.minX(), button.maxY() + 4}));
    app.statusBar().removeStatusItem(item);
    app.dismissOpenMenu();
    EXPECT_FALSE(popUp()) << "a view in no window has nowhere to show a menu";
}

TEST_F(MenuTest, DisabledSeparatorAndSubmenuItemsCannotBeChosen) {
    ASSERT_TRUE(popUp());
    EXPECT_EQ(driver.chooseMenuItem("Corvane 1.0 (7)").status, DriveResult::Status::disabled);
    EXPECT_EQ(driver.chooseMenuItem("Pinned").status, DriveResult::Status::notApplicable);
    EXPECT_EQ(driver.chooseMenuItem("Nothing").status, DriveResult::Status::notFound);
    EXPECT_TRUE(app.isMenuOpen());
    // The refused choices left the menu open, so it can still be used here. The root menu's
    // callback receives the item chosen in the submenu.
    EXPECT_TRUE(driver.chooseMenuPath({"Pinned", "Run Pin"}).ok());
    EXPECT_EQ(log.back(), "closed with Run Pin");
    EXPECT_EQ(log[log.size() - 2], "pin");
}

TEST_F(MenuTest, EscapeAClickElsewhereOrANewMenuDismiss) {
    ASSERT_TRUE(popUp());
    driver.pressEscape();
    EXPECT_FALSE(app.isMenuOpen());
    EXPECT_EQ(log.back(), "closed");

    int actions = 0;
    item->button()->setAction([&](Button&) { ++actions; });
    ASSERT_TRUE(popUp());
    driver.clickStatusItem(*item);
    EXPECT_FALSE(app.isMenuOpen());
    EXPECT_EQ(actions, 0) << "the click that dismisses a menu goes no further";

    ASSERT_TRUE(popUp());
    auto other = Menu::make();
    other->addItem("Other", [](MenuItem&) {});
    ASSERT_TRUE(other->popUp(nullptr, {10, 10}, nullptr));
    // Opening the first menu logged "willOpen" last, so a final "closed" can only come from this
    // dismissal, not from an earlier one.
    EXPECT_EQ(log.back(), "closed");
    EXPECT_TRUE(other->isOpen());
}

TEST_F(MenuTest, KeyEquivalentsChooseWhileOpen) {
    ASSERT_TRUE(popUp());
    driver.key(12, "q", Modifier::command);
    EXPECT_EQ(log.back(), "closed with Quit Corvane");
    // The item was given just "r"; Command is the default modifier.
    EXPECT_EQ(menu->item(2)->keyEquivalentDescription(), "\u2318R");
    EXPECT_EQ(menu->item(2)->keyEquivalentModifierMask(), Modifier::command);
}

TEST_F(MenuTest, ItemsWithoutActionAreDisabledWhenTheMenuEnablesItsItems) {
    MenuItem* bare = menu->addItem("No action");
    EXPECT_FALSE(bare->isEffectivelyEnabled());
    menu->setAutoenablesItems(false);
    EXPECT_TRUE(bare->isEffectivelyEnabled());
    bare->setIndentationLevel(40);
    // Indentation is capped at 15, so 40 is not kept.
    EXPECT_EQ(bare->indentationLevel(), 15);
}

TEST_F(MenuTest, TheRendererShowsStatesKeysAndDisabledItems) {
    // The menu is rendered without being opened. Parentheses mark a disabled item, a tick the on
    // state and the triangle a submenu.
    const std::string text = TextRenderer::render(*menu);
    EXPECT_NE(text.find("Configure Items…"), std::string::npos);
    EXPECT_NE(text.find("(Corvane 1.0 (7))"), std::string::npos);
    EXPECT_NE(text.find("✓ Automatically Update Corvane"), std::string::npos);
    EXPECT_NE(text.find("⌘R"), std::string::npos);
    EXPECT_NE(text.find("Pinned"), std::string::npos);
    EXPECT_NE(text.find("▸"), std::string::npos);
}

} // namespace
