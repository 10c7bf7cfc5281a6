// The raster the screen pictures are painted into, its text through FreeType, and PNG files
// through libpng.
#include "Platform/ui/Raster.hpp"

#include "Platform/ui/TextMeasure.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

namespace ui {

namespace {

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// Signed distance from a point to a rounded rectangle (negative inside).
double roundedRectDistance(double px, double py, Rect r, double radius) {
    // A radius beyond half the shorter side is cut to it, so a 20 × 10 rectangle with radius 100
    // becomes a capsule with radius 5.
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    const double cx = r.midX(), cy = r.midY();
    // Symmetry folds the point into one quadrant; q is its offset from the centre of that
    // quadrant's corner circle. For a 20 × 10 rectangle at the origin with radius 2, the point
    // (21, 5) gives qx = 11 - 8 = 3 and qy = 0 - 3 = -3, hence a distance of 3 - 2 = 1.
    const double qx = std::fabs(px - cx) - (r.width() / 2 - radius);
    const double qy = std::fabs(py - cy) - (r.height() / 2 - radius);
    const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    return std::hypot(ox, oy) + std::min(std::max(qx, qy), 0.0) - radius;
}

// Approximate signed distance to an ellipse, in pixels near its edge.
double ellipseDistance(double px, double py, Rect r) {
    const double rx = r.width() / 2, ry = r.height() / 2;
    // A flat ellipse has no inside; the huge distance makes its coverage 0 everywhere and avoids
    // dividing by zero.
    if (rx <= 0 || ry <= 0) return 1e9;
    const double dx = (px - r.midX()) / rx, dy = (py - r.midY()) / ry;
    const double k = std::hypot(dx, dy);
    if (k == 0) return -std::min(rx, ry);
    // Scale the normalised distance by the local radius along the direction.
    const double local = std::hypot(dx * rx, dy * ry) / k;
    // With radii 10 and 5, a point 11 to the right of the centre has k = 1.1 and a local radius of
    // 10, so its distance is 0.1 × 10 = 1.
    return (k - 1) * local;
}

// FreeType, with the faces loaded once per process: DejaVu Sans for most text, and a fallback
// font for the scripts it lacks (Japanese, Chinese, Korean, full-width forms).
struct Fonts {
    // A face carries its current size and its last loaded glyph, so whoever sets a size must hold
    // this until the last glyph has been read.
    std::mutex mutex;
    FT_Library library = nullptr;
    FT_Face regular = nullptr;
    FT_Face bold = nullptr;
    // Where the Debian package fonts-droid-fallback puts its font; the first that loads serves.
    FT_Face fallback = nullptr;
    std::string error;

    Fonts() {
        if (FT_Init_FreeType(&library) != 0) {
            error = "FreeType did not start";
            return;
        }
        const std::string dir = "/usr/share/fonts/truetype/dejavu/";
        if (FT_New_Face(library, (dir + "DejaVuSans.ttf").c_str(), 0, &regular) != 0) regular = nullptr;
        // Without a bold file, bold is the same handle as regular, which is why the destructor
        // compares the two before releasing them.
        if (FT_New_Face(library, (dir + "DejaVuSans-Bold.ttf").c_str(), 0, &bold) != 0) bold = regular;
        if (!regular) error = "no font: " + dir + "DejaVuSans.ttf (Debian package fonts-dejavu-core)";
        for (const char* path : {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
                                 "/usr/share/fonts-droid-fallback/truetype/DroidSansFallback.ttf"})
            if (!fallback && FT_New_Face(library, path, 0, &fallback) != 0) fallback = nullptr;
    }
    // Faces go before the library, because FT_Done_FreeType releases the faces still open and
    // their handles would then be stale.
    ~Fonts() {
        if (fallback) FT_Done_Face(fallback);
        if (bold && bold != regular) FT_Done_Face(bold);
        if (regular) FT_Done_Face(regular);
        if (library) FT_Done_FreeType(library);
    }
    FT_Face face(bool wantBold) const { return wantBold ? bold : regular; }

