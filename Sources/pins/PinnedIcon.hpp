#pragma once

#include "Platform/ui/Image.hpp"
#include "Platform/ui/Style.hpp"
#include "Sources/pins/PinnedAction.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The small images that stand for a pin: its entry in the control item's menu, the PNG in which a
// pin keeps its application's icon, and the placeholder where no icon can be found. Main actor.
struct PinnedIcon {
    static constexpr double pointSize = 16;
    static constexpr int pixelSize = 32;
    static constexpr double badgeSize = 10;
    // Stored icons larger than this are not icons Corvane made; they are not decoded.
    static constexpr int maxStoredSide = 512;
    static constexpr const char* failedDescription = "Didn't run last time";
    static constexpr const char* placeholderDescription = "App icon unavailable";

    using InstalledIcon = std::function<ui::ImagePtr(const std::string& bundleIdentifier)>;

    // The image as a 32 × 32 pixel RGBA PNG (a double-density 16-point icon), stretched to the
    // square; nothing without an image or when the encoding fails.
    static std::optional<std::vector<std::uint8_t>> pngData(const ui::ImagePtr& image);
    // The pin's stored icon at 16 points; null when it has none or its bytes do not decode (the
    // bytes stay stored as they are).
    static ui::ImagePtr storedIcon(const PinnedAction& pin);
    // The stored icon, else the installed application's; null when neither is found.
    static ui::ImagePtr applicationIcon(const PinnedAction& pin, const InstalledIcon& installedIcon);
    // The menu entry's 16-point image: the icon (or the template placeholder); after a failed run,
    // a drawing with the orange badge in its lower-right corner, described "Didn't run last time".
    static ui::ImagePtr menuImage(const PinnedAction& pin, const InstalledIcon& installedIcon);
    // "app.dashed" at 16 points: a template without a colour, drawn in the colour when given one.
    static ui::ImagePtr placeholder(std::optional<ui::Color> color = std::nullopt);
};
