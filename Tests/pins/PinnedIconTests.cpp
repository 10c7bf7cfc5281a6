/*
 * Checks the path of a pin's icon from image to PNG bytes to menu picture. Images are encoded to a
 * fixed square PNG and decoded again, and stored bytes are read back, both intact and damaged. A
 * controller built over a seeded store then shows which pins get an icon filled in and what the
 * menu falls back to. The last test takes the menu picture apart layer by layer, then draws it and
 * samples pixels to see that the failure badge is visible.
 */
#include "Sources/pins/PinnedIcon.hpp"

#include "Platform/ui/ImageRaster.hpp"
#include "Sources/pins/PinnedActionsController.hpp"

#include "Tests/pins/LanternflyPins.hpp"
#include "Tests/support/ManagerHarness.hpp"

#include <gtest/gtest.h>

namespace {

// The colour type byte of the PNG header: 6 is RGBA.
int colourType(const std::vector<std::uint8_t>& png) {
    // The colour type sits at offset 25: 8 signature bytes, 8 for the header chunk's length and
    // type, 4 each for width and height, and 1 for bit depth. Shorter data gives -1, which matches
    // no colour type, instead of reading past the end.
    return png.size() > 25 ? png[25] : -1;
}

// A single application icon layer fills the whole width by height area, so the drawing has no
// empty margins of its own and any gap at an edge of the PNG must come from the encoding.
ui::ImagePtr stretchedDrawing(double width, double height) {
    return ui::Image::drawn(
        {width, height},
        {{ui::Image::applicationIcon("com.lanternfly.player"), Rect(0, 0, width, height), {}}});
}

TEST(PinnedIconTest, PngDataIsAlwaysThirtyTwoPixelsWithAlpha) {
    struct Case {
        const char* what;
        ui::ImagePtr image;
        bool reachesEdges; // stretched over the whole square, never letterboxed
    };
    const std::vector<Case> cases = {
        {"wide", stretchedDrawing(64, 8), true},
        {"tall", stretchedDrawing(8, 64), true},
        {"tiny bitmap", ui::Image::bitmap(ui::Raster(1, 1, ui::Pixel{10, 20, 30, 255})), true},
        {"large bitmap", ui::Image::bitmap(ui::Raster(300, 120, ui::Pixel{200, 20, 30, 128})), true},
        {"symbol", ui::Image::systemSymbol("gear"), false},
        {"application icon", ui::Image::applicationIcon("com.lanternfly.player"), true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.image) << c.what;
        const auto png = PinnedIcon::pngData(c.image);
        ASSERT_TRUE(png) << c.what;
        EXPECT_EQ(colourType(*png), 6) << c.what;
        // Decoding the bytes again tests the pixels themselves, which the header byte alone can't
        // show.
        const auto decoded = ui::decodePNG(*png);
        ASSERT_TRUE(decoded) << c.what;
        EXPECT_EQ(decoded->width(), 32) << c.what;
        EXPECT_EQ(decoded->height(), 32) << c.what;
        EXPECT_GT(decoded->pixel(16, 16).a, 0) << c.what;
        // Samples the middle of the top and left edges. Had the 64 by 8 drawing kept its
        // proportions, it would cover only 4 of the 32 rows, around the centre, and pixel (16, 1)
        // would be transparent; the 8 by 64 one would miss (1, 16) likewise. The symbol is exempt
        // because its shape may leave the edges empty.
        if (c.reachesEdges) {
            EXPECT_GT(decoded->pixel(16, 1).a, 0) << c.what;
            EXPECT_GT(decoded->pixel(1, 16).a, 0) << c.what;
        }
    }
    EXPECT_FALSE(PinnedIcon::pngData(nullptr));
    // Two applications get different icons, the same one the same bytes.
    EXPECT_NE(PinnedIcon::pngData(ui::Image::applicationIcon("com.a")),
              PinnedIcon::pngData(ui::Image::applicationIcon("com.b")));
    EXPECT_EQ(PinnedIcon::pngData(ui::Image::applicationIcon("com.a")),
              PinnedIcon::pngData(ui::Image::applicationIcon("com.a")));
}

TEST(PinnedIconTest, DamagedStoredBytesAreNoIcon) {
    const auto good = *PinnedIcon::pngData(ui::Image::applicationIcon("com.lanternfly.player"));
    auto truncated = good;
    truncated.resize(good.size() / 2);
    auto badCRC = good;
    // The CRC starts at offset 29, after the 8 signature bytes, 8 of length and type and 13 of
    // header data.
    badCRC[29] ^= 0xFF; // inside the header chunk's CRC
    // A well-formed PNG that is one pixel too wide and only 4 high, so exceeding the limit on one
    // side is enough to be refused.
    const auto oversized =
        ui::encodePNG(ui::Raster(PinnedIcon::maxStoredSide + 1, 4, ui::Pixel{1, 2, 3, 255}));
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool decodes;
    };
    const std::vector<Case> cases = {
        {"good", good, true},       {"truncated", truncated, false},
        {"bad CRC", badCRC, false}, {"oversized", oversized, false},
        {"empty", {}, false},       {"not a PNG", {'G', 'I', 'F', '8', '9', 'a'}, false},
    };
    for (const auto& c : cases) {
        PinnedAction pin = lanternflyPin("Next Track", {"Playback", "Next Track"});
        // The empty case sets the field to zero bytes, which differs from a pin with no icon field
        // set.
        pin.iconPNG = c.bytes;
        const auto icon = PinnedIcon::storedIcon(pin);
        EXPECT_EQ(static_cast<bool>(icon), c.decodes) << c.what;
        if (icon) {
            // The size is in points: the good PNG is 32 pixels wide and is shown at 16, two pixels
            // to a point.
            EXPECT_EQ(icon->size(), (Size{16, 16})) << c.what;
        }
    }
}