    // Both faces at one size, in pixels: a glyph taken from the fallback stands as large as the
    // text around it.
    void setSize(FT_Face primary, double pixelSize) const {
        // FreeType takes sizes in 64ths of a point, and at 72 dpi a point is a pixel: 13.5 pixels
        // become 864.
        FT_Set_Char_Size(primary, 0, static_cast<FT_F26Dot6>(pixelSize * 64), 72, 72);
        if (fallback) FT_Set_Char_Size(fallback, 0, static_cast<FT_F26Dot6>(pixelSize * 64), 72, 72);
    }
    // The face that draws a character: the primary one when it has the glyph, else the fallback
    // when that has it, else the primary one again (its box for a missing glyph).
    FT_Face faceFor(FT_Face primary, char32_t cp) const {
        // Glyph index 0 is FreeType's answer for a character the face does not have.
        if (FT_Get_Char_Index(primary, cp) != 0 || !fallback) return primary;
        return FT_Get_Char_Index(fallback, cp) != 0 ? fallback : primary;
    }

    static Fonts& shared() {
        static Fonts fonts;
        return fonts;
    }
};

} // namespace

// Negative sides become 0 and give an empty raster. Both factors are widened before the
// multiplication, so a large picture does not overflow int.
Raster::Raster(int width, int height, Pixel fill)
    : width_(std::max(0, width)), height_(std::max(0, height)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill) {}

Pixel Raster::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x)];
}

// Writes over whatever is there, without blending and without regard to the clip; points outside
// the raster are ignored.
void Raster::setPixel(int x, int y, Pixel p) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = p;
}

// The clip is tested at the pixel's centre and is half-open, so two clips that share an edge never
// both take a pixel. With a clip from 2.4 to 5.5, columns 2 to 4 are in; column 5, centred on 5.5,
// is out.
bool Raster::inClip(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    if (!clip_) return true;
    return x + 0.5 >= clip_->minX() && x + 0.5 < clip_->maxX() && y + 0.5 >= clip_->minY() &&
           y + 0.5 < clip_->maxY();
}

// Source-over blending. The fills, strokes, gradients, shadows, pictures and text here all end in
// this method, so the raster's bounds and the clip are enforced in this one place.
void Raster::blend(int x, int y, Rgba c, double coverage) {
    if (!inClip(x, y)) return;
    const double a = clamp01(c.a * coverage);
    if (a <= 0) return;
    Pixel& d =
        pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
    const double da = d.a / 255.0;
    const double outA = a + da * (1 - a);
    auto channel = [&](double s, std::uint8_t dst) {
        // Stored colours are not premultiplied, so the weighted sum is divided by the resulting
        // alpha. White at half alpha over opaque black gives outA = 1 and v = 0.5, stored as 128.
        const double v = outA > 0 ? (s * a + dst / 255.0 * da * (1 - a)) / outA : 0;
        return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255));
    };
    d = {channel(c.r, d.r), channel(c.g, d.g), channel(c.b, d.b),
         static_cast<std::uint8_t>(std::lround(outA * 255))};
}

// Visits the pixels that bounds touches, widened by margin and cut to the raster; x1 and y1 are
// exclusive. Bounds from 2.3 to 5.6 with a margin of 1 give x0 = 1 and x1 = 7, so columns 1 to 6.
template <class Visit> void Raster::forEachPixel(Rect bounds, int margin, Visit visit) {
    if (bounds.isNull()) return;
    const int x0 = std::max(0, static_cast<int>(std::floor(bounds.minX())) - margin);
    const int x1 = std::min(width_, static_cast<int>(std::ceil(bounds.maxX())) + margin);
    const int y0 = std::max(0, static_cast<int>(std::floor(bounds.minY())) - margin);
    const int y1 = std::min(height_, static_cast<int>(std::ceil(bounds.maxY())) + margin);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            visit(x, y);
}

template <class Coverage> void Raster::fillCoverage(Rect bounds, Coverage coverage, Rgba color) {
    // One pixel of margin for the anti-aliased edge.
    forEachPixel(bounds, 1, [&](int x, int y) {
        // Coverage is asked for at the pixel's centre, hence the added halves.
        const double c = coverage(x + 0.5, y + 0.5);
        if (c > 0) blend(x, y, color, c);
    });
}

