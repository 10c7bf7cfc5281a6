/*
 * Checks the geometry of the tray panel as plain numbers, with no window opened. The first tests
 * fix the sizes that follow from the entry and hungry-app counts, then the window, hint and
 * occupied frames built around a panel. The placement tests feed made-up screens through the same
 * sizes to get a panel frame and a tab position, and then test scrolling, the choice of screen and
 * chevron hits. Screen frames have y growing upwards, so a menu bar's bottom edge is the top limit
 * for the panel.
 */
#include "Sources/app/EnergyViews.hpp"
#include "Sources/tray/MenuBarTrayLayout.hpp"
#include "Sources/tray/TrayPanelPlacement.hpp"

#include <gtest/gtest.h>

namespace {

using namespace MenuBarTrayLayout;

TEST(MenuBarTrayLayout, GridAndPanelSizes) {
    struct Case {
        int entries, hungry, columns;
        double gridHeight;
        Size panel;
    };
    // Each column adds 35 points and each row 31, over a base of 11: six entries make 3 columns by
    // 2 rows, so 116 by 73. One column would be 46 wide but is held at 66. Any hungry app in these
    // cases widens the panel to 256; the first adds 99 of height, the second 30 more, and five add
    // no more than 159.
    const Case cases[] = {
        {0, 0, 1, 42, {66, 42}},        {1, 0, 1, 42, {66, 42}},           {2, 0, 2, 42, {81, 42}},
        {6, 0, 3, 73, {116, 73}},       {7, 0, 4, 73, {151, 73}},          {13, 0, 7, 73, {256, 73}},
        {14, 0, 7, 73, {256, 73}},      {15, 0, 7, 104, {256, 104}},       {1, 1, 1, 42, {256, 141}},
        {1, 5, 1, 42, {256, 42 + 159}}, {20, 2, 7, 104, {256, 104 + 129}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(columnCount(c.entries), c.columns) << c.entries;
        EXPECT_EQ(naturalGridHeight(c.entries), c.gridHeight) << c.entries;
        EXPECT_EQ(naturalPanelSize(c.entries, c.hungry), c.panel) << c.entries << " " << c.hungry;
    }
}

TEST(MenuBarTrayLayout, SideMarginsAndTheHint) {
    EXPECT_EQ(sideMargin(256, false), 24);
    // The margin makes up the minimum window width: (228 - 66) / 2 = 81, or (248 - 66) / 2 = 91
    // with the hint. Wide panels keep 24.
    EXPECT_EQ(sideMargin(66, false), 81);
    EXPECT_EQ(sideMargin(66, true), 91);
    EXPECT_EQ(sideMargin(116, false), 56);
    // The hint wraps to four lines of 14 points at 220 wide.
    EXPECT_EQ(hintTextHeight(), 56);
}

TEST(MenuBarTrayLayout, FramesOfTheDefaultProfilesTray) {
    // Five trapped items under the notch of the default screen (menu bar bottom 945).
    const Rect panel(698, 856, 116, 73);
    EXPECT_EQ(windowFrame(panel, false), Rect(642, 814, 228, 130));
    // The hint adds 68 points below only: the top edge stays at 944 in both windows, while the
    // bottom drops from 814 to 746.
    EXPECT_EQ(windowFrame(panel, true), Rect(632, 746, 248, 198));
    EXPECT_EQ(occupiedFrame(panel, false), Rect(642, 828, 228, 112));
    EXPECT_EQ(occupiedFrame(panel, true), Rect(632, 752, 248, 188));
    // Here y counts down from the window's top: 122 + 70 = 192 of 198, which leaves 6 below, the
    // same bottom edge as the occupied frame (752 against 746).
    EXPECT_EQ(dismissHintFrame({116, 73}), Rect(4, 122, 240, 70));
    // The narrowest panel: the window is as wide as a hover label (220) or the hint (240) plus 8.
    EXPECT_EQ(windowFrame(Rect(0, 0, 66, 42), false).width(), 228);
    EXPECT_EQ(windowFrame(Rect(0, 0, 66, 42), true).width(), 248);
}

TEST(MenuBarTrayLayout, MenuBarBottom) {
    const Rect screen(0, 0, 1512, 982);
    struct Case {
        const char* what;
        Rect statusItem, visible;
        double bottom;
    };
    // The visible frame decides when its top is lower than the screen's. Otherwise the status
    // item's bottom edge is used, held at 0 or above, and an empty or null item falls back to the
    // screen's top.
    const Case cases[] = {
        {"the visible frame ends under the menu bar", Rect(1400, 945, 30, 37), Rect(0, 0, 1512, 945), 945},
        {"hidden menu bar, status item tells", Rect(1400, 950, 30, 32), screen, 950},
        {"hidden menu bar, status item below the screen", Rect(1400, -100, 30, 32), screen, 0},
        {"hidden menu bar, empty status item", Rect(), screen, 982},
        {"hidden menu bar, null status item", Rect::null(), screen, 982},
    };
    for (const auto& c : cases)
        EXPECT_EQ(menuBarBottom(c.statusItem, screen, c.visible), c.bottom) << c.what;
}

TEST(MenuBarTrayLayout, HoverLabelWidthAndGridInset) {
    EXPECT_EQ(hoverLabelWidth(""), 22);
    EXPECT_EQ(hoverLabelWidth(std::string(200, 'W')), 220);
    const double w = hoverLabelWidth("Clock");
    EXPECT_GT(w, 22);
    EXPECT_LT(w, 220);
    // One cell is 32 wide, so (256 - 32) / 2 = 112. Six entries need 102 across three columns; in
    // 60 points the centring would go negative, so the inset stays at 7.
    EXPECT_EQ(gridLeadingInset(256, 1), 112);
    EXPECT_EQ(gridLeadingInset(116, 6), 7);
    EXPECT_EQ(gridLeadingInset(60, 6), 7);
}

TEST(HungryBanner, Titles) {
    EXPECT_EQ(HungryBanner::title(1), "1 hidden app using high battery");
    EXPECT_EQ(HungryBanner::title(0), "0 hidden apps using high battery");
    EXPECT_EQ(HungryBanner::title(3), "3 hidden apps using high battery");
}

ns::Screen screenAt(Rect frame, bool notch, double menuBar = 37) {
    ns::Screen s;
    s.frame = frame;
    s.visibleFrame = Rect(frame.minX(), frame.minY(), frame.width(), frame.height() - menuBar);
    // The two areas leave a gap from 656 to 856 past the frame's left edge, centred on 756. A
    // notched frame must be wider than 856, or the right area gets no positive width.
    if (notch) {
        s.auxiliaryTopLeftArea = Rect(frame.minX(), frame.maxY() - menuBar, 656, menuBar);
        s.auxiliaryTopRightArea =
            Rect(frame.minX() + 856, frame.maxY() - menuBar, frame.width() - 856, menuBar);
    }
    return s;
}

TEST(TrayPanelPlacement, PanelUnderTheNotch) {
    const auto s = screenAt(Rect(0, 0, 1512, 982), true);
    const auto p = TrayPanelPlacement::place(s, Rect(1400, 945, 30, 37), 5, 0);
    // The notch's middle gives x = 756 - 58 = 698, and a 16 point gap under the bar gives y = 945
    // - 16 - 73 = 856.
    EXPECT_EQ(p.panelFrame, Rect(698, 856, 116, 73));
    EXPECT_EQ(p.tabMidX, 58);
}

TEST(TrayPanelPlacement, PanelOnAPlainScreenShortScreenAndNarrowScreen) {
    // No notch: under the screen's middle; the tab is clamped 33 pt inside the panel's ends.
    const auto plain = screenAt(Rect(0, 0, 1000, 800), false, 24);
    auto p = TrayPanelPlacement::place(plain, Rect(), 1, 0);
    EXPECT_EQ(p.panelFrame, Rect(467, 776 - 16 - 42, 66, 42));
    EXPECT_EQ(p.tabMidX, 33);
    // A short screen: the panel stops 8 above the bottom, but never below its minimum.
    const auto shortScreen = screenAt(Rect(0, 0, 1000, 140), false, 24);
    p = TrayPanelPlacement::place(shortScreen, Rect(), 20, 0);
    EXPECT_EQ(p.panelFrame.height(), 116 - 16 - 8);
    EXPECT_TRUE(TrayPanelPlacement::needsScrolling(p.panelFrame.height(), 20, 0));
    const auto tiny = screenAt(Rect(0, 0, 1000, 60), false, 24);
    // Only 36 - 16 - 8 = 12 points are free, so the minimum wins: one grid row of 42 plus 129 for
    // two hungry apps.
    EXPECT_EQ(TrayPanelPlacement::place(tiny, Rect(), 20, 2).panelFrame.height(), 171);
    // Kept 8 inside a screen narrower than the panel; the tab falls back to the panel's middle.
    const auto narrow = screenAt(Rect(0, 0, 60, 800), false, 24);
    p = TrayPanelPlacement::place(narrow, Rect(), 1, 0);
    EXPECT_EQ(p.panelFrame.minX(), 8);
    // 60 less 8 on each side leaves 44, too narrow for a tab kept 33 from both ends, hence the
    // middle at 22.
    EXPECT_EQ(p.panelFrame.width(), 44);
    EXPECT_EQ(p.tabMidX, 22);
    // A notch near the screen's left end pushes the tab against the clamp, not the panel off screen.
    auto edge = screenAt(Rect(0, 0, 1512, 982), true);
    // This notch is centred on 6, so the panel would start at 6 - 58 = -52 without the limit of 8.
    edge.auxiliaryTopLeftArea = Rect(0, 945, 2, 37);
    edge.auxiliaryTopRightArea = Rect(10, 945, 1502, 37);
    p = TrayPanelPlacement::place(edge, Rect(), 5, 0);
    EXPECT_EQ(p.panelFrame.minX(), 8);
    EXPECT_EQ(p.tabMidX, 33);
}

TEST(TrayPanelPlacement, NeedsScrollingWhenTheGridDoesNotFit) {
    EXPECT_FALSE(TrayPanelPlacement::needsScrolling(73, 6, 0));
    // Half a point of shortfall is tolerated, so rounding in the layout does not turn scrolling
    // on.
    EXPECT_FALSE(TrayPanelPlacement::needsScrolling(72.5, 6, 0));
    EXPECT_TRUE(TrayPanelPlacement::needsScrolling(72.4, 6, 0));
    EXPECT_FALSE(TrayPanelPlacement::needsScrolling(73 + 99, 6, 1));
    EXPECT_TRUE(TrayPanelPlacement::needsScrolling(73 + 98, 6, 1));
}

TEST(TrayPanelPlacement, ScreenPick) {
    const auto left = screenAt(Rect(0, 0, 1000, 800), false);
    const auto right = screenAt(Rect(1000, 0, 1000, 800), true);
    const auto far = screenAt(Rect(3000, 0, 1000, 800), false);
    const std::vector<ns::Screen> screens{left, right, far};
    struct Case {
        const char* what;
        Rect rect;
        std::optional<ns::Screen> main;
        Rect picked;
    };
    // Overlap is compared first: x from 990 to 1020 puts 10 points on the left screen and 20 on
    // the right. With no overlap distance decides, as in 2490 - 2000 = 3000 - 2510 = 490, a tie
    // that goes to list order.
    const Case cases[] = {
        {"overlaps the right screen more", Rect(990, 780, 30, 20), std::nullopt, right.frame},
        {"equal overlap: the earlier screen", Rect(990, 780, 20, 20), std::nullopt, left.frame},
        {"on no screen: the nearest", Rect(2700, 900, 20, 20), std::nullopt, far.frame},
        {"on no screen, equally near: the earlier", Rect(2490, 100, 20, 20), std::nullopt, right.frame},
        {"empty: the notched screen", Rect(), left, right.frame},
        {"null: the notched screen", Rect::null(), std::nullopt, right.frame},
    };
    for (const auto& c : cases) {
        const auto s = TrayPanelPlacement::screen(c.rect, screens, c.main);
        ASSERT_TRUE(s.has_value()) << c.what;
        EXPECT_EQ(s->frame, c.picked) << c.what;
    }
    // Without a notched screen an empty rectangle picks the main screen, then the first in the
    // list.
    EXPECT_EQ(TrayPanelPlacement::screen(Rect(), {left, far}, far)->frame, far.frame);
    EXPECT_EQ(TrayPanelPlacement::screen(Rect(), {left, far}, std::nullopt)->frame, left.frame);
    EXPECT_FALSE(TrayPanelPlacement::screen(Rect(0, 0, 5, 5), {}, std::nullopt).has_value());
}

TEST(TrayPanelPlacement, ChevronRectangleAfterFlipping) {
    // Panel 116 wide without the hint: margin 56, tabMidX 58, so x from 92 to 136, y from 4 to 22.
    EXPECT_EQ(TrayPanelPlacement::chevronRect(58, 116, false), Rect(92, 4, 44, 18));
    const double h = 130; // the window's content height
    struct Case {
        Point location;
        bool inside;
    };
    // The location's y counts up from the content's bottom, so h - 4 flips to 4. The left and top
    // edges count as inside, the right (136) and bottom (22) as outside.
    const Case cases[] = {{{92, h - 4}, true},    {{91.9, h - 10}, false}, {{135.9, h - 21.9}, true},
                          {{136, h - 10}, false}, {{100, h - 3.9}, false}, {{100, h - 22}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(TrayPanelPlacement::isInsideChevron(c.location, h, 58, 116, false), c.inside)
            << c.location.x << "," << c.location.y;
}

} // namespace
