/*
 * Checks which points a path holds under the two fill rules, how a corner arc joins its legs, and
 * that a row query agrees with single-point queries. Squares from one helper, nested with equal or
 * opposite winding, tell the fill rules apart. y grows downward here, so (10, 0) is a top-right
 * corner.
 */
#include "Platform/ui/view/Path.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using ui::view::FillRule;
using ui::view::Path;

Path square(double x, double y, double side, bool clockwise = true) {
    Path p;
    p.move({x, y});
    if (clockwise) {
        p.line({x + side, y});
        p.line({x + side, y + side});
        p.line({x, y + side});
    } else {
        p.line({x, y + side});
        p.line({x + side, y + side});
        p.line({x + side, y});
    }
    p.close();
    return p;
}

TEST(Path, FillRules) {
    Path nested = square(0, 0, 10);
    // Both squares wind the same way, so (5, 5) has winding 2, inside by non-zero, but an even
    // count of crossings, outside by even-odd.
    nested.add(square(3, 3, 4));
    EXPECT_TRUE(nested.contains({5, 5}, FillRule::nonZero));
    EXPECT_FALSE(nested.contains({5, 5}, FillRule::evenOdd));
    EXPECT_TRUE(nested.contains({1, 5}, FillRule::evenOdd));
    EXPECT_FALSE(nested.contains({11, 5}, FillRule::nonZero));
    Path opposite = square(0, 0, 10);
    // The reversed inner square makes the winding at (5, 5) 1 - 1 = 0, a hole even under non-zero.
    opposite.add(square(3, 3, 4, false));
    EXPECT_FALSE(opposite.contains({5, 5}, FillRule::nonZero));
}

TEST(Path, TangentArcRoundsACorner) {
    // A 10 x 10 square whose top-right corner is rounded by 4: the arc's centre is (6, 4).
    Path p;
    p.move({0, 0});
    p.arc({10, 0}, {10, 10}, 4);
    p.line({10, 10});
    p.line({0, 10});
    p.close();
    EXPECT_FALSE(p.contains({9.5, 0.5}));
    EXPECT_TRUE(p.contains({6, 0.1}));
    EXPECT_TRUE(p.contains({6 + 4 * std::cos(0.8) - 0.1, 4 - 4 * std::sin(0.8) + 0.1}));
    EXPECT_FALSE(p.contains({6 + 4 * std::cos(0.8) + 0.1, 4 - 4 * std::sin(0.8) - 0.1}));
    // Only (10, 10) and (0, 10) follow the arc's end, so it is third from last as long as close()
    // appends no point. The tangent point lies 4 down from the corner, at (10, 4).
    const Point end = p.subpaths()[0].points[p.subpaths()[0].points.size() - 3];
    EXPECT_NEAR(end.x, 10, 1e-9);
    EXPECT_NEAR(end.y, 4, 1e-9);
}

TEST(Path, DegenerateArcsAreLinesToTheCorner) {
    struct Case {
        const char* what;
        Point from, corner, towards;
        double radius;
    };
    // No case leaves a corner to round: the radius is 0, the legs share one line, or a leg has no
    // length, so the tangent distance r / tan(angle / 2) is zero, infinite or undefined.
    const Case cases[] = {
        {"radius 0", {0, 0}, {10, 0}, {10, 10}, 0},
        {"collinear", {0, 0}, {10, 0}, {20, 0}, 3},
        {"folding back", {0, 0}, {10, 0}, {5, 0}, 3},
        {"corner on the current point", {10, 0}, {10, 0}, {10, 10}, 3},
        {"towards the corner", {0, 0}, {10, 0}, {10, 0}, 3},
    };
    for (const auto& c : cases) {
        Path p;
        p.move(c.from);
        p.arc(c.corner, c.towards, c.radius);
        EXPECT_EQ(p.currentPoint(), c.corner) << c.what;
        EXPECT_LE(p.subpaths()[0].points.size(), 2u) << c.what;
    }
}

} // namespace

// A row asked at once answers exactly as each of its points asked alone, on the edges and vertices
// too (a sample that falls on a vertex or an edge's x is where a sloppy sweep goes wrong).
TEST(Path, ARowAnswersAsItsPointsDo) {
    Path rounded;
    rounded.move({4, 0});
    rounded.arc({20, 0}, {20, 12}, 4);
    rounded.arc({20, 12}, {0, 12}, 4);
    rounded.line({12, 12});
    rounded.line({10, 15}); // the tray's arrow, pointing down
    rounded.line({8, 12});
    rounded.arc({0, 12}, {0, 0}, 4);
    rounded.arc({0, 0}, {20, 0}, 4);
    rounded.close();
    Path nested = square(0, 0, 10);
    nested.add(square(3, 3, 4));
    Path open; // open subpaths fill as if closed
    open.move({1, 1});
    open.line({9, 2});
    open.line({5, 9});
    for (const Path* path : {&rounded, &nested, &open})
        for (const FillRule rule : {FillRule::nonZero, FillRule::evenOdd})
            for (double y = -1; y <= 16; y += 0.25) {
                // Steps of 1/8 in x and 1/4 in y are exact in binary, so samples land exactly on
                // the whole-number vertices and edges.
                std::vector<double> xs;
                for (double x = -1; x <= 22; x += 0.125)
                    xs.push_back(x);
                // The 7 is not 1, so a sample the row call leaves unwritten fails wherever the
                // point is inside.
                std::vector<std::uint8_t> inside(xs.size(), 7);
                path->containsRow(y, xs, inside, rule);
                for (std::size_t k = 0; k < xs.size(); ++k)
                    ASSERT_EQ(inside[k] == 1, path->contains({xs[k], y}, rule))
                        << "at " << xs[k] << ", " << y;
            }
}
