/*
 * Turns image descriptions into pixels and puts a size limit in front of PNG decoding. rasterize()
 * makes the target raster and paintInto() fills it according to the image's kind. A composed image
 * calls rasterize() again for each layer, so drawings may nest. Colours are resolved for the aqua
 * appearance whatever the application shows, which keeps the result the same in every mode.
 */
#include "Platform/ui/ImageRaster.hpp"

#include "Platform/ui/Painter.hpp"
#include "Platform/ui/SymbolGlyphs.hpp"

#include <algorithm>
#include <cmath>
#include <png.h>

namespace ui {

namespace {

// A stable colour for a name (FNV-1a), saturated enough to tell icons apart.
Rgba colourOf(const std::string& name) {
    // Unsigned 32-bit arithmetic wraps by definition, so a name gives the same colour on every run
    // and platform.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    // The hue lies in [0, 6), one unit per sector of the colour wheel. A remainder of 90 gives hue
    // 1.5 and x 0.5, so case 1 yields (0.5, 1, 0), which the last step turns into (0.55, 0.85,
    // 0.25).
    const double hue = (h % 360) / 60.0;
    const double x = 1 - std::fabs(std::fmod(hue, 2) - 1);
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(hue)) {
    case 0:
        r = 1, g = x;
        break;
    case 1:
        r = x, g = 1;
        break;
    case 2:
        g = 1, b = x;
        break;
    case 3:
        g = x, b = 1;
        break;
    case 4:
        r = x, b = 1;
        break;
    default:
        r = 1, b = x;
        break;
    }
    const double lo = 0.25, span = 0.6;
    return {lo + r * span, lo + g * span, lo + b * span, 1};
}

void paintInto(Raster& out, const Image& image, Rect px) {
    if (px.isEmpty()) return;
    switch (image.kind()) {
    case Image::Kind::symbol:
        if (const auto& palette = image.paletteColors(); palette.size() >= 2) {
            // A symbol with a palette draws as itself, its body and inner marks in their colours.
            const double side = std::min(px.width(), px.height());
            // The glyph gets a centred square so that it is not stretched: a 40 by 20 area gives a
            // 20 by 20 box starting 10 pixels in.
            const Rect box(px.midX() - side / 2, px.midY() - side / 2, side, side);
            if (drawSymbolGlyph(out, image.name(), box, resolveColor(palette[1], Appearance::aqua),
                                resolveColor(palette[0], Appearance::aqua)))
                return;
        }
        // Reached with fewer than two palette colours, or when the glyph function reports that it
        // drew nothing; the symbol then becomes an ellipse in its name's colour.
        [[fallthrough]];
    case Image::Kind::named:
        out.fillEllipse(px.insetBy(px.width() * 0.08, px.height() * 0.08), colourOf(image.name()));
        return;
    case Image::Kind::applicationIcon:
        out.fillRoundedRect(px, std::min(px.width(), px.height()) * 0.22, colourOf("app:" + image.name()));
        return;
    case Image::Kind::drawn: {
        const Size size = image.size();
        if (size.width <= 0 || size.height <= 0) return;
        const double sx = px.width() / size.width, sy = px.height() / size.height;
        for (const auto& layer : image.layers()) {
            if (!layer.source) continue;
            // Layer rectangles count y upwards and the raster counts it downwards, so the layer's
            // top edge is measured from the bottom of px. For a 100-point image in 50 pixels, a
            // layer with y from 0 to 20 starts at row 40 and is 10 rows high.
            const Rect r(px.minX() + layer.rect.minX() * sx, px.maxY() - layer.rect.maxY() * sy,
                         layer.rect.width() * sx, layer.rect.height() * sy);
            const int w = static_cast<int>(std::lround(r.width())),
                      h = static_cast<int>(std::lround(r.height()));
            // A layer that rounds to less than one pixel in either direction is skipped.
            if (w <= 0 || h <= 0) continue;
            // The layer is painted into a raster of its own so that the fill below recolours only
            // its pixels, not what earlier layers left in the target.
            Raster piece = rasterize(*layer.source, w, h);
            if (layer.fill) {
                // Source-atop: the fill takes the colour, the layer keeps its coverage.
                const Rgba fill = resolveColor(*layer.fill, Appearance::aqua);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        Pixel p = piece.pixel(x, y);
                        p.r = static_cast<std::uint8_t>(std::lround(fill.r * 255));
                        p.g = static_cast<std::uint8_t>(std::lround(fill.g * 255));
                        p.b = static_cast<std::uint8_t>(std::lround(fill.b * 255));
                        // Coverage is scaled by the fill's opacity: 200 under a half-opaque fill
                        // becomes 100, and transparent pixels stay transparent.
                        p.a = static_cast<std::uint8_t>(std::lround(p.a * fill.a));
                        piece.setPixel(x, y, p);
                    }
            }
            // The origin is rounded and the size is the piece's own, so the piece lands on whole
            // pixels without being scaled again.
            out.draw(piece, Rect(std::round(r.minX()), std::round(r.minY()), w, h));
        }
        return;
    }
    case Image::Kind::bitmap:
        if (image.pixels() && !image.pixels()->isEmpty()) out.draw(*image.pixels(), px);
        return;
    }
}

} // namespace

Raster rasterize(const Image& image, int width, int height) {
    // Negative sizes count as zero and give an empty raster.
    Raster out(std::max(width, 0), std::max(height, 0));
    if (out.isEmpty()) return out;
    paintInto(out, image, Rect(0, 0, width, height));
    return out;
}

std::optional<Raster> decodePNG(const std::vector<std::uint8_t>& data, int maxSide) {
    if (data.empty() || maxSide <= 0) return std::nullopt;
    png_image header{};
    header.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&header, data.data(), data.size())) return std::nullopt;
    const bool fits = header.width > 0 && header.height > 0 &&
                      header.width <= static_cast<unsigned>(maxSide) &&
                      header.height <= static_cast<unsigned>(maxSide);
    // Only the header has been read at this point, so libpng's read state must be released by
    // hand, whether or not the picture fits.
    png_image_free(&header);
    if (!fits) return std::nullopt;
    // The one-argument overload starts again from the first byte; a side of exactly maxSide gets
    // this far.
    return decodePNG(data);
}

} // namespace ui
