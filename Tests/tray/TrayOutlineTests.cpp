/*
 * Checks the tray's outline, a tab standing on a wider body, by asking whether chosen points lie
 * inside its path. Coordinates grow downwards from the tab's top at 0. The points sit in pairs a
 * fraction of a point either side of an expected edge, so a small shift of that edge fails a
 * sample. The last test does the same for the highlight drawn along the upper edges.
 */
#include "Sources/tray/TrayOutline.hpp"

#include <gtest/gtest.h>

namespace {

using ui::view::FillRule;

struct Sample {
    const char* what;
    Point p;
    bool inside;
};

// Names the shape and the sample in a failure, as the loop's line number alone would not tell
// which point was wrong.
void expectSamples(const ui::view::Path& path, std::initializer_list<Sample> samples, const char* shape) {
    for (const auto& s : samples)
        EXPECT_EQ(path.contains(s.p), s.inside) << shape << ": " << s.what;
}

TEST(TrayOutline, NarrowestPanel) {
    // 66 wide, 11 of tab over a 42 high body, tab centred at 33: r 11, tab from 15 to 51.
    const auto path = TrayOutline{33, 0}.path(Rect(0, 0, 66, 53));
    // The foot sample at x 14.5 is left of the tab's edge at 15 and above the body's top at 11,
    // yet inside: the shoulder there is a concave fillet.
    expectSamples(path,
                  {{"tab top", {33, 0.2}, true},
                   {"tab's left edge", {15.2, 6}, true},
                   {"left of the tab", {14.8, 6}, false},
                   {"tab's right edge", {50.8, 6}, true},
                   {"right of the tab", {51.2, 6}, false},
                   {"tab's rounded corner", {15.5, 0.5}, false},
                   {"shoulder fills the foot", {14.5, 10.9}, true},
                   {"inside the shoulder's curve", {11.5, 7.5}, false},
                   {"body corner cut", {0.5, 11.5}, false},
                   {"body side", {0.2, 32}, true},
                   {"bottom corner cut", {0.5, 52.5}, false},
                   {"bottom middle", {33, 52.8}, true},
                   {"below", {33, 53.2}, false}},
                  "66 x 53");
}

TEST(TrayOutline, InsetRunsParallel) {
    const auto outline = TrayOutline{33, 0}.inset(0.5);
    EXPECT_EQ(outline, (TrayOutline{33, 0.5}));
    // The rectangle stays the full 66 x 53; the outline applies its own inset, so the sides move
    // to 0.5 and 65.5 and the bottom to 52.5.
    const auto path = outline.path(Rect(0, 0, 66, 53));
    // r 10.5, s 4.5, half-width 17.5 (tab from 15.5 to 50.5), q 4.5, top at 0.5.
    expectSamples(path,
                  {{"tab top", {33, 0.6}, true},
                   {"above the inset tab", {33, 0.4}, false},
                   {"tab's left edge", {15.6, 6}, true},
                   {"left of the tab", {15.4, 6}, false},
                   {"right of the tab", {50.6, 6}, false},
                   {"body side", {0.6, 32}, true},
                   {"outside the inset side", {0.4, 32}, false},
                   {"bottom", {33, 52.4}, true},
                   {"below the inset bottom", {33, 52.6}, false}},
                  "inset 0.5");
}

TEST(TrayOutline, TabCentreIsClampedFromTheEnds) {
    const Rect wide(0, 0, 200, 53);
    expectSamples(TrayOutline{0, 0}.path(wide),
                  {{"tab at 33", {33, 1}, true}, {"not left of 15", {14, 1}, false}}, "tabMidX 0");
    // The centre stays 33 from either end: 200 − 33 = 167, and half a tab of 18 more puts the
    // right edge at 185.
    expectSamples(TrayOutline{500, 0}.path(wide),
                  {{"tab at 167", {167, 1}, true}, {"not right of 185", {186, 1}, false}}, "tabMidX 500");
    // Too narrow for both bounds: the upper one wins (centre 50 − 33 = 17).
    expectSamples(TrayOutline{33, 0}.path(Rect(0, 0, 50, 53)),
                  {{"tab at 17", {17, 1}, true}, {"tab ends at 35", {35.5, 6}, false}}, "50 wide");
}

TEST(TrayOutline, ElevenPointsHighIsTheTabOverAFlatLine) {
    const auto path = TrayOutline{33, 0}.path(Rect(0, 0, 66, 11));
    expectSamples(
        path, {{"tab", {33, 5}, true}, {"no body", {5, 10.5}, false}, {"nothing below", {33, 11.5}, false}},
        "66 x 11");
}

TEST(TopInnerHighlight, BandsUnderUpwardEdgesOnly) {
    const Rect rect(0, 0, 200, 60);
    const TrayOutline outline{100, 0};
    const auto highlight = TopInnerHighlight{outline}.path(rect);
    const auto clip = outline.path(rect);
    // A point counts as lit only under the even-odd rule and within the outline. The highlight's
    // path needs both when drawn: by itself it also has a band under the bottom edge.
    const auto lit = [&](Point p) { return highlight.contains(p, FillRule::evenOdd) && clip.contains(p); };
    EXPECT_TRUE(lit({100, 0.5}));  // the tab's top
    EXPECT_TRUE(lit({40, 11.5}));  // the body's top edge
    EXPECT_FALSE(lit({40, 12.5})); // only 1 pt deep
    EXPECT_FALSE(lit({100, 5}));
    EXPECT_FALSE(lit({40, 59.5})); // the band below the bottom is clipped away
    // Walks the straight part of both sides, within a point of x 0 and x 200. A highlight that
    // followed the whole border inwards would light these points.
    for (double y = 25; y <= 45; y += 0.5)
        for (double x : {0.1, 0.5, 0.9, 199.1, 199.5, 199.9})
            EXPECT_FALSE(lit({x, y})) << x << "," << y;
}

} // namespace
