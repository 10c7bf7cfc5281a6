// The raster behind the screen pictures: shapes land where they are asked to, text is drawn with a
// real font, and PNG data survives a round trip while broken data is refused.

#include "Platform/ui/Raster.hpp"

#include <gtest/gtest.h>

namespace {

using ui::Pixel;
using ui::Raster;
using ui::Rgba;

TEST(Raster, ShapesCoverTheirInsideAndLeaveTheirOutside) {
    Raster r(40, 40, {255, 255, 255, 255});
    r.fillRoundedRect(Rect(4, 4, 20, 10), 5, {1, 0, 0, 1});
    r.fillEllipse(Rect(20, 20, 16, 16), {0, 0, 1, 1});
    EXPECT_EQ(r.pixel(14, 9), (Pixel{255, 0, 0, 255}));    // the rectangle's middle
    EXPECT_EQ(r.pixel(4, 4), (Pixel{255, 255, 255, 255})); // cut off by the corner radius
    EXPECT_EQ(r.pixel(28, 28), (Pixel{0, 0, 255, 255}));   // the oval's centre
    EXPECT_EQ(r.pixel(21, 21), (Pixel{255, 255, 255, 255}));

    // Half-transparent colours blend over what is there; the clip limits every operation.
    r.fillRect(Rect(0, 30, 10, 10), {0, 0, 0, 0.5});
    EXPECT_EQ(r.pixel(5, 35), (Pixel{128, 128, 128, 255}));
    r.setClip(Rect(0, 0, 2, 2));
    r.fillRect(Rect(0, 0, 40, 40), {0, 1, 0, 1});
    r.setClip(std::nullopt);
    EXPECT_EQ(r.pixel(1, 1), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(r.pixel(3, 3), (Pixel{255, 255, 255, 255}));
}

TEST(Raster, RadialGradientRunsFromItsCentreToItsEdge) {
    Raster r(100, 100);
    r.fillRadialGradient(Rect(0, 0, 100, 100), {{{1, 0, 0, 1}, 0}, {{1, 0, 0, 0}, 1}});
    EXPECT_GT(r.pixel(50, 50).a, 245);
    EXPECT_NEAR(r.pixel(75, 50).a, 128, 8); // half way out
    EXPECT_EQ(r.pixel(1, 1).a, 0);          // outside the inscribed ellipse
}

TEST(Raster, TextIsDrawnWithARealFontInsideItsLine) {
    ASSERT_EQ(Raster::fontError(), "");
    Raster r(200, 40, {255, 255, 255, 255});
    const double advance = r.drawText("Apply & Hide", {10, 5}, 20, false, {0, 0, 0, 1});
    EXPECT_NEAR(advance, Raster::textWidth("Apply & Hide", 20, false), 0.01);
    EXPECT_GT(Raster::textWidth("Apply & Hide", 20, true), advance); // bold runs wider
    int inked = 0, outside = 0;
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) {
            if (r.pixel(x, y).r == 255) continue;
            const bool inLine = x >= 10 && x <= 10 + advance + 1 && y >= 5 && y <= 5 + Raster::lineHeight(20);
            (inLine ? inked : outside)++;
        }
    EXPECT_GT(inked, 100);
    EXPECT_EQ(outside, 0);
}

TEST(Png, ARoundTripKeepsEveryPixelAndBrokenDataIsRefused) {
    Raster r(7, 5, {10, 20, 30, 255});
    r.setPixel(3, 2, {200, 100, 50, 128});
    r.setPixel(6, 4, {0, 0, 0, 0});
    const auto bytes = ui::encodePNG(r);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes[1], 'P');
    const auto back = ui::decodePNG(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 7);
    EXPECT_EQ(back->height(), 5);
    EXPECT_EQ(back->pixels(), r.pixels());

    EXPECT_FALSE(ui::decodePNG({}));
    EXPECT_FALSE(ui::decodePNG({'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}));
    auto truncated = bytes;
    truncated.resize(bytes.size() / 2);
    EXPECT_FALSE(ui::decodePNG(truncated));
    EXPECT_TRUE(ui::writePNG("/nonexistent-folder/x.png", r).has_value());
    EXPECT_TRUE(ui::writePNG("/tmp/x.png", Raster()).has_value());
}

} // namespace
