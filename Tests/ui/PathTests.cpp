#include "Platform/ui/view/Path.hpp"

#include <gtest/gtest.h>

#include <cmath>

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
    nested.add(square(3, 3, 4));
    EXPECT_TRUE(nested.contains({5, 5}, FillRule::nonZero));
    EXPECT_FALSE(nested.contains({5, 5}, FillRule::evenOdd));
    EXPECT_TRUE(nested.contains({1, 5}, FillRule::evenOdd));
    EXPECT_FALSE(nested.contains({11, 5}, FillRule::nonZero));
    Path opposite = square(0, 0, 10);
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
