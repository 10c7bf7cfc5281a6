/*
 * Checks the arithmetic behind menu bar placement on fixed rectangles, with no simulated Mac or
 * run loop. Screens are described by a frame plus optional areas left and right of a camera
 * housing. From these the tests derive the bands and lanes, then decide whether a glyph stands in
 * a usable lane, which items fit beside it and where its boundary lies. Most tests walk a table of
 * named cases, and the numbers sit right at a limit so that an off-by-one or a changed comparison
 * shows up. Apart from the accessibility rectangles, y grows upwards, so a menu bar is at the high
 * end of its screen.
 */
#include "Sources/hiding/StatusItemGeometry.hpp"

#include <gtest/gtest.h>

namespace {

// A 1512x982 laptop with a camera housing between x 662 and 850, and a plain 1920x1080 screen.
MenuBarScreenGeometry notchedLaptop() {
    // Both areas end at y 945 + 37 = 982, the top of the frame, and leave a gap of 850 - 662 = 188
    // points between them.
    return {Rect(0, 0, 1512, 982), Rect(0, 945, 662, 37), Rect(850, 945, 662, 37)};
}
// Starts at x 1512, where the laptop's frame ends, so the two can be listed together without
// overlapping.
MenuBarScreenGeometry plainScreen() {
    return {Rect(1512, 0, 1920, 1080), std::nullopt, std::nullopt};
}

// The left area's right edge must be strictly less than the right area's left edge: 662 and 850
// make a notch, 700 and 700 do not.
TEST(MenuBarScreenGeometryTest, NotchNeedsBothAreasWithAGapBetweenThem) {
    struct Case {
        const char* name;
        MenuBarScreenGeometry screen;
        bool notched;
    };
    const Rect frame(0, 0, 1512, 982);
    const Case cases[] = {
        {"no areas", {frame, std::nullopt, std::nullopt}, false},
        {"left only", {frame, Rect(0, 945, 662, 37), std::nullopt}, false},
        {"right only", {frame, std::nullopt, Rect(850, 945, 662, 37)}, false},
        {"touching", {frame, Rect(0, 945, 700, 37), Rect(700, 945, 812, 37)}, false},
        {"overlapping", {frame, Rect(0, 945, 750, 37), Rect(700, 945, 812, 37)}, false},
        {"gap", {frame, Rect(0, 945, 662, 37), Rect(850, 945, 662, 37)}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.screen.isNotched(), c.notched) << c.name;
}

TEST(MenuBarScreenGeometryTest, BandAndStatusLane) {
    const auto laptop = notchedLaptop();
    // The band runs across the housing, from the left area's left edge to the right area's right
    // edge at 850 + 662 = 1512, while the lane is the right area alone.
    EXPECT_EQ(MenuBarBands::menuBarBand(laptop), Rect(0, 945, 1512, 37));
    EXPECT_EQ(MenuBarBands::statusLane(laptop), Rect(850, 945, 662, 37));

    // Without a housing the band and the lane are the top 44 points of the screen.
    const auto plain = plainScreen();
    EXPECT_EQ(MenuBarBands::menuBarBand(plain), Rect(1512, 1036, 1920, 44));
    EXPECT_EQ(MenuBarBands::statusLane(plain), MenuBarBands::topStrip(plain));

    // A screen lower than 44 points is one strip.
    const MenuBarScreenGeometry tiny{Rect(0, 0, 300, 30), std::nullopt, std::nullopt};
    EXPECT_EQ(MenuBarBands::topStrip(tiny), Rect(0, 0, 300, 30));

    // Touching areas are not a notch: the band still spans them but the lane is the top strip.
    const MenuBarScreenGeometry touching{Rect(0, 0, 1512, 982), Rect(0, 945, 700, 37),
                                         Rect(700, 945, 812, 37)};
    EXPECT_EQ(MenuBarBands::menuBarBand(touching), Rect(0, 945, 1512, 37));
    EXPECT_EQ(MenuBarBands::statusLane(touching), Rect(0, 938, 1512, 44));
}

// The flip is y' = 900 - (y + height), which is its own inverse: 900 - (876 + 24) = 0, and 900 -
// (0 + 24) = 876. Only y changes.
TEST(ScreenCoordinatesTest, FlipsAroundThePrimaryScreensTop) {
    const Rect primary(0, 0, 1440, 900);
    EXPECT_EQ(ScreenCoordinates::accessibilityRect(Rect(100, 876, 30, 24), primary), Rect(100, 0, 30, 24));
    EXPECT_EQ(ScreenCoordinates::appKitRect(Rect(100, 0, 30, 24), primary), Rect(100, 876, 30, 24));
}

TEST(StatusItemGeometryPolicyTest, NearestVisibleNeighbor) {
    const Rect glyph(1000, 0, 24, 24); // maxX 1024, midY 12
    struct Case {
        const char* name;
        std::vector<Rect> frames;
        std::optional<Rect> expected;
    };
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"half a point left of the glyph's edge counts", {Rect(1023.5, 0, 20, 24)}, Rect(1023.5, 0, 20, 24)},
        {"a point and a half left does not", {Rect(1022.5, 0, 20, 24)}, std::nullopt},
        {"another row never counts", {Rect(1030, 40, 20, 24)}, std::nullopt},
        {"zero width never counts", {Rect(1030, 0, 0, 24)}, std::nullopt},
        {"smallest minX wins", {Rect(1100, 0, 20, 24), Rect(1030, 0, 20, 24)}, Rect(1030, 0, 20, 24)},
        {"ties keep the earlier frame",
         {Rect(1030, 0, 20, 24), Rect(1030, 2, 30, 22)},
         Rect(1030, 0, 20, 24)},
        {"items left of the glyph are skipped", {Rect(900, 0, 20, 24)}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusItemGeometryPolicy::nearestVisibleNeighbor(glyph, c.frames, 1), c.expected) << c.name;
}

// The glyph is measured back from the button's right edge: 1060 - 24 = 1036. Its width is held
// between 0 and the button's width, so 24 in an 18 point button gives the whole button, and -3
// gives an empty rectangle at the right edge, 1018.
TEST(StatusItemGeometryPolicyTest, GlyphIsTheRightmostPartOfTheButton) {
    EXPECT_EQ(StatusItemGeometryPolicy::glyphRect(Rect(1000, 958, 60, 24), 24), Rect(1036, 958, 24, 24));
    EXPECT_EQ(StatusItemGeometryPolicy::glyphRect(Rect(1000, 958, 18, 24), 24), Rect(1000, 958, 18, 24));
    EXPECT_EQ(StatusItemGeometryPolicy::glyphRect(Rect(1000, 958, 18, 24), -3), Rect(1018, 958, 0, 24));
}

// The spare point is horizontal only. In the laptop's lane, 850 to 1512, a glyph must lie within
// 851 to 1511: 1487 + 24 = 1511 passes, 1488 + 24 = 1512 fails, yet a glyph resting on the lane's
// bottom at 945 is accepted.
TEST(StatusItemGeometryPolicyTest, ValidGlyphNeedsTheStatusLaneWithAPointToSpare) {
    const std::vector<MenuBarScreenGeometry> screens = {notchedLaptop(), plainScreen()};
    struct Case {
        const char* name;
        Rect glyph;
        bool valid;
    };
    const Case cases[] = {
        {"right of the notch", Rect(1400, 945, 24, 24), true},
        {"inside the notch gap", Rect(700, 945, 24, 24), false},
        {"left of the notch", Rect(300, 945, 24, 24), false},
        {"touching the right area's left edge", Rect(850, 945, 24, 24), false},
        {"one point inside the left edge", Rect(851, 945, 24, 24), true},
        {"one point inside the screen's right edge", Rect(1487, 945, 24, 24), true},
        {"against the screen's right edge", Rect(1488, 945, 24, 24), false},
        {"on the plain screen (whole frame is the lane)", Rect(3000, 1056, 24, 24), true},
        {"on no screen vertically", Rect(1400, 2000, 24, 24), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusItemGeometryPolicy::validGlyphFrame(c.glyph, screens).has_value(), c.valid) << c.name;
    // With no screens there is no lane, so even a glyph accepted above yields nothing.
    EXPECT_FALSE(StatusItemGeometryPolicy::validGlyphFrame(Rect(1400, 945, 24, 24), {}).has_value());
}

// Widths are tried in the order given, and one that doesn't fit is skipped without ending the
// search: after 100, 80 would make 180 and is left out, but 40 makes 140 and is taken.
TEST(StatusItemGeometryPolicyTest, ItemsComeBesideTheGlyphWhileItStaysInItsLane) {
    // The glyph right of the notch has 1000 - 851 = 149 points of lane left of it.
    const std::vector<MenuBarScreenGeometry> screens = {notchedLaptop(), plainScreen()};
    const Rect glyph(1000, 945, 24, 24);
    struct Case {
        const char* name;
        Rect glyph;
        std::vector<double> widths;
        // Indices into widths, not the widths themselves.
        std::vector<std::size_t> taken;
    };
    const Case cases[] = {
        {"all fit", glyph, {24, 30, 40}, {0, 1, 2}},
        {"exactly full", glyph, {100, 49}, {0, 1}},
        {"one point past full", glyph, {100, 50}, {0}},
        {"a wide one left out, a later narrow one still taken", glyph, {100, 80, 40}, {0, 2}},
        {"none fits", glyph, {150}, {}},
        {"a negative width counts as none", glyph, {-20, 149}, {0, 1}},
        {"the plain screen's lane is its whole frame", Rect(3000, 1056, 24, 24), {1400}, {0}},
        {"a glyph outside every lane takes nothing", Rect(700, 945, 24, 24), {10}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusItemGeometryPolicy::fittingBesideGlyph(c.glyph, c.widths, screens), c.taken)
            << c.name;
}

// The spacer's right edge may pass the control's left edge, 1400, by one point at most: 1380 + 21
// = 1401 passes and 1380 + 22 = 1402 does not.
TEST(StatusItemGeometryPolicyTest, SpacerLeftOfControl) {
    const Rect control(1400, 945, 24, 24);
    EXPECT_TRUE(StatusItemGeometryPolicy::isSpacerLeftOf(Rect(1400, 945, 0, 24), control));
    EXPECT_TRUE(StatusItemGeometryPolicy::isSpacerLeftOf(Rect(1380, 945, 21, 24), control)); // 1 pt of slack
    EXPECT_FALSE(StatusItemGeometryPolicy::isSpacerLeftOf(Rect(1380, 945, 22, 24), control));
    EXPECT_FALSE(StatusItemGeometryPolicy::isSpacerLeftOf(Rect(1430, 945, 0, 24), control)); // right of it
    // Another row: midY more than half the control's height away, even though x fits.
    EXPECT_FALSE(StatusItemGeometryPolicy::isSpacerLeftOf(Rect(1300, 915, 0, 24), control));
    // The midYs are 945 and 957, exactly 12 apart, which is half the control's height, so the
    // limit itself still counts as the same row.
    EXPECT_TRUE(StatusItemGeometryPolicy::isSpacerLeftOf(Rect(1300, 933, 0, 24), control));
}

// The boundary is the smaller of the glyph's left edge and the spacer's right edge. A spacer
// ending at 1390 + 4 = 1394 pulls it left; one ending at 1424 leaves it at 1400, as does having no
// spacer.
TEST(StatusItemGeometryPolicyTest, BoundaryIsTheSpacersRightEdgeWhenFurtherLeft) {
    const Rect glyph(1400, 945, 24, 24);
    EXPECT_EQ(StatusItemGeometryPolicy::boundaryX(glyph, std::nullopt), 1400);
    EXPECT_EQ(StatusItemGeometryPolicy::boundaryX(glyph, Rect(1390, 945, 4, 24)), 1394);
    EXPECT_EQ(StatusItemGeometryPolicy::boundaryX(glyph, Rect(1420, 945, 4, 24)), 1400);
}

} // namespace
