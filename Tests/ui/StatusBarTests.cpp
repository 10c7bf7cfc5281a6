/*
 * Checks how status items are placed and sized in the menu bar, which settings reach the host,
 * when a button has a window, and which mouse releases send its action. One item is looked at from
 * several sides that must agree: its own frame, its button and the host's record. An item stays in
 * the bar only while someone holds it and it has not been removed. The screen is 1440 x 900 with y
 * growing upward, so the 24-point bar starts at y = 876.
 */
#include "UiTestSupport.hpp"

#include "Platform/ui/StatusBar.hpp"

#include <string>
#include <vector>

using namespace ui;

namespace {

class StatusBarTest : public UiTest {};

TEST_F(StatusBarTest, LengthsResolveAndItemsStandRightToLeft) {
    // Creation order sets the places: the first item stands at the right end and each later one to
    // the left of it.
    auto control = app.statusBar().statusItem(StatusItem::squareLength);
    auto spacer = app.statusBar().statusItem(0);
    auto labelled = app.statusBar().statusItem(StatusItem::variableLength);
    labelled->button()->setTitle("Work");

    EXPECT_EQ(app.statusBar().thickness(), 24);
    const Rect controlFrame = *control->frameOnScreen();
    EXPECT_EQ(controlFrame, (Rect{1440 - 24, 900 - 24, 24, 24}));
    const Rect spacerFrame = *spacer->frameOnScreen();
    EXPECT_EQ(spacerFrame.width(), 0);
    // An item of length 0 still holds its place: both its edges are at 1416, where the labelled
    // item must then end.
    EXPECT_EQ(spacerFrame.maxX(), controlFrame.minX());
    const Rect labelledFrame = *labelled->frameOnScreen();
    EXPECT_GT(labelledFrame.width(), 24) << "a variable item follows its title";
    EXPECT_EQ(labelledFrame.maxX(), spacerFrame.minX());

    // A longer title widens a variable-length item; a length change reaches the menu bar at once.
    const double before = labelledFrame.width();
    labelled->button()->setTitle("Working late");
    EXPECT_GT(labelled->frameOnScreen()->width(), before);
    // The spacer's right edge stays at 1416 and it grows leftwards, pushing the labelled item's
    // right edge to 1116.
    spacer->setLength(300);
    EXPECT_EQ(spacer->frameOnScreen()->width(), 300);
    EXPECT_EQ(labelled->frameOnScreen()->maxX(), 1440 - 24 - 300);
}

TEST_F(StatusBarTest, AutosaveNameVisibilityAndAccessibilityReachTheMenuBar) {
    auto item = app.statusBar().statusItem(StatusItem::squareLength);
    item->setAutosaveName("Varnholt.Main.v1");
    auto image = Image::systemSymbol("chevron.left.2", "Hide configured menu bar items");
    ASSERT_NE(image, nullptr);
    item->button()->setImage(image);
    item->button()->setAccessibilityLabel("Hide configured menu bar items");

    const auto* record = host.statusItem(item->hostID());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->spec.autosaveName, "Varnholt.Main.v1");
    EXPECT_EQ(record->spec.accessibilityTitle, "Hide configured menu bar items");
    EXPECT_EQ(record->spec.accessibilityDescription, "Hide configured menu bar items");

    item->setVisible(false);
    // Looked up again after the change, so the check does not depend on the earlier record pointer
    // staying valid.
    EXPECT_FALSE(host.statusItem(item->hostID())->spec.isVisible);
    EXPECT_FALSE(item->frameOnScreen().has_value()) << "a hidden item is not laid out";
    item->setVisible(true);
    EXPECT_TRUE(item->frameOnScreen().has_value());
}

TEST_F(StatusBarTest, AButtonIsInAWindowExactlyWhileItsItemIsInTheBar) {
    auto item = app.statusBar().statusItem(StatusItem::squareLength);
    // A borrowed pointer that is used again after the removal below; the item held by this test
    // keeps the button alive.
    StatusBarButton* button = item->button();
    ASSERT_NE(button->window(), nullptr);
    EXPECT_NE(button->window()->windowNumber(), 0);
    // The button's bounds convert to the item's frame on screen.
    const Rect onScreen = button->window()->convertRectToScreen(button->convertToWindow(button->bounds()));
    EXPECT_EQ(onScreen, *item->frameOnScreen());
    EXPECT_EQ(button->frameOnScreen(), item->frameOnScreen());

    app.statusBar().removeStatusItem(item);
    EXPECT_EQ(button->window(), nullptr);
    EXPECT_FALSE(button->frameOnScreen().has_value());
    EXPECT_TRUE(host.statusItems().empty());
    EXPECT_FALSE(item->frameOnScreen().has_value());
    EXPECT_NE(item->button(), nullptr) << "the button outlives the removal";
}