// Coverage falls from 1 to 0 over one pixel across the edge: a centre half a pixel inside is fully
// painted, one on the edge is half painted, and one half a pixel outside gets nothing.
void Raster::fillRoundedRect(Rect r, double radius, Rgba color) {
    if (r.isEmpty()) return;
    r = r.standardized();
    fillCoverage(
        r, [&](double x, double y) { return clamp01(0.5 - roundedRectDistance(x, y, r, radius)); }, color);
}

void Raster::fillEllipse(Rect r, Rgba color) {
    if (r.isEmpty()) return;
    r = r.standardized();
    fillCoverage(
        r, [&](double x, double y) { return clamp01(0.5 - ellipseDistance(x, y, r)); }, color);
}

void Raster::strokeRoundedRect(Rect r, double radius, double lineWidth, Rgba color) {
    if (r.isEmpty()) return;
    r = r.standardized();
    fillCoverage(
        r,
        [&](double x, double y) {
            // The line lies wholly inside the rectangle's edge, where d runs from -lineWidth to 0.
            // With a width of 2, d = -1 gives full coverage, while d = -3 gives 0 because the
            // second term cuts off the interior.
            const double d = roundedRectDistance(x, y, r, radius);
            return std::min(clamp01(0.5 - d), clamp01(d + lineWidth + 0.5));
        },
        color);
}

void Raster::fillShadow(Rect r, double radius, double blur, Rgba color, std::optional<Rect> knockout) {
    if (r.isEmpty()) return;
    r = r.standardized();
    // The blur spans two standard deviations, and a blur under 1 counts as 1, so sigma never drops
    // below 0.5 and the division further down stays valid. A blur of 10 gives a sigma of 5 and a
    // reach of 15 pixels.
    const double sigma = std::max(blur, 1.0) / 2;
    const double reach = 3 * sigma;
    forEachPixel(r.insetBy(-reach, -reach), 1, [&](int x, int y) {
        const double d = roundedRectDistance(x + 0.5, y + 0.5, r, radius);
        // The error function gives the profile of a straight edge under a Gaussian blur: 0.5 on
        // the edge, towards 1 inside and 0 outside. Three sigmas out it is about 0.00135, already
        // under the cut-off below, so the end of the visited area leaves no visible border.
        double c = 0.5 * std::erfc(d / (sigma * std::sqrt(2.0)));
        // Removes the shadow inside the knockout shape, with the same soft edge as a fill, so that
        // it does not darken something translucent painted there.
        if (knockout) c *= clamp01(roundedRectDistance(x + 0.5, y + 0.5, *knockout, radius) + 0.5);
        if (c > 0.002) blend(x, y, color, c);
    });
}

void Raster::strokeEllipse(Rect r, double lineWidth, Rgba color) {
    if (r.isEmpty()) return;
    r = r.standardized();
    fillCoverage(
        r,
        [&](double x, double y) {
            // The same inner ring as in strokeRoundedRect, but ellipseDistance is exact only on
            // the axes, so the line's width is approximate elsewhere on an elongated ellipse.
            const double d = ellipseDistance(x, y, r);
            return std::min(clamp01(0.5 - d), clamp01(d + lineWidth + 0.5));
        },
        color);
}

