#pragma once

#include "Platform/api/Geometry.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ui {

// A colour ready to paint: sRGB components and alpha, 0...1.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
    static Rgba of255(double r, double g, double b, double a = 1) { return {r / 255, g / 255, b / 255, a}; }
    Rgba withAlpha(double alpha) const { return {r, g, b, alpha}; }
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// One stored pixel, 8 bits per channel, straight (not premultiplied) alpha.
struct Pixel {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

// A colour stop of a gradient.
struct GradientStop {
    Rgba color;
    double location = 0;
};

// An RGBA image in memory that shapes, gradients and text are painted into with source-over
// blending and anti-aliased edges. Coordinates are pixels, origin top-left, y down; a clip
// rectangle limits every operation. Text uses a real outline font (DejaVu Sans through FreeType),
// and for the characters it lacks (Japanese, Chinese, full-width forms) the fallback font of
// fonts-droid-fallback at the same size when that is installed; a character no installed font has
// shows as the missing-glyph box. A missing DejaVu Sans leaves text out and says so in fontError().
class Raster {
  public:
    Raster() = default;
    Raster(int width, int height, Pixel fill = {});

    int width() const { return width_; }
    int height() const { return height_; }
    bool isEmpty() const { return width_ <= 0 || height_ <= 0; }
    Pixel pixel(int x, int y) const;
    void setPixel(int x, int y, Pixel p);
    const std::vector<Pixel>& pixels() const { return pixels_; }

    void setClip(std::optional<Rect> clip) { clip_ = clip; }
    std::optional<Rect> clip() const { return clip_; }

    // Blends `color` into one pixel with a coverage of 0...1.
    void blend(int x, int y, Rgba color, double coverage = 1);
    void fillRect(Rect r, Rgba color) { fillRoundedRect(r, 0, color); }
    void fillRoundedRect(Rect r, double radius, Rgba color);
    void fillEllipse(Rect r, Rgba color);
    // A line of `lineWidth` drawn just inside the rounded rectangle's edge.
    void strokeRoundedRect(Rect r, double radius, double lineWidth, Rgba color);
    void strokeEllipse(Rect r, double lineWidth, Rgba color);
    // A soft shadow of a rounded rectangle: the colour at full strength well inside, fading over
    // `blur` pixels on either side of the edge (a Gaussian blur of the shape, approximated from
    // each pixel's distance to the edge). With a knockout, nothing is painted under that rounded
    // rectangle (a window's shadow never shows through the window).
    void fillShadow(Rect r, double radius, double blur, Rgba color,
                    std::optional<Rect> knockout = std::nullopt);
    // Any region (pixel coordinates), its edge smoothed by sampling each pixel on a 4 × 4 grid;
    // only pixels under `bounds` are visited. The region is asked a sample row at a time: `inside`
    // gets the row's y and its sample xs (ascending) and marks each covered sample with 1, so a
    // region whose edges are known (a path) crosses them once per row, not once per sample.
    using RowSampler =
        std::function<void(double y, std::span<const double> xs, std::span<std::uint8_t> inside)>;
    void fillRows(Rect bounds, const RowSampler& inside, Rgba color);
    void drawLine(Point a, Point b, double lineWidth, Rgba color);
    // A stroke along connected segments, painted in one pass so that where segments meet nothing
    // is painted twice. Round caps extend each open end by a half circle; butt caps end square at
    // the end points. Joins are round either way (a mitre differs only at sharp corners).
    void strokePolyline(const std::vector<Point>& points, bool closed, double lineWidth, Rgba color,
                        bool roundCaps);
    // A radial gradient centred in `r` whose last location falls on the ellipse inscribed in it.
    void fillRadialGradient(Rect r, const std::vector<GradientStop>& stops, double opacity = 1);
    // Another raster drawn scaled into a rectangle (nearest sample), blended by its own alpha.
    void draw(const Raster& source, Rect into, double opacity = 1);

    // Text on one line whose top-left is at `topLeft`; `pixelSize` is the font's em size in
    // pixels. Answers the advance width in pixels.
    double drawText(const std::string& text, Point topLeft, double pixelSize, bool bold, Rgba color);
    static double textWidth(const std::string& text, double pixelSize, bool bold);
    // Ascent plus descent of the font at a size, in pixels.
    static double lineHeight(double pixelSize);
    // Whether an installed font has a glyph for every character of the text.
    static bool hasGlyphs(const std::string& text);
    // Why text cannot be drawn (no font file, FreeType failed); empty when it can.
    static std::string fontError();

  private:
    bool inClip(int x, int y) const;
    // Calls visit(x, y) for the raster's pixels under a rectangle, grown by a margin.
    template <class Visit> void forEachPixel(Rect bounds, int margin, Visit visit);
    template <class Coverage> void fillCoverage(Rect bounds, Coverage coverage, Rgba color);

    int width_ = 0, height_ = 0;
    std::vector<Pixel> pixels_;
    std::optional<Rect> clip_;
};

// PNG encoding and decoding (libpng), for pictures of the screen and for icons kept as data.
std::vector<std::uint8_t> encodePNG(const Raster& raster);
// Nothing when the data is not a PNG libpng can read.
std::optional<Raster> decodePNG(const std::vector<std::uint8_t>& data);
// Writes a file; the error text when it could not.
std::optional<std::string> writePNG(const std::filesystem::path& path, const Raster& raster);
std::optional<Raster> readPNG(const std::filesystem::path& path);

} // namespace ui
