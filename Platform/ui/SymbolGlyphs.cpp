/*
 * Paints toolbar-style symbols by name, each from strokes, discs, rounded rectangles and polygons
 * laid out in a unit square. A request goes through drawingFor, which settles aliases and finds
 * the drawing in one shared table. The drawing then runs against a Pen that scales unit
 * coordinates into the target box and passes the shapes to the raster. Later shapes cover earlier
 * ones, so marks in the accent colour have to come after the shape they sit on. Helpers hold the
 * outlines that several symbols share, which keeps plain, filled and slashed variants alike.
 */
#include "Platform/ui/SymbolGlyphs.hpp"

#include "Platform/ui/view/Path.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <vector>

namespace ui {

namespace {

// A pen over the unit square of one symbol (0, 0 top-left; 1, 1 bottom-right).
class Pen {
  public:
    // The raster is held by reference, so a pen must not outlive it. The box and the two colours
    // are the pen's own for its whole life.
    Pen(Raster& raster, Rect box, Rgba ink, Rgba accent)
        : raster_(raster), box_(box), ink_(ink), accent_(accent) {}

    // Given as a fraction of the box width: in a box 20 pixels wide a stroke is 1.7 pixels.
    static constexpr double line = 0.085; // the stroke of a regular-weight symbol

    // Each axis scales by its own side, and y grows downwards. In a box 40 by 40 at (10, 20), the
    // unit point (0.5, 0.25) lands on (30, 30).
    Point at(double x, double y) const {
        return {box_.minX() + x * box_.width(), box_.minY() + y * box_.height()};
    }
    // Lengths with no direction, such as radii and stroke widths, scale by the width alone. That
    // agrees with the scaling of positions only while the box is square.
    double len(double v) const { return v * box_.width(); }
    Rect rect(double x, double y, double w, double h) const {
        return {box_.minX() + x * box_.width(), box_.minY() + y * box_.height(), w * box_.width(),
                h * box_.height()};
    }