// Estimates coverage by counting sample points, for shapes that can tell which points of a row are
// inside but have no distance function. The sampler gets one y and all the x positions of that row
// at once, and marks the ones inside.
void Raster::fillRows(Rect bounds, const RowSampler& inside, Rgba color) {
    if (bounds.isEmpty()) return;
    bounds = bounds.standardized();
    constexpr int grid = 4;
    // The pixels fillCoverage would visit (one pixel of margin for the anti-aliased edge), each
    // sampled on a grid × grid lattice at the same points as a point-by-point region.
    const int x0 = std::max(0, static_cast<int>(std::floor(bounds.minX())) - 1);
    const int x1 = std::min(width_, static_cast<int>(std::ceil(bounds.maxX())) + 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(bounds.minY())) - 1);
    const int y1 = std::min(height_, static_cast<int>(std::ceil(bounds.maxY())) + 1);
    // Nothing of the shape falls on the raster. Going on would turn a negative width into a huge
    // unsigned column count.
    if (x0 >= x1 || y0 >= y1) return;
    const auto columns = static_cast<std::size_t>(x1 - x0);
    std::vector<double> xs(columns * grid);
    // Each column gets four x positions in ascending order; column 10 gets 10.125, 10.375, 10.625
    // and 10.875.
    for (int x = x0; x < x1; ++x)
        for (int i = 0; i < grid; ++i)
            xs[static_cast<std::size_t>(x - x0) * grid + i] = (x + 0.5) - 0.5 + (i + 0.5) / grid;
    std::vector<std::uint8_t> covered(xs.size());
    std::vector<int> hits(columns);
    for (int y = y0; y < y1; ++y) {
        std::fill(hits.begin(), hits.end(), 0);
        for (int j = 0; j < grid; ++j) {
            // Cleared before each sample row, so the sampler needs to write only the points that
            // are inside.
            std::fill(covered.begin(), covered.end(), std::uint8_t{0});
            inside((y + 0.5) - 0.5 + (j + 0.5) / grid, xs, covered);
            // Integer division takes a sample back to its column: samples 4 to 7 belong to column
            // 1.
            for (std::size_t k = 0; k < covered.size(); ++k)
                hits[k / grid] += covered[k] ? 1 : 0;
        }
        // A pixel has 16 samples, so 6 hits paint it at a coverage of 0.375.
        for (std::size_t c = 0; c < columns; ++c)
            if (hits[c] > 0)
                blend(x0 + static_cast<int>(c), y, color, static_cast<double>(hits[c]) / (grid * grid));
    }
}

void Raster::drawLine(Point a, Point b, double lineWidth, Rgba color) {
    const Rect bounds =
        Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y))
            .insetBy(-lineWidth, -lineWidth);
    const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    fillCoverage(
        bounds,
        [&](double x, double y) {
            // t is the place along the segment nearest to the pixel, held between its ends, which
            // gives the line round caps. When both ends coincide t stays 0 and the line is a round
            // dot.
            const double t =
                length2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / length2, 0.0, 1.0) : 0;
            const double d = std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
            return clamp01(lineWidth / 2 + 0.5 - d);
        },
        color);
}

void Raster::strokePolyline(const std::vector<Point>& points, bool closed, double lineWidth, Rgba color,
                            bool roundCaps) {
    if (points.empty() || lineWidth <= 0) return;
    double x0 = points.front().x, y0 = points.front().y, x1 = x0, y1 = y0;
    for (const auto& p : points) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    // An open path of n points has n - 1 segments; a closed one has an extra segment from the last
    // point back to the first.
    const std::size_t segments = closed ? points.size() : points.size() - 1;
    const double half = lineWidth / 2;
    fillCoverage(
        Rect(x0, y0, x1 - x0, y1 - y0).insetBy(-lineWidth, -lineWidth),
        [&](double x, double y) {
            // The strongest coverage of any segment is kept and blended once, so a translucent
            // line does not get darker where segments meet or cross.
            double best = 0;
            // A single open point has no segments but still gets one pass, in which the modulo
            // makes both ends the same point and leaves a dot.
            for (std::size_t i = 0; i < std::max<std::size_t>(segments, 1); ++i) {
                const Point a = points[i], b = points[(i + 1) % points.size()];
                const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
                // Kept unclamped beside t because the butt caps need to know how far beyond an end
                // the pixel lies.
                const double raw = length2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / length2 : 0;
                const double t = std::clamp(raw, 0.0, 1.0);
                const double d = std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
                double coverage = clamp01(half + 0.5 - d);
                // A butt cap: nothing beyond an open end of the path, along the segment.
                if (!roundCaps && !closed && length2 > 0) {
                    const double length = std::sqrt(length2);
                    // Coverage fades over one pixel across the end. On a segment of length 10, raw
                    // = -0.1 lies 1 pixel before the start, so the term is -1 + 0.5 and clamps to
                    // 0. Inner joints do not pass through here and stay round.
                    if (i == 0) coverage = std::min(coverage, clamp01(raw * length + 0.5));
                    if (i + 1 == segments) coverage = std::min(coverage, clamp01((1 - raw) * length + 0.5));
                }
                best = std::max(best, coverage);
            }
            return best;
        },
        color);
}

