#include "Sources/items/ControlLanePolicy.hpp"
#include "Sources/items/MenuBarItemMover.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Primary: a 1512x982 notched laptop (AppKit), menu bar 37 high; housing from x 662 to 850.
// In Accessibility coordinates its menu bar is y 0...37.
MenuBarScreenGeometry laptop() {
    return {Rect(0, 0, 1512, 982), Rect(0, 945, 662, 37), Rect(850, 945, 662, 37)};
}
// Secondary: a plain screen right of it, top aligned with the laptop's top edge.
MenuBarScreenGeometry external() {
    return {Rect(1512, -98, 1920, 1080), std::nullopt, std::nullopt};
}

TEST(MenuBarMoveGeometryTest, GlyphAndBoundary) {
    MenuBarMoveGeometry g;
    g.controlFrame = Rect(1400, 945, 60, 37);
    g.glyphWidth = 24;
    EXPECT_EQ(g.glyphRect(), Rect(1436, 945, 24, 37));
    EXPECT_EQ(g.boundaryX(), 1436);
    g.spacerFrame = Rect(1390, 945, 0, 37);
    EXPECT_EQ(g.boundaryX(), 1390);
    g.glyphWidth = -5; // counts as 0
    EXPECT_EQ(g.glyphRect().width(), 0);
    g.glyphWidth = 100; // never wider than the button
    EXPECT_EQ(g.glyphRect(), Rect(1400, 945, 60, 37));
}

TEST(MenuBarItemMoverGeometryTest, StatusLaneVisibility) {
    const std::vector<MenuBarScreenGeometry> screens = {laptop(), external()};
    struct Case {
        const char* name;
        Rect frame; // Accessibility
        bool visible;
    };
    const Case cases[] = {
        {"right of the notch", Rect(1000, 5, 30, 26), true},
        {"touching the right area's edge (inset 1)", Rect(850, 5, 30, 26), false},
        {"partly under the notch", Rect(840, 5, 30, 26), false},
        {"left of the notch", Rect(300, 5, 30, 26), false},
        {"below the menu bar", Rect(1000, 60, 30, 26), false},
        {"in the external screen's top strip", Rect(2000, 2, 30, 22), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MenuBarItemMover::isFullyVisibleInStatusLane(c.frame, screens, 1), c.visible) << c.name;
    EXPECT_FALSE(MenuBarItemMover::isFullyVisibleInStatusLane(Rect(1000, 5, 30, 26), {}, 1));
}

TEST(MenuBarItemMoverGeometryTest, MenuBarScreenAndGrabPoint) {
    const std::vector<MenuBarScreenGeometry> screens = {laptop(), external()};
    EXPECT_EQ(MenuBarItemMover::menuBarScreen(Rect(300, 5, 30, 26), screens), laptop());
    EXPECT_EQ(MenuBarItemMover::menuBarScreen(Rect(2000, 2, 30, 22), screens), external());
    EXPECT_EQ(MenuBarItemMover::menuBarScreen(Rect(300, 200, 30, 26), screens), std::nullopt);
    // Straddling both bands: the first screen in order.
    EXPECT_EQ(MenuBarItemMover::menuBarScreen(Rect(1500, 5, 30, 26), screens), laptop());

    const auto lap = laptop();
    // Inside the notch gap: nowhere to press.
    EXPECT_EQ(MenuBarItemMover::safeMenuBarGrabPoint(Rect(700, 5, 30, 26), lap, 2), std::nullopt);
    // Partly under the housing: pressed on its visible part, clamped into the right area.
    auto p = MenuBarItemMover::safeMenuBarGrabPoint(Rect(830, 5, 40, 26), lap, 2);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->x, 852);
    EXPECT_EQ(p->y, 18);
    // Plain screen: the centre.
    p = MenuBarItemMover::safeMenuBarGrabPoint(Rect(2000, 2, 30, 22), external(), 2);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->x, 2015);
}

TEST(MenuBarItemMoverGeometryTest, NotchedScreenRightOfAnOffscreenItem) {
    // A plain screen on the left (x -1920...0) and the notched laptop right of it.
    const std::vector<MenuBarScreenGeometry> screens = {
        laptop(), {Rect(-1920, -98, 1920, 1080), std::nullopt, std::nullopt}};
    EXPECT_EQ(MenuBarItemMover::notchedMenuBarScreen(Rect(-40, 5, 30, 26), screens), laptop());
    EXPECT_EQ(MenuBarItemMover::notchedMenuBarScreen(Rect(-40, 5, 0, 26), screens), std::nullopt);
    EXPECT_EQ(MenuBarItemMover::notchedMenuBarScreen(Rect(10, 5, 30, 26), screens),
              std::nullopt); // not off its edge
    EXPECT_EQ(MenuBarItemMover::notchedMenuBarScreen(Rect(-40, 5, 30, 26), {}), std::nullopt);
}

