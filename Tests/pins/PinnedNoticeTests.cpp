/*
 * Checks where a notice card is placed and how long it stays. The placement test calls the static
 * origin() with screens made up for it. The others show notices through a presenter on a hosted
 * Mac, let time pass with run(), and read the card back from the presenter's panel. One presenter
 * holds one card at a time, so a new show() replaces the card and its timer together. A failure
 * card leaves after 9 s, while a waiting card stays until something replaces it.
 */
#include "Sources/pins/PinnedNotice.hpp"

#include "Platform/ui/Driver.hpp"
#include "Tests/support/ManagerHarness.hpp"

#include <gtest/gtest.h>

namespace {

ns::Screen screen(Rect frame, Rect visible) {
    ns::Screen s;
    s.frame = frame;
    s.visibleFrame = visible;
    return s;
}

TEST(PinnedNoticePlacement, CentresUnderTheAnchorInsideTheVisibleFrame) {
    const ns::Screen main = screen(Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1056));
    const ns::Screen side = screen(Rect(1920, 0, 1280, 800), Rect(1920, 0, 1280, 776));
    const Size card{340, 90};
    struct Case {
        const char* name;
        std::optional<Rect> anchor;
        std::vector<ns::Screen> screens;
        std::optional<ns::Screen> mainScreen;
        Point origin;
    };
    // Y grows upwards, so a card hangs below the top of the visible area: 1056 - 90 - 8 = 958.
    // Centred under the first anchor, x is 1000 + 12 - 170 = 842. At the right end the centred
    // 1740 is pulled back to 1920 - 340 - 8 = 1572. Without a usable anchor the margin is 12: 1920
    // - 340 - 12 = 1568. The last row matches a 1440 by 900 area: 1440 - 340 - 12 = 1088 and 900 -
    // 90 - 8 = 802.
    const Case cases[] = {
        {"centred under the item", Rect(1000, 1056, 24, 24), {main, side}, main, {842, 958}},
        {"near the right end: 8 pt inside", Rect(1900, 1056, 20, 24), {main, side}, main, {1572, 958}},
        {"near the left end: 8 pt inside", Rect(0, 1056, 20, 24), {main, side}, main, {8, 958}},
        {"on the second screen", Rect(3000, 776, 24, 24), {main, side}, main, {2842, 678}},
        {"no anchor: 12 pt from the right", std::nullopt, {main, side}, main, {1568, 958}},
        {"an anchor on no screen", Rect(-500, -500, 10, 10), {main, side}, main, {1568, 958}},
        {"no main screen: the first", std::nullopt, {side}, std::nullopt, {2848, 678}},
        {"no screens at all", std::nullopt, {}, std::nullopt, {1088, 802}},
    };
    for (const auto& c : cases) {
        const Point at = PinnedNoticePresenter::origin(card, c.anchor, c.screens, c.mainScreen);
        EXPECT_EQ(at.x, c.origin.x) << c.name;
        EXPECT_EQ(at.y, c.origin.y) << c.name;
    }
}

class PinnedNoticeTest : public ::testing::Test, public test_support::HostedMac {
  protected:
    PinnedNoticeTest() : HostedMac("plain") {}

    // The action captures this fixture and counts its calls, so a presenter must not run it after
    // the test has ended.
    PinnedNotice failure(const std::string& title) {
        return {PinnedNotice::Style::failure, title, "Lanternfly isn't running. Open it and try again.",
                std::string("Edit Pins"), [this] { ++actions; }};
    }
    // Searches the presenter's own panel only, so buttons in other windows don't count.
    std::vector<std::string> buttons(PinnedNoticePresenter& presenter) {
        std::vector<std::string> titles;
        ui::Driver driver(app);
        for (const auto& element :
             driver.findAll(ui::Query::byRole(ui::view::Role::button), presenter.panel().get()))
            titles.push_back(element.text());
        return titles;
    }

    int actions = 0;
};