TEST_F(StatusBarTest, DroppingTheLastReferenceRemovesTheItem) {
    {
        auto item = app.statusBar().statusItem(StatusItem::squareLength);
        EXPECT_EQ(host.statusItems().size(), 1u);
    }
    // The bar must hold no owning reference of its own: when the scope ends, the last one goes,
    // and both the host's list and the bar's are empty.
    EXPECT_TRUE(host.statusItems().empty());
    EXPECT_TRUE(app.statusBar().items().empty());
}

TEST_F(StatusBarTest, ActionOnLeftAndRightMouseUpReadsTheCurrentEvent) {
    auto item = app.statusBar().statusItem(StatusItem::squareLength);
    std::vector<EventType> seen;
    item->button()->setAction([&](Button&) {
        // A failing ASSERT leaves only this lambda, not the test, and needs the lambda to return
        // void. The check also guards the dereference after it.
        ASSERT_NE(app.currentEvent(), nullptr);
        seen.push_back(app.currentEvent()->type);
    });
    item->button()->sendActionOn(EventMasks::leftMouseUp | EventMasks::rightMouseUp);
    // 0x14 is 4 + 16: one bit for each of the two event types, with nothing left over from an
    // earlier mask.
    EXPECT_EQ(item->button()->sendActionOnMask(), 0x14u);

    driver.clickStatusItem(*item);
    driver.clickStatusItem(*item, MouseButton::right);
    EXPECT_EQ(seen, (std::vector<EventType>{EventType::leftMouseUp, EventType::rightMouseUp}));
    EXPECT_EQ(app.currentEvent(), nullptr) << "no current event between deliveries";

    // With the default mask only the left button sends the action.
    item->button()->sendActionOn(EventMasks::leftMouseUp);
    driver.clickStatusItem(*item, MouseButton::right);
    // Still the two entries from before, so the right click added none.
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(StatusBarTest, APressReleasedOutsideTheItemSendsNothing) {
    auto item = app.statusBar().statusItem(StatusItem::squareLength);
    int actions = 0;
    item->button()->setAction([&](Button&) { ++actions; });
    const Rect frame = *item->frameOnScreen();
    driver.mouseDown({frame.midX(), frame.midY()});
    // The highlight marks a press being tracked; the release must clear it even when it lands
    // elsewhere and sends no action.
    EXPECT_TRUE(item->button()->isHighlighted());
    driver.mouseUp({200, 200});
    EXPECT_EQ(actions, 0);
    EXPECT_FALSE(item->button()->isHighlighted());
    // A release over the item that was not pressed there does nothing either.
    driver.mouseDown({200, 200});
    driver.mouseUp({frame.midX(), frame.midY()});
    EXPECT_EQ(actions, 0);
}

TEST_F(StatusBarTest, DecorationsLayIntoTheItemsContentViewAndFollowItsWidth) {
    auto item = app.statusBar().statusItem(StatusItem::squareLength);
    Window* window = item->button()->window();
    ASSERT_NE(window, nullptr);
    auto content = window->contentView();
    auto pill = View::make({0, 0, 10, 24});
    pill->setAutoresizingMask(Autoresizing::minXMargin);
    content->addSubview(pill, View::Ordering::below);
    // Subviews are listed from back to front, so the first one lies beneath the others, the button
    // included.
    EXPECT_EQ(content->subviews().front(), pill) << "below every sibling";

    item->setLength(60);
    EXPECT_EQ(item->button()->frame().width(), 60);
    // The content widens from 24 to 60 and the flexible left margin takes all 36 points: the view
    // moves from 0 to 36 and keeps its 14-point gap on the right.
    EXPECT_EQ(pill->frame().minX(), 36) << "a flexible left margin keeps the view at the right end";
}

} // namespace