TEST(MenuBarItemMoverGeometryTest, AccessibilityFrameConversion) {
    const std::vector<MenuBarScreenGeometry> screens = {{Rect(0, 0, 1440, 900), std::nullopt, std::nullopt}};
    EXPECT_EQ(MenuBarItemMover::accessibilityFrame(Rect(100, 876, 30, 24), screens), Rect(100, 0, 30, 24));
    EXPECT_EQ(MenuBarItemMover::accessibilityFrame(Rect(100, 876, 0, 24), screens), std::nullopt);
    EXPECT_EQ(MenuBarItemMover::accessibilityFrame(Rect(100, 876, 30, 24), {}), std::nullopt);
}

} // namespace

// The room rule: a control whose button (the energy indicator and the glyph at its right end) starts
// at `buttonMinX` on the laptop (the lane runs from the notch's right edge, 850, to 1512) or on a
// plain screen (from 0). The whole button must keep its lane, not the glyph alone.
TEST(ControlLaneRoomTest, AnItemCrossesToTheVisibleSideOnlyWhileTheControlKeepsItsLane) {
    const MenuBarScreenGeometry plain{Rect(0, 0, 1920, 1080), std::nullopt, std::nullopt};
    struct Case {
        const char* name;
        MenuBarScreenGeometry screen;
        double buttonMinX;
        double itemWidth;
        bool fits;
    };
    const Case cases[] = {
        {"plenty of room", laptop(), 1200, 30, true},
        {"the lane exactly full afterwards", laptop(), 901, 50, true},
        {"one point past", laptop(), 901, 51, false},
        {"a glyph already behind the notch", laptop(), 820, 1, false},
        {"a glyph in the lane, its indicator behind the notch", laptop(), 845, 0, false},
        {"a button at the lane's edge takes nothing more", laptop(), 851, 0.5, false},
        {"an empty item at the edge", laptop(), 851, 0, true},
        {"a width that is no number", laptop(), 1200, std::nan(""), false},
        {"a plain screen's whole width", plain, 301, 300, true},
        {"a plain screen, one past", plain, 301, 301, false},
        {"a glyph off the plain screen's left edge", plain, -30, 0, false},
    };
    for (const auto& c : cases) {
        MenuBarMoveGeometry g;
        g.controlFrame = Rect(c.buttonMinX, c.screen.frame.maxY() - 24, 44, 24);
        g.glyphWidth = 24;
        g.screens = {c.screen};
        EXPECT_EQ(ControlLanePolicy::hasRoomFor(c.itemWidth, g), c.fits) << c.name;
    }
}

TEST(ControlLaneRoomTest, AControlOutsideTheLaneIsDroppedBeforeTheLeftmostItemThatLeavesItRoom) {
    // Accessibility frames on the laptop: the control (37 wide, glyph 37) behind the notch at 800.
    const Rect control(800, 0, 37, 37);
    const std::vector<Rect> items = {Rect(850, 0, 52, 37), Rect(902, 0, 22, 37), Rect(924, 0, 30, 37),
                                     Rect(954, 0, 0, 37), Rect(1200, 40, 30, 37)};
    // 850 would leave the glyph at 813 (behind the notch); 902 leaves it at 865, inside the lane.
    EXPECT_EQ(ControlLanePolicy::rescueAnchor(control, 37, items, 850, 1512), Rect(902, 0, 22, 37));
    // The glyph is all that must fit: a wide button with a narrow glyph goes nearer the notch.
    const std::vector<Rect> nearTheNotch = {Rect(853, 0, 49, 37), Rect(902, 0, 22, 37)};
    EXPECT_EQ(ControlLanePolicy::rescueAnchor(Rect(760, 0, 77, 37), 2, nearTheNotch, 850, 1512),
              Rect(853, 0, 49, 37));
    EXPECT_EQ(ControlLanePolicy::rescueAnchor(Rect(760, 0, 77, 37), 3, nearTheNotch, 850, 1512),
              Rect(902, 0, 22, 37));
    // In the lane already, or nothing in the lane to drop it on: no move.
    EXPECT_EQ(ControlLanePolicy::rescueAnchor(Rect(1000, 0, 37, 37), 37, items, 850, 1512), std::nullopt);
    EXPECT_EQ(ControlLanePolicy::rescueAnchor(control, 37, {Rect(850, 0, 30, 37)}, 850, 1512), std::nullopt);
    // Off a plain screen's left edge: the lane starts at 0.
    EXPECT_EQ(ControlLanePolicy::rescueAnchor(Rect(-40, 0, 24, 24), 24,
                                              {Rect(10, 0, 30, 24), Rect(40, 0, 30, 24)}, 0, 1920),
              Rect(40, 0, 30, 24));
}