// Stops must come in ascending order of location, since only neighbouring pairs are searched.
void Raster::fillRadialGradient(Rect r, const std::vector<GradientStop>& stops, double opacity) {
    if (r.isEmpty() || stops.empty() || opacity <= 0) return;
    r = r.standardized();
    const double rx = r.width() / 2, ry = r.height() / 2;
    forEachPixel(r, 0, [&](int x, int y) {
        // 0 at the centre, 1 where the end point (a corner of the unit square) would reach
        // along each axis: the gradient fills an ellipse inscribed in the rectangle.
        const double t = std::hypot((x + 0.5 - r.midX()) / rx, (y + 0.5 - r.midY()) / ry);
        // Past the last stop its colour carries on, which includes the rectangle's corners, where
        // t goes above 1. A gradient that should end at the ellipse needs a last stop with no
        // opacity.
        Rgba c = stops.back().color;
        if (t <= stops.front().location) c = stops.front().color;
        for (std::size_t i = 1; i < stops.size(); ++i)
            if (t >= stops[i - 1].location && t <= stops[i].location) {
                // With stops at 0 and 0.5, a t of 0.25 gives f = 0.5, halfway between the two
                // colours. Two stops at one location have no span; f = 0 then avoids dividing by
                // zero.
                const double span = stops[i].location - stops[i - 1].location;
                const double f = span > 0 ? (t - stops[i - 1].location) / span : 0;
                const Rgba& a = stops[i - 1].color;
                const Rgba& b = stops[i].color;
                c = {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f,
                     a.a + (b.a - a.a) * f};
                break;
            }
        blend(x, y, c, opacity);
    });
}

// Scales by taking the one source pixel under each target pixel's centre, without smoothing.
// Drawing a source 4 pixels wide into 2 reads columns 1 and 3.
void Raster::draw(const Raster& source, Rect into, double opacity) {
    if (source.isEmpty() || into.isEmpty()) return;
    into = into.standardized();
    forEachPixel(into, 0, [&](int x, int y) {
        const int sx = static_cast<int>((x + 0.5 - into.minX()) / into.width() * source.width());
        const int sy = static_cast<int>((y + 0.5 - into.minY()) / into.height() * source.height());
        const Pixel p = source.pixel(sx, sy);
        blend(x, y, Rgba::of255(p.r, p.g, p.b, p.a / 255.0), opacity);
    });
}

