/*
 * Checks where the recording panel is placed for a given panel size, visible screen area and
 * optional tray frame. A table of rectangles goes through one layout function, and each case
 * compares both coordinates of the returned origin.
 */
#include "Sources/recording/PinRecordingHUD.hpp"

#include <gtest/gtest.h>

namespace {

TEST(RecordingPanelLayoutTest, CentresUnderTheTopAndKeepsClearOfTheTray) {
    const Rect v(0, 0, 1440, 875);
    struct Case {
        const char* name;
        Size size;
        Rect visible;
        std::optional<Rect> tray;
        Point expected;
    };
    // The y axis points up. Plain case: x = 720 - 200 = 520 and y = 875 - 96 - 10 = 769. A tray
    // sharing columns pushes the panel below it: 700 - 96 - 10 = 594. Touching at x = 520 is no
    // overlap.
    const std::vector<Case> cases = {
        {"plain", {400, 96}, v, std::nullopt, {520, 769}},
        {"tray over the panel's columns", {400, 96}, v, Rect(470, 700, 500, 160), {520, 594}},
        {"tray right of the panel", {400, 96}, v, Rect(1000, 700, 300, 160), {520, 769}},
        {"tray ending where the panel starts", {400, 96}, v, Rect(300, 700, 220, 160), {520, 769}},
        {"an empty tray frame", {400, 96}, v, Rect(470, 700, 0, 0), {520, 769}},
        {"a tray on another screen", {400, 96}, v, Rect(2000, 700, 500, 160), {520, 769}},
        {"wider than the screen allows", {1500, 96}, v, std::nullopt, {8, 769}},
        {"taller than the screen: 8 pt above its bottom", {400, 2000}, v, Rect(470, 700, 500, 160), {520, 8}},
        {"a second screen to the right", {400, 96}, Rect(1440, 100, 1920, 1055), std::nullopt, {2200, 1049}},
    };
    for (const auto& c : cases) {
        const Point p = PinRecordingHUDLayout::origin(c.size, c.visible, c.tray);
        EXPECT_DOUBLE_EQ(p.x, c.expected.x) << c.name;
        EXPECT_DOUBLE_EQ(p.y, c.expected.y) << c.name;
    }
}

} // namespace
