/*
 * Turns a pin's application icon into the small pictures shown for it, and any image into the PNG
 * bytes a pin can keep. An icon is taken from the pin's own bytes first, then from the caller's
 * lookup, and menuImage falls back to the dashed placeholder when both give nothing. No state is
 * kept between calls, and images handed in are copied before they are resized.
 */
#include "Sources/pins/PinnedIcon.hpp"

#include "Platform/ui/ImageRaster.hpp"

std::optional<std::vector<std::uint8_t>> PinnedIcon::pngData(const ui::ImagePtr& image) {
    if (!image) return std::nullopt;
    const ui::Raster bitmap = ui::rasterize(*image, pixelSize, pixelSize);
    // An empty raster and an empty encoding both end as nullopt, so a returned value holds at
    // least one byte.
    if (bitmap.isEmpty()) return std::nullopt;
    auto bytes = ui::encodePNG(bitmap);
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

ui::ImagePtr PinnedIcon::storedIcon(const PinnedAction& pin) {
    if (!pin.iconPNG) return nullptr;
    auto pixels = ui::decodePNG(*pin.iconPNG, maxStoredSide);
    if (!pixels) return nullptr;
    auto image = ui::Image::bitmap(std::move(*pixels));
    image->setSize({pointSize, pointSize});
    return image;
}

ui::ImagePtr PinnedIcon::applicationIcon(const PinnedAction& pin, const InstalledIcon& installedIcon) {
    if (auto stored = storedIcon(pin)) return stored;
    // Calling an empty std::function throws, so the lookup is tested before use.
    return installedIcon ? installedIcon(pin.bundleIdentifier) : nullptr;
}

ui::ImagePtr PinnedIcon::placeholder(std::optional<ui::Color> color) {
    ui::ImagePtr symbol = ui::Image::systemSymbol("app.dashed", placeholderDescription);
    if (!symbol) symbol = ui::Image::drawn({pointSize, pointSize}, {});
    ui::ImagePtr result = symbol->copy();
    if (color) {
        result =
            ui::Image::drawn({pointSize, pointSize}, {{symbol, Rect(0, 0, pointSize, pointSize), *color}});
        result->setAccessibilityDescription(placeholderDescription);
        result->setTemplate(false);
    } else {
        result->setTemplate(true);
    }
    result->setSize({pointSize, pointSize});
    return result;
}

ui::ImagePtr PinnedIcon::menuImage(const PinnedAction& pin, const InstalledIcon& installedIcon) {
    // A copy: the icon handed over may be the running application's own, which stays as it is.
    ui::ImagePtr icon = applicationIcon(pin, installedIcon);
    if (!pin.lastFailure) {
        if (!icon) return placeholder();
        auto sized = icon->copy();
        sized->setSize({pointSize, pointSize});
        return sized;
    }
    // The badge's square starts at x = 16 - 10 = 6 and y = 0, so it covers the icon's corner and
    // leaves the rest visible.
    std::vector<ui::Image::Layer> layers;
    const Rect whole(0, 0, pointSize, pointSize);
    if (icon)
        layers.push_back({icon, whole, std::nullopt});
    else if (auto dashed = placeholder())
        // The placeholder in the secondary label colour: the layer's fill colours the symbol.
        layers.push_back({dashed, whole, ui::Color::secondary()});
    // The badge in its palette: a white mark on a system orange triangle.
    if (auto badge = ui::Image::systemSymbol("exclamationmark.triangle.fill"))
        layers.push_back({badge->withPaletteColors({ui::Color::white(), ui::Color::orange()}),
                          Rect(pointSize - badgeSize, 0, badgeSize, badgeSize), std::nullopt});
    auto drawn = ui::Image::drawn({pointSize, pointSize}, std::move(layers));
    // A template image is tinted as one shape, which would lose the badge's orange and the icon's
    // own colours.
    drawn->setTemplate(false);
    drawn->setAccessibilityDescription(failedDescription);
    return drawn;
}