class PinnedIconOnMacTest : public ::testing::Test, public test_support::HostedMac {
  protected:
    PinnedIconOnMacTest() : HostedMac("pins") { run(0.1); }
};

TEST_F(PinnedIconOnMacTest, FillingIconsSkipsDamagedBytesAndUnknownApplications) {
    rt::UserDefaults& defaults = mac.defaults("com.brimloft.corvane");
    {
        // The seeding store goes out of scope before the controller's own store opens on the same
        // defaults, so the controller sees the pins only as they were saved.
        PinnedActionStore seed(defaults);
        PinnedAction damaged = lanternflyPin("Damaged", {"Refresh Now"});
        damaged.iconPNG = std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3};
        seed.add(damaged);
        seed.add(lanternflyPin("Missing", {"Playback", "Next Track"}));
        PinnedAction gone = lanternflyPin("Gone", {"Open"});
        gone.bundleIdentifier = "com.example.gone";
        seed.add(gone);
    }
    PinnedActionsController controller(std::make_unique<PinnedActionStore>(defaults));
    const auto& pins = controller.store->pins.get();
    ASSERT_EQ(pins.size(), 3u);
    // Filling goes by whether bytes are present, not whether they decode: the damaged ones stay as
    // they were, the pin without bytes gets an icon, and the pin of an unknown application stays
    // without.
    EXPECT_EQ(pins[0].iconPNG, (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3}));
    ASSERT_TRUE(pins[1].iconPNG);
    EXPECT_TRUE(PinnedIcon::storedIcon(pins[1]));
    EXPECT_FALSE(pins[2].iconPNG);

    // Damaged bytes fall back to the installed icon; nothing at all to the placeholder.
    EXPECT_EQ(PinnedActionsController::menuImage(pins[0])->describe(), "app icon com.lanternfly.player");
    const auto placeholder = PinnedActionsController::menuImage(pins[2]);
    EXPECT_EQ(placeholder->name(), "app.dashed");
    EXPECT_TRUE(placeholder->isTemplate());
    EXPECT_EQ(placeholder->accessibilityDescription(), PinnedIcon::placeholderDescription);
}

TEST(PinnedIconTest, AFailedPinCarriesTheBadgeInTheLowerRightCorner) {
    PinnedAction pin = lanternflyPin("Next Track", {"Playback", "Next Track"});
    pin.lastFailure = "Lanternfly isn't running. Open it and try again.";
    const auto icon = ui::Image::applicationIcon("com.lanternfly.player");
    const Size before = icon->size();
    // The lookup hands out the same icon object on every call, so a resize inside menuImage would
    // show up in the size noted before.
    const auto image = PinnedIcon::menuImage(pin, [&](const std::string&) { return icon; });
    EXPECT_EQ(image->accessibilityDescription(), "Didn't run last time");
    EXPECT_EQ(image->size(), (Size{16, 16}));
    ASSERT_EQ(image->layers().size(), 2u);
    EXPECT_EQ(image->layers()[0].source, icon);
    EXPECT_EQ(image->layers()[1].source->name(), "exclamationmark.triangle.fill");
    // Layer coordinates start at the lower left: x runs from 6 to 16 and y from 0 to 10, which
    // puts the badge against the right and bottom edges of the 16 point square.
    EXPECT_EQ(image->layers()[1].rect, Rect(6, 0, 10, 10));
    // The badge's palette: a white mark on a system orange triangle.
    EXPECT_EQ(image->layers()[1].fill, std::nullopt);
    EXPECT_EQ(image->layers()[1].source->paletteColors(),
              (std::vector<ui::Color>{ui::Color::white(), ui::Color::orange()}));
    // The application's icon itself is never resized.
    pin.lastFailure.reset();
    const auto plain = PinnedIcon::menuImage(pin, [&](const std::string&) { return icon; });
    // A separate image carries the 16 point size even when there is no badge to draw.
    EXPECT_NE(plain, icon);
    EXPECT_EQ(icon->size(), before);
    // The badge shows in the picture in its two colours: an orange triangle in the corner with a
    // white mark in it, the icon elsewhere.
    pin.lastFailure = "failed";
    const ui::Raster picture =
        ui::rasterize(*PinnedIcon::menuImage(pin, [&](const std::string&) { return icon; }), 32, 32);
    // At 32 pixels each point is two pixels and rows count from the top, so the badge covers
    // columns and rows 12 to 31. (18, 28) falls low in the triangle, (22, 20) on the mark in its
    // centre column, and (8, 8) outside the badge on the icon.
    const ui::Pixel triangle = picture.pixel(18, 28), mark = picture.pixel(22, 20),
                    middle = picture.pixel(8, 8);
    EXPECT_GT(triangle.r, 200);
    EXPECT_LT(triangle.b, 80);
    EXPECT_GT(mark.r, 230);
    EXPECT_GT(mark.g, 230);
    EXPECT_GT(mark.b, 230);
    EXPECT_NE(triangle, middle);
}

} // namespace