TEST_F(PinnedNoticeTest, ReplacesTheCardAndItsTimer) {
    PinnedNoticePresenter presenter;
    presenter.show(failure("\"A\" didn't run"), Rect(1000, 1056, 24, 24));
    ASSERT_TRUE(presenter.isShowing());
    EXPECT_EQ(presenter.panel()->level(), ui::WindowLevel::status);
    EXPECT_TRUE(presenter.panel()->hasStyle(ui::WindowStyle::nonactivatingPanel));
    EXPECT_EQ(presenter.panel()->frame().width(), PinnedNoticePresenter::width);
    EXPECT_EQ(buttons(presenter), (std::vector<std::string>{"Edit Pins", "Dismiss"}));
    // The first card is 5 s old when the second replaces it. Had its timer lived on, it would have
    // closed the second card 4 s later, well inside the 8.9 s waited below.
    run(5);
    presenter.show(failure("\"B\" didn't run"), Rect(1000, 1056, 24, 24));
    run(8.9);
    EXPECT_TRUE(presenter.isShowing()) << "the second card keeps a full 9 s of its own";
    run(0.2);
    EXPECT_FALSE(presenter.isShowing());
}

TEST_F(PinnedNoticeTest, AWaitingNoticeStaysWithoutButtonsUntilReplaced) {
    PinnedNoticePresenter presenter;
    presenter.show(
        {PinnedNotice::Style::waiting, "Running \"Next Track\"", "Waiting for Lanternfly to answer."},
        std::nullopt);
    EXPECT_TRUE(buttons(presenter).empty());
    // More than three times the life of a failure card, so a timer shared by both styles would
    // show up here.
    run(30);
    EXPECT_TRUE(presenter.isShowing());
    presenter.show(failure("\"Next Track\" didn't run"), std::nullopt);
    run(9.1);
    EXPECT_FALSE(presenter.isShowing());
    // Dismissing when no card shows must be harmless, as the timer may have got there first.
    presenter.dismiss();
    EXPECT_FALSE(presenter.isShowing());
}

TEST_F(PinnedNoticeTest, TheActionDismissesFirstAndATitleWithoutActionShowsOnlyDismiss) {
    PinnedNoticePresenter presenter;
    presenter.show(failure("\"A\" didn't run"), std::nullopt);
    ui::Driver driver(app);
    ASSERT_TRUE(driver.press(ui::Query::byText("Edit Pins"), presenter.panel().get()));
    EXPECT_EQ(actions, 1);
    EXPECT_FALSE(presenter.isShowing());
    // A button title alone is not enough: with a null action there would be nothing to call, so
    // only "Dismiss" is offered.
    presenter.show({PinnedNotice::Style::failure, "T", "M", std::string("Edit Pins"), nullptr}, std::nullopt);
    EXPECT_EQ(buttons(presenter), (std::vector<std::string>{"Dismiss"}));
}

TEST_F(PinnedNoticeTest, ALongMessageMakesTheCardTallerNotWider) {
    PinnedNoticePresenter presenter;
    presenter.show(failure("T"), std::nullopt);
    const Rect shortCard = presenter.panel()->frame();
    PinnedNotice longer = failure("T");
    // Adds 60 times 15 characters, 900 in all, enough to wrap over many lines at the fixed width.
    for (int i = 0; i < 60; ++i)
        longer.message += " and more words";
    presenter.show(longer, std::nullopt);
    EXPECT_EQ(presenter.panel()->frame().width(), shortCard.width());
    EXPECT_GT(presenter.panel()->frame().height(), shortCard.height());
}

TEST_F(PinnedNoticeTest, TwoPresentersAtOneAnchorDoNotCoverEachOther) {
    PinnedNoticePresenter pins, energy;
    const Rect anchor(1000, 1056, 24, 24);
    pins.show(failure("\"A\" didn't run"), anchor);
    energy.show({PinnedNotice::Style::energy, "Battery", "Two apps use a lot of energy."}, anchor);
    EXPECT_FALSE(pins.panel()->frame().intersects(energy.panel()->frame()));
    // The card shown second goes below the first. With y growing upwards, its top edge has to be
    // under the other's bottom edge.
    EXPECT_LT(energy.panel()->frame().maxY(), pins.panel()->frame().minY());
}

} // namespace
