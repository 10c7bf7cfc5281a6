// The raster behind the screen pictures: shapes land where they are asked to, text is drawn with a
// real font, and PNG data survives a round trip while broken data is refused.

#include "Platform/ui/Raster.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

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

// Japanese, Chinese and full-width letters come from the fallback font where it is installed (CI
// installs it), at the size asked for; without it they still draw, as boxes.
TEST(Raster, CharactersDejaVuLacksComeFromTheFallbackFontAtTheRequestedSize) {
    ASSERT_EQ(Raster::fontError(), "");
    const auto ink = [](const std::string& text) {
        Raster r(120, 60, {255, 255, 255, 255});
        r.drawText(text, {10, 10}, 20, false, {0, 0, 0, 1});
        int top = r.height(), bottom = -1;
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                if (r.pixel(x, y).r < 128) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return std::make_pair(bottom - top + 1, r.pixels());
    };
    const auto [boxHeight, box] = ink("\U00010FFF"); // no font has it: the box
    EXPECT_GT(boxHeight, 0);
    if (!std::filesystem::exists("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"))
        GTEST_SKIP() << "fonts-droid-fallback is not installed";
    EXPECT_TRUE(Raster::hasGlyphs("Ｓａｖｅ 保存 ｶﾀｶﾅ"));
    EXPECT_FALSE(Raster::hasGlyphs("\U00010FFF"));
    // One em each, as the layout measures them: 20 px for a character at 20 px.
    EXPECT_NEAR(Raster::textWidth("保存", 20, false), 40, 0.5);
    EXPECT_NEAR(Raster::textWidth("Ｓａｖｅ", 20, false), 80, 0.5);
    // Real glyphs, each its own, within the line of a 20 px font; not the box twice.
    const auto [saveHeight, save] = ink("保");
    const auto [keepHeight, keep] = ink("存");
    EXPECT_NE(save, keep);
    EXPECT_NE(save, box);
    EXPECT_GT(saveHeight, 14);
    EXPECT_LE(saveHeight, 21);
    const auto [latinHeight, latin] = ink("Ｓ");
    EXPECT_LE(latinHeight, 18); // a capital, as tall as DejaVu's at this size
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