    // Points and width are both in unit terms and are scaled here, so callers must not pass
    // pixels. The accent flag replaces the ink for this one stroke.
    void stroke(std::vector<Point> unit, bool closed = false, double width = line, bool accent = false) {
        std::vector<Point> px;
        for (const auto& p : unit)
            px.push_back(at(p.x, p.y));
        raster_.strokePolyline(px, closed, len(width), accent ? accent_ : ink_, true);
    }
    // An arc of a circle, angles in degrees from the right, clockwise on screen.
    static std::vector<Point> arc(double cx, double cy, double r, double from, double to, int steps = 24) {
        std::vector<Point> out;
        // The loop includes both ends, so there are steps + 1 points and the last lies exactly on
        // `to`. Angles may be negative or pass 360, and a `from` greater than `to` runs the arc
        // counterclockwise; the drawings below use both to join arcs in the right order.
        for (int i = 0; i <= steps; ++i) {
            const double a = (from + (to - from) * i / steps) * std::numbers::pi / 180;
            out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        return out;
    }
    // Here r is measured to the middle of the stroke. The rect handed on is grown by half the
    // width on each side: r 0.4 with width 0.085 gives a rect 0.885 across, the outer edge of the
    // ring.
    void circle(double cx, double cy, double r, double width = line) {
        raster_.strokeEllipse(rect(cx - r - width / 2, cy - r - width / 2, 2 * r + width, 2 * r + width),
                              len(width), ink_);
    }
    // Unlike circle, r is the outer edge here. That is why the filled symbols use about 0.45 where
    // the ringed ones use 0.4, whose ring ends at 0.4425.
    void disc(double cx, double cy, double r, bool accent = false) {
        raster_.fillEllipse(rect(cx - r, cy - r, 2 * r, 2 * r), accent ? accent_ : ink_);
    }
    // The rectangle given is the middle line of the stroke, so it is grown by half a width on each
    // side as in circle. The radius is passed on as it is.
    void roundRect(double x, double y, double w, double h, double radius, double width = line) {
        raster_.strokeRoundedRect(rect(x - width / 2, y - width / 2, w + width, h + width), len(radius),
                                  len(width), ink_);
    }
    void fillRoundRect(double x, double y, double w, double h, double radius, bool accent = false) {
        raster_.fillRoundedRect(rect(x, y, w, h), len(radius), accent ? accent_ : ink_);
    }
    // The path stays in unit coordinates, unlike the points of stroke. Origin and size of the box
    // go along with each row, so that the containment test relates pixel positions to the unit
    // outline. Scaling the points here as well would apply the box twice.
    void polygon(const std::vector<Point>& unit, bool accent = false) {
        view::Path path;
        for (std::size_t i = 0; i < unit.size(); ++i)
            (i == 0 ? path.move(unit[i]) : path.line(unit[i]));
        path.close();
        raster_.fillRows(
            box_,
            [&](double y, std::span<const double> xs, std::span<std::uint8_t> inside) {
                path.containsRow(y, xs, inside, Point{box_.minX(), box_.minY()},
                                 Size{box_.width(), box_.height()});
            },
            accent ? accent_ : ink_);
    }

  private:
    Raster& raster_;
    Rect box_;
    Rgba ink_, accent_;
};

using Drawing = std::function<void(Pen&)>;

// The arms spread half of `size` to each side while the depth is half of `size` in total. For
// chevron.right, size 0.55 gives h 0.275: the tip is at (0.6375, 0.5) and the arms end at x
// 0.3625, y 0.775 and 0.225. The direction has to be of length one for these proportions to hold.
void chevron(Pen& p, double dx, double dy, double cx, double cy, double size) {
    // A caret pointing along (dx, dy).
    const double h = size / 2;
    const Point tip{cx + dx * h / 2, cy + dy * h / 2};
    const Point back{cx - dx * h / 2, cy - dy * h / 2};
    const Point side{-dy * h, dx * h};
    p.stroke({{back.x + side.x, back.y + side.y}, tip, {back.x - side.x, back.y - side.y}});
}

// `bottom` is the middle of the dot, and the bar ends 0.13 above it, so `top` must lie higher than
// that. In exclamationmark.circle the bar runs from 0.28 to 0.57 and the dot sits at 0.7 with
// radius 0.055.
void exclamation(Pen& p, double cx, double top, double bottom, bool accent, double width = Pen::line) {
    p.stroke({{cx, top}, {cx, bottom - 0.13}}, false, width, accent);
    if (accent)
        p.disc(cx, bottom, width * 0.65, true);
    else
        p.disc(cx, bottom, width * 0.65);
}

// The mark is laid out for the whole unit square, then shrunk by s and moved by (ox, oy). To
// centre a smaller one the offset is (1 - s) / 2, so 0.7 goes with 0.15. The stroke shrinks along
// with it, to about 0.065 in that case.
void check(Pen& p, double s, double ox, double oy, bool accent) {
    p.stroke({{ox + 0.22 * s, oy + 0.52 * s}, {ox + 0.42 * s, oy + 0.72 * s}, {ox + 0.78 * s, oy + 0.3 * s}},
             false, Pen::line * s * 1.1, accent);
}

// h is half the side of the square that the arms span. They are two separate strokes because a
// single polyline would also draw a line joining one arm to the other.
void cross(Pen& p, double cx, double cy, double h, bool accent = false, double width = Pen::line) {
    p.stroke({{cx - h, cy - h}, {cx + h, cy + h}}, false, width, accent);
    p.stroke({{cx + h, cy - h}, {cx - h, cy + h}}, false, width, accent);
}

// Most of a circle, open at the top left, with a filled arrowhead at its end pointing on round.
void circularArrow(Pen& p, bool clockwise) {
    // The arc begins just right of the top, at -80, and sweeps 295 degrees clockwise to 215, which
    // is at the upper left.
    constexpr double end = 215;
    auto points = Pen::arc(0.5, 0.55, 0.32, -80, end);
    const double a = end * std::numbers::pi / 180;
    // This is the derivative of (cos a, sin a), so it has length one and the arrowhead's measures
    // below are plain unit lengths.
    Point d{-std::sin(a), std::cos(a)}; // the way round, clockwise on screen
    // The other direction is the same picture mirrored about x = 0.5. The direction vector has to
    // be mirrored with the points, or the head would no longer follow the arc.
    if (!clockwise) {
        for (auto& q : points)
            q.x = 1 - q.x;
        d.x = -d.x;
    }
    p.stroke(points);
    const Point tip = points.back();
    // The normal to the direction of travel. The head's base, 0.26 wide, is centred on the last
    // point of the arc, and its apex lies 0.18 further on.
    const Point n{-d.y, d.x};
    p.polygon({{tip.x + d.x * 0.18, tip.y + d.y * 0.18},
               {tip.x + n.x * 0.13, tip.y + n.y * 0.13},
               {tip.x - n.x * 0.13, tip.y - n.y * 0.13}});
}

// A battery on its side, filled to a level of 0...1.
void battery(Pen& p, double level) {
    // The charge starts 0.07 inside the outline's middle line. A full level is 0.6 wide and leaves
    // 0.07 at the right too; a quarter is 0.15 wide. The level is not clamped here, so callers
    // keep it within its range. The last shape is the terminal.
    p.roundRect(0.08, 0.3, 0.74, 0.4, 0.1);
    p.fillRoundRect(0.15, 0.37, 0.6 * level, 0.26, 0.05);
    p.fillRoundRect(0.86, 0.42, 0.06, 0.16, 0.03);
}

// A screen with its menu bar along the top.
void screenWithMenuBar(Pen& p) {
    p.roundRect(0.08, 0.18, 0.84, 0.64, 0.08);
    p.fillRoundRect(0.08, 0.18, 0.84, 0.13, 0.04);
}

// A lock's shackle, standing on the body.
void shackle(Pen& p) {
    // The upper half circle ends at x 0.3 and 0.7, where the two legs take over. They stop at
    // 0.46, the top line of the outlined body; the filled body starts at 0.44 and overlaps them,
    // so no gap shows.
    p.stroke(Pen::arc(0.5, 0.36, 0.2, 180, 360), false);
    p.stroke({{0.3, 0.36}, {0.3, 0.46}});
    p.stroke({{0.7, 0.36}, {0.7, 0.46}});
}

// A leaf leaning right: two arcs meeting at its tip and its foot.
std::vector<Point> leaf() {
    // The first arc goes from the foot (0.16, 0.86) to the tip (0.86, 0.16), the second from
    // (0.84, 0.14) back to (0.14, 0.84). This order makes one loop; the small gaps between the
    // ends are bridged by straight pieces when the caller closes or fills it.
    auto points = Pen::arc(0.86, 0.86, 0.7, 180, 270);
    const auto other = Pen::arc(0.14, 0.14, 0.7, 0, 90);
    points.insert(points.end(), other.begin(), other.end());
    return points;
}

// A five-pointed star's outline, its points `outer` from the middle.
std::vector<Point> star(double outer) {
    std::vector<Point> points;
    for (int i = 0; i < 10; ++i) {
        // Ten corners 36 degrees apart, starting straight up at -90. Even ones lie on the outer
        // radius, odd ones on the inner radius 0.2. With outer 0.44 the first corner is (0.5,
        // 0.1).
        const double a = (-90 + i * 36) * std::numbers::pi / 180, r = i % 2 ? 0.2 : outer;
        points.push_back({0.5 + r * std::cos(a), 0.54 + r * std::sin(a)});
    }
    return points;
}

void pushpin(Pen& p, bool filled) {
    // An upright push pin: a capped head, a flared collar and the needle.
    const std::vector<Point> head{{0.36, 0.1},  {0.64, 0.1},  {0.6, 0.42},
                                  {0.76, 0.58}, {0.24, 0.58}, {0.4, 0.42}};
    // Both variants take the same outline, so a change to it keeps pin and pin.fill in step.
    if (filled)
        p.polygon(head);
    else
        p.stroke(head, true);
    p.stroke({{0.5, 0.6}, {0.5, 0.94}});
}

// The upper lid runs left to right and the lower one right to left, so appending one to the other
// gives a single closed loop. The large radius makes the curves shallow: the lids reach y 0.33 and
// 0.67 in the middle, with the pupil between them.
void eye(Pen& p) {
    auto upper = Pen::arc(0.5, 0.95, 0.62, 216, 324);
    auto lower = Pen::arc(0.5, 0.05, 0.62, 36, 144);
    upper.insert(upper.end(), lower.begin(), lower.end());
    p.stroke(upper, true);
    p.disc(0.5, 0.5, 0.13);
}

// The table is built on the first call and never changed afterwards, so pointers to its entries
// stay good. Drawings capture nothing and get their box and colours from the pen, so one entry
// serves any size and palette. The name is the key and must be unique, since a second entry with
// the same name would be dropped.
const std::map<std::string, Drawing>& drawings() {
    static const std::map<std::string, Drawing> table = {
        {"app", [](Pen& p) { p.roundRect(0.14, 0.14, 0.72, 0.72, 0.18); }},
        {"app.dashed",
         [](Pen& p) {
             // The app square in dashes.
             for (double t : {0.22, 0.5, 0.78}) {
                 // A dash is 0.16 long around its middle t. The outer ones span 0.14 to 0.30 and
                 // 0.70 to 0.86, so dashes of neighbouring sides meet at the corners.
                 p.stroke({{t - 0.08, 0.14}, {t + 0.08, 0.14}});
                 p.stroke({{t - 0.08, 0.86}, {t + 0.08, 0.86}});
                 p.stroke({{0.14, t - 0.08}, {0.14, t + 0.08}});
                 p.stroke({{0.86, t - 0.08}, {0.86, t + 0.08}});
             }
         }},
        {"app.badge",
         [](Pen& p) {
             // The square is smaller and shifted so that its upper right corner is at (0.8, 0.2),
             // the middle of the badge. The badge then stays inside the unit square, reaching 0.93
             // across and 0.07 up.
             p.roundRect(0.14, 0.2, 0.66, 0.66, 0.16);
             p.disc(0.8, 0.2, 0.13);
         }},
        {"arrow.clockwise", [](Pen& p) { circularArrow(p, true); }},
        {"arrow.counterclockwise", [](Pen& p) { circularArrow(p, false); }},
        {"battery.100percent", [](Pen& p) { battery(p, 1); }},
        {"battery.25percent", [](Pen& p) { battery(p, 0.25); }},
        {"bell",
         [](Pen& p) {
             auto dome = Pen::arc(0.5, 0.42, 0.24, 180, 360);
             // The points must go in order round the outline: left rim, left flare, dome from left
             // to right, right flare, right rim. Closing the stroke then draws the lower edge.
             std::vector<Point> bell{{0.16, 0.72}, {0.26, 0.6}};
             bell.insert(bell.end(), dome.begin(), dome.end());
             bell.push_back({0.74, 0.6});
             bell.push_back({0.84, 0.72});
             p.stroke(bell, true);
             p.disc(0.5, 0.84, 0.07);
         }},
        {"bolt.fill",
         [](Pen& p) {
             p.polygon({{0.58, 0.04}, {0.2, 0.56}, {0.46, 0.56}, {0.4, 0.96}, {0.8, 0.42}, {0.54, 0.42}});
         }},
        {"checkmark", [](Pen& p) { check(p, 1, 0, 0, false); }},
        {"checkmark.circle",
         [](Pen& p) {
             p.circle(0.5, 0.5, 0.4);
             check(p, 0.7, 0.15, 0.15, false);
         }},
        {"checkmark.circle.fill",
         [](Pen& p) {
             p.disc(0.5, 0.5, 0.45);
             // The accent check goes over the disc. Painted first it would be covered.
             check(p, 0.7, 0.15, 0.15, true);
         }},
        {"chevron.down", [](Pen& p) { chevron(p, 0, 1, 0.5, 0.5, 0.55); }},
        {"chevron.up", [](Pen& p) { chevron(p, 0, -1, 0.5, 0.5, 0.55); }},
        {"chevron.left", [](Pen& p) { chevron(p, -1, 0, 0.5, 0.5, 0.55); }},
        {"chevron.right", [](Pen& p) { chevron(p, 1, 0, 0.5, 0.5, 0.55); }},
        {"chevron.left.2",
         [](Pen& p) {
             // The pair sits 0.14 to either side of the middle, and as each caret is 0.25 deep
             // they do not overlap.
             chevron(p, -1, 0, 0.36, 0.5, 0.5);
             chevron(p, -1, 0, 0.64, 0.5, 0.5);
         }},
        {"chevron.right.2",
         [](Pen& p) {
             chevron(p, 1, 0, 0.36, 0.5, 0.5);
             chevron(p, 1, 0, 0.64, 0.5, 0.5);
         }},
        {"chevron.up.chevron.down",
         [](Pen& p) {
             chevron(p, 0, -1, 0.5, 0.3, 0.4);
             chevron(p, 0, 1, 0.5, 0.7, 0.4);
         }},
        {"circle", [](Pen& p) { p.circle(0.5, 0.5, 0.4); }},
        {"circle.fill", [](Pen& p) { p.disc(0.5, 0.5, 0.45); }},
        {"clock",
         [](Pen& p) {
             p.circle(0.5, 0.5, 0.4);
             // One polyline through the centre gives both hands: the long one straight up, the
             // short one towards about four o'clock.
             p.stroke({{0.5, 0.24}, {0.5, 0.5}, {0.68, 0.62}});
         }},
        {"command",
         [](Pen& p) {
             p.stroke({{0.36, 0.36}, {0.64, 0.36}, {0.64, 0.64}, {0.36, 0.64}}, true);
             p.stroke(Pen::arc(0.24, 0.24, 0.12, 0, 270));
             p.stroke(Pen::arc(0.76, 0.24, 0.12, -90, 180));
             p.stroke(Pen::arc(0.76, 0.76, 0.12, 180, 450));
             p.stroke(Pen::arc(0.24, 0.76, 0.12, 90, 360));
         }},
        {"ellipsis",
         [](Pen& p) {
             for (double x : {0.2, 0.5, 0.8})
                 p.disc(x, 0.5, 0.08);
         }},
        {"ellipsis.circle",
         [](Pen& p) {
             p.circle(0.5, 0.5, 0.4);
             // The dots are smaller and closer together than in the plain ellipsis, to stay clear
             // of the ring.
             for (double x : {0.3, 0.5, 0.7})
                 p.disc(x, 0.5, 0.055);
         }},
        {"exclamationmark.circle",
         [](Pen& p) {
             p.circle(0.5, 0.5, 0.4);
             exclamation(p, 0.5, 0.28, 0.7, false);
         }},
        {"exclamationmark.triangle",
         [](Pen& p) {
             p.stroke({{0.5, 0.1}, {0.92, 0.86}, {0.08, 0.86}}, true);
             exclamation(p, 0.5, 0.38, 0.72, false);
         }},
        {"exclamationmark.triangle.fill",
         [](Pen& p) {
             p.polygon({{0.5, 0.04}, {0.98, 0.9}, {0.02, 0.9}});
             // The mark is drawn in the accent on top of the filled triangle, with a heavier
             // stroke: the dot's radius grows to 0.065.
             exclamation(p, 0.5, 0.34, 0.74, true, 0.1);
         }},
        {"eye", [](Pen& p) { eye(p); }},
        {"eye.slash",
         [](Pen& p) {
             eye(p);
             p.stroke({{0.16, 0.12}, {0.84, 0.88}});
         }},
        {"gearshape",
         [](Pen& p) {
             p.circle(0.5, 0.5, 0.28);
             p.circle(0.5, 0.5, 0.1);
             // Eight teeth, 45 degrees apart. They start at 0.3 from the middle, inside the outer
             // edge of the ring at about 0.32, so they join it without a gap.
             for (int i = 0; i < 8; ++i) {
                 const double a = i * std::numbers::pi / 4;
                 p.stroke({{0.5 + 0.3 * std::cos(a), 0.5 + 0.3 * std::sin(a)},
                           {0.5 + 0.42 * std::cos(a), 0.5 + 0.42 * std::sin(a)}},
                          false, 0.12);
             }
         }},
        {"hand.raised.fill",
         [](Pen& p) {
             // The palm starts at 0.44 and the fingers reach down to 0.6 or 0.7, so they merge
             // with it. The outer two start lower than the middle pair. The fourth finger ends at
             // x 0.78, the palm's right edge, where the thumb polygon attaches.
             p.fillRoundRect(0.24, 0.44, 0.54, 0.48, 0.2);
             for (int i = 0; i < 4; ++i)
                 p.fillRoundRect(0.24 + i * 0.14, i == 0 || i == 3 ? 0.2 : 0.1, 0.12, 0.5, 0.06);
             p.polygon({{0.78, 0.62}, {0.96, 0.44}, {0.98, 0.52}, {0.8, 0.8}});
         }},
        {"info.circle",
         [](Pen& p) {
             p.circle(0.5, 0.5, 0.4);
             p.disc(0.5, 0.3, 0.055);
             p.stroke({{0.5, 0.44}, {0.5, 0.72}});
         }},
        {"keyboard",
         [](Pen& p) {
             // Keys are 0.14 apart from x 0.16 to 0.8, in rows at 0.34 and 0.48. The long stroke
             // below them is the space bar.
             p.roundRect(0.06, 0.24, 0.88, 0.52, 0.08);
             for (int row = 0; row < 2; ++row)
                 for (int i = 0; i < 5; ++i)
                     p.fillRoundRect(0.16 + i * 0.14, 0.34 + row * 0.14, 0.08, 0.07, 0.02);
             p.stroke({{0.3, 0.64}, {0.7, 0.64}});
         }},
        {"leaf",
         [](Pen& p) {
             p.stroke(leaf(), true);
             p.stroke({{0.1, 0.92}, {0.62, 0.4}});
         }},
        {"leaf.fill",
         [](Pen& p) {
             p.polygon(leaf());
             // Inside the leaf this stroke has the same ink as the fill and does not show; what
             // remains visible is the stem beyond the foot.
             p.stroke({{0.08, 0.94}, {0.3, 0.72}});
         }},
        {"line.3.horizontal",
         [](Pen& p) {
             for (double y : {0.26, 0.5, 0.74})
                 p.stroke({{0.16, y}, {0.84, y}});
         }},
        {"lock",
         [](Pen& p) {
             shackle(p);
             p.roundRect(0.2, 0.46, 0.6, 0.42, 0.08);
         }},
        {"lock.fill",
         [](Pen& p) {
             shackle(p);
             p.fillRoundRect(0.18, 0.44, 0.64, 0.46, 0.08);
         }},
        {"magnifyingglass",
         [](Pen& p) {
             p.circle(0.42, 0.42, 0.26);
             // The handle starts at 0.62 on the diagonal, just inside the ring's outer edge at
             // about 0.634, so the two touch.
             p.stroke({{0.62, 0.62}, {0.86, 0.86}}, false, 0.11);
         }},
        {"menubar.rectangle", [](Pen& p) { screenWithMenuBar(p); }},
        {"menubar.arrow.up.rectangle",
         [](Pen& p) {
             screenWithMenuBar(p);
             p.stroke({{0.5, 0.72}, {0.5, 0.42}});
             // The caret's tip lies at y 0.395, a little above the shaft's end at 0.42, so the
             // shaft does not poke out past it.
             chevron(p, 0, -1, 0.5, 0.46, 0.26);
         }},
        {"menubar.dock.rectangle",
         [](Pen& p) {
             screenWithMenuBar(p);
             p.fillRoundRect(0.28, 0.66, 0.44, 0.1, 0.04);
         }},
        {"minus",
         [](Pen& p) {
             p.stroke({{0.2, 0.5}, {0.8, 0.5}});
         }},
        {"minus.circle",
         [](Pen& p) {
             p.circle(0.5, 0.5, 0.4);
             p.stroke({{0.3, 0.5}, {0.7, 0.5}});
         }},
        {"moon.fill",
         [](Pen& p) {
             // 570 is 210 plus a full turn, which makes the outer arc one clockwise sweep of 270
             // degrees. The inner arc runs the other way, from 210 down to -10, so the joined
             // points go out along one curve and back along the other.
             std::vector<Point> crescent = Pen::arc(0.5, 0.5, 0.4, 300, 570);
             const auto inner = Pen::arc(0.66, 0.36, 0.3, 210, -10);
             crescent.insert(crescent.end(), inner.begin(), inner.end());
             p.polygon(crescent);
         }},
        {"pencil",
         [](Pen& p) {
             // A slanted pencil: its body, the sharpened tip and the line where the wood starts.
             p.stroke({{0.7, 0.12}, {0.88, 0.3}, {0.3, 0.88}, {0.1, 0.9}, {0.12, 0.7}}, true);
             p.stroke({{0.12, 0.7}, {0.3, 0.88}});
             p.stroke({{0.6, 0.22}, {0.78, 0.4}});
         }},
        {"pin", [](Pen& p) { pushpin(p, false); }},
        {"pin.fill", [](Pen& p) { pushpin(p, true); }},
        {"pin.slash",
         [](Pen& p) {
             pushpin(p, false);
             p.stroke({{0.14, 0.1}, {0.86, 0.9}});
         }},
        {"plus",
         [](Pen& p) {
             p.stroke({{0.2, 0.5}, {0.8, 0.5}});
             p.stroke({{0.5, 0.2}, {0.5, 0.8}});
         }},
        {"plus.circle",
         [](Pen& p) {
             p.circle(0.5, 0.5, 0.4);
             p.stroke({{0.3, 0.5}, {0.7, 0.5}});
             p.stroke({{0.5, 0.3}, {0.5, 0.7}});
         }},
        {"power",
         [](Pen& p) {
             // The sweep of 290 degrees leaves a gap of 70 centred on the top, and the upright
             // stroke stands in it.
             p.stroke(Pen::arc(0.5, 0.54, 0.34, -55, 235));
             p.stroke({{0.5, 0.1}, {0.5, 0.48}});
         }},
        {"questionmark.circle",
         [](Pen& p) {
             p.circle(0.5, 0.5, 0.4);
             // From the left over the top to 405, which is 45 degrees past a full turn, at the
             // lower right. The added point then leads the line back to the middle, above the dot.
             auto hook = Pen::arc(0.5, 0.4, 0.12, 180, 405);
             hook.push_back({0.5, 0.6});
             p.stroke(hook);
             p.disc(0.5, 0.72, 0.05);
         }},
        {"record.circle",
         [](Pen& p) {
             p.circle(0.5, 0.5, 0.4);
             p.disc(0.5, 0.5, 0.22);
         }},
        {"record.circle.fill",
         [](Pen& p) {
             // Three discs, largest first. The last covers the centre of the accent disc and
             // leaves an accent ring 0.07 wide; another order would hide it.
             p.disc(0.5, 0.5, 0.46);
             p.disc(0.5, 0.5, 0.24, true);
             p.disc(0.5, 0.5, 0.17);
         }},
        {"speaker.wave.2",
         [](Pen& p) {
             p.polygon({{0.08, 0.38}, {0.24, 0.38}, {0.44, 0.18}, {0.44, 0.82}, {0.24, 0.62}, {0.08, 0.62}});
             // Both waves are centred on the cone's open edge. Twelve steps are enough for 100
             // degrees, about 8 degrees a step against 15 for a full circle at the default.
             p.stroke(Pen::arc(0.44, 0.5, 0.18, -50, 50, 12));
             p.stroke(Pen::arc(0.44, 0.5, 0.34, -50, 50, 12));
         }},
        {"square.grid.2x2",
         [](Pen& p) {
             for (double x : {0.12, 0.56})
                 for (double y : {0.12, 0.56})
                     p.roundRect(x, y, 0.32, 0.32, 0.06);
         }},
        {"star", [](Pen& p) { p.stroke(star(0.44), true); }},
        {"star.fill", [](Pen& p) { p.polygon(star(0.46)); }},
        {"sun.max",
         [](Pen& p) {
             p.circle(0.5, 0.5, 0.18);
             for (int i = 0; i < 8; ++i) {
                 const double a = i * std::numbers::pi / 4;
                 // Rays start at 0.3, clear of the ring's outer edge at about 0.22, unlike the
                 // gear's teeth, which touch theirs.
                 p.stroke({{0.5 + 0.3 * std::cos(a), 0.5 + 0.3 * std::sin(a)},
                           {0.5 + 0.44 * std::cos(a), 0.5 + 0.44 * std::sin(a)}});
             }
         }},
        {"switch.2",
         [](Pen& p) {
             p.stroke({{0.1, 0.32}, {0.9, 0.32}});
             p.disc(0.66, 0.32, 0.12);
             p.stroke({{0.1, 0.68}, {0.9, 0.68}});
             p.disc(0.34, 0.68, 0.12);
         }},
        {"trash",
         [](Pen& p) {
             // The lid with its handle, then the can narrowing to its foot, with its ribs.
             p.stroke({{0.14, 0.24}, {0.86, 0.24}});
             p.stroke({{0.38, 0.24}, {0.4, 0.12}, {0.6, 0.12}, {0.62, 0.24}});
             p.stroke({{0.22, 0.24}, {0.28, 0.9}, {0.72, 0.9}, {0.78, 0.24}});
             p.stroke({{0.42, 0.38}, {0.43, 0.76}}, false, 0.06);
             p.stroke({{0.58, 0.38}, {0.57, 0.76}}, false, 0.06);
         }},
        {"wave.3.right",
         [](Pen& p) {
             for (double r : {0.16, 0.32, 0.48})
                 p.stroke(Pen::arc(0.12, 0.5, r, -50, 50, 12));
         }},
        {"wifi",
         [](Pen& p) {
             // 225 to 315 is the quarter facing up. The factor 0.9 brings the largest radius to
             // 0.594, so the outermost arc peaks at y 0.266.
             for (double r : {0.22, 0.44, 0.66})
                 p.stroke(Pen::arc(0.5, 0.86, r * 0.9, 225, 315, 12));
             p.disc(0.5, 0.84, 0.07);
         }},
        {"xmark", [](Pen& p) { cross(p, 0.5, 0.5, 0.3); }},
        {"xmark.circle",
         [](Pen& p) {
             p.circle(0.5, 0.5, 0.4);
             cross(p, 0.5, 0.5, 0.16);
         }},
        {"xmark.circle.fill",
         [](Pen& p) {
             p.disc(0.5, 0.5, 0.45);
             cross(p, 0.5, 0.5, 0.16, true);
         }},
    };
    return table;
}

// Answers null for an unknown name. An alias is followed once and its target is not looked up as
// an alias again, so the right-hand side here must be a key of the table itself: "gear" finds the
// entry of "gearshape".
const Drawing* drawingFor(const std::string& name) {
    static const std::map<std::string, std::string> sameAs = {
        {"gear", "gearshape"},
        {"gearshape.fill", "gearshape"},
    };
    const auto alias = sameAs.find(name);
    const auto found = drawings().find(alias == sameAs.end() ? name : alias->second);
    return found == drawings().end() ? nullptr : &found->second;
}

} // namespace

// Uses the same lookup as the drawing, aliases included, so the two agree on which names are
// known. A true answer does not cover an empty box, for which drawSymbolGlyph still answers false.
bool hasSymbolGlyph(const std::string& name) {
    return drawingFor(name) != nullptr;
}

bool drawSymbolGlyph(Raster& raster, const std::string& name, Rect box, Rgba ink, Rgba accent) {
    const Drawing* drawing = drawingFor(name);
    // An empty box counts as nothing drawn, even for a known name. The test comes before any
    // painting, so false means the raster is untouched.
    if (!drawing || box.isEmpty()) return false;
    Pen pen(raster, box, ink, accent);
    (*drawing)(pen);
    return true;
}

} // namespace ui