// Answers how far the pen moved, as textWidth() would measure it. Without a font, or below a size
// of 1 pixel, it draws nothing and answers 0.
double Raster::drawText(const std::string& text, Point topLeft, double pixelSize, bool bold, Rgba color) {
    Fonts& fonts = Fonts::shared();
    std::lock_guard lock(fonts.mutex);
    FT_Face face = fonts.face(bold);
    if (!face || pixelSize < 1) return 0;
    fonts.setSize(face, pixelSize);
    // The face's metrics are in 64ths of a pixel and follow the size just set, so setSize() has to
    // come first.
    const double ascent = face->size->metrics.ascender / 64.0;
    double penX = topLeft.x;
    const double baseline = topLeft.y + ascent;
    for (char32_t cp : decodeUtf8(text)) {
        FT_Face from = fonts.faceFor(face, cp);
        // A character that fails to load is skipped and takes no room; textWidth() treats it the
        // same way.
        if (FT_Load_Char(from, cp, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = from->glyph;
        // The pen keeps its fraction and only the glyph's position is rounded, so rounding errors
        // do not add up along the line.
        const int left = static_cast<int>(std::lround(penX)) + g->bitmap_left;
        // FreeType measures bitmap_top upwards from the baseline, while rows here grow downwards,
        // hence the subtraction.
        const int top = static_cast<int>(std::lround(baseline)) - g->bitmap_top;
        for (unsigned row = 0; row < g->bitmap.rows; ++row)
            for (unsigned col = 0; col < g->bitmap.width; ++col) {
                // Rows are pitch bytes apart, which can be more than the glyph's width. Each byte
                // is the coverage of one pixel from 0 to 255.
                const unsigned char v =
                    g->bitmap.buffer[static_cast<int>(row) * g->bitmap.pitch + static_cast<int>(col)];
                if (v) blend(left + static_cast<int>(col), top + static_cast<int>(row), color, v / 255.0);
            }
        penX += g->advance.x / 64.0;
    }
    return penX - topLeft.x;
}

// Adds up the advances of the same faces drawText() would choose, without rendering them, so the
// measured and drawn widths agree.
double Raster::textWidth(const std::string& text, double pixelSize, bool bold) {
    Fonts& fonts = Fonts::shared();
    std::lock_guard lock(fonts.mutex);
    FT_Face face = fonts.face(bold);
    if (!face || pixelSize < 1) return 0;
    fonts.setSize(face, pixelSize);
    double width = 0;
    for (char32_t cp : decodeUtf8(text))
        if (FT_Face from = fonts.faceFor(face, cp); FT_Load_Char(from, cp, FT_LOAD_DEFAULT) == 0)
            width += from->glyph->advance.x / 64.0;
    return width;
}

double Raster::lineHeight(double pixelSize) {
    Fonts& fonts = Fonts::shared();
    std::lock_guard lock(fonts.mutex);
    FT_Face face = fonts.face(false);
    // Layout still needs a height when there is no font: a size of 10 then answers 12.
    if (!face || pixelSize < 1) return pixelSize * 1.2;
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(pixelSize * 64), 72, 72);
    // The descender is negative below the baseline, so subtracting it adds the depth to the
    // ascent.
    return (face->size->metrics.ascender - face->size->metrics.descender) / 64.0;
}

// Tests the bold face along with the fallback. When neither has a character, faceFor() hands back
// the primary face, whose index 0 ends the search. Empty text passes as long as there is a font.
bool Raster::hasGlyphs(const std::string& text) {
    Fonts& fonts = Fonts::shared();
    std::lock_guard lock(fonts.mutex);
    FT_Face face = fonts.face(true);
    if (!face) return false;
    for (char32_t cp : decodeUtf8(text))
        if (FT_Get_Char_Index(fonts.faceFor(face, cp), cp) == 0) return false;
    return true;
}

std::string Raster::fontError() {
    // The first use of the fonts loads them, so this can be asked before anything is drawn. The
    // text is written only in the constructor and needs no lock to read.
    return Fonts::shared().error;
}

// ---- PNG ------------------------------------------------------------------------------------------

std::vector<std::uint8_t> encodePNG(const Raster& raster) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(raster.width());
    image.height = static_cast<png_uint_32>(raster.height());
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    const void* buffer = raster.pixels().data();
    // With no memory given, this call only works out the size the file needs; the second call
    // writes it. A row stride of 0 tells libpng that the rows are packed without gaps.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, buffer, 0, nullptr)) return {};
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, buffer, 0, nullptr)) return {};
    out.resize(size);
    return out;
}

std::optional<Raster> decodePNG(const std::vector<std::uint8_t>& data) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (data.empty() || !png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return std::nullopt;
    // Set after the header has been read, this asks libpng to convert the file's own format to
    // RGBA while decoding.
    image.format = PNG_FORMAT_RGBA;
    // Refuse absurd sizes before allocating (a corrupt header must not exhaust memory).
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
        png_image_free(&image);
        return std::nullopt;
    }
    Raster raster(static_cast<int>(image.width), static_cast<int>(image.height));
    // At the largest accepted size, 16384 × 16384, this buffer has 268,435,456 pixels, and the
    // raster holds as many again.
    std::vector<Pixel> pixels(static_cast<std::size_t>(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    for (int y = 0; y < raster.height(); ++y)
        for (int x = 0; x < raster.width(); ++x)
            raster.setPixel(x, y,
                            pixels[static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)]);
    return raster;
}

// Answers the error's text, or nothing on success. The encoding is done before the file is opened,
// so a picture that cannot be encoded does not truncate an existing file.
std::optional<std::string> writePNG(const std::filesystem::path& path, const Raster& raster) {
    if (raster.isEmpty()) return "nothing to write: the picture is empty";
    const auto bytes = encodePNG(raster);
    if (bytes.empty()) return "PNG encoding failed";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return "cannot write " + path.string();
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return "cannot write " + path.string();
    return std::nullopt;
}

// A file that cannot be opened, an empty one and one that is not a valid PNG all give the same
// empty answer.
std::optional<Raster> readPNG(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decodePNG(bytes);
}

} // namespace ui
