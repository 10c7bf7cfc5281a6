#pragma once

#include "Platform/api/Geometry.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace ui::view {

enum class FillRule { nonZero, evenOdd };

// A path of straight segments and tangent arcs, kept as closed-or-open polylines (arcs flattened)
// so that what a shape covers can be asked point by point. Coordinates are the shape's own, usually
// top-left origin with y down; the path does not care which way y grows.
class Path {
  public:
    struct Subpath {
        std::vector<Point> points;
        bool isClosed = false;
    };

    void move(Point to);
    void line(Point to);
    // The arc of `radius` tangent to the segment from the current point to `corner` and to the one
    // from `corner` to `towards`, preceded by a line to where it begins. A radius of 0, or corner and
    // ends on one line (or coinciding), gives a line to the corner.
    void arc(Point corner, Point towards, double radius);
    void close();
    // Every subpath of the other path, after this one's.
    void add(const Path& other);

    // Whether the filled path covers the point. Open subpaths fill as if closed.
    bool contains(Point p, FillRule rule = FillRule::nonZero) const;
    // `contains` for a row of points at once: inside[k] becomes whether (xs[k], y) is covered, for
    // xs in ascending order. The answers are exactly `contains`'s; the edges are crossed once per
    // row instead of once per point.
    void containsRow(double y, std::span<const double> xs, std::span<std::uint8_t> inside,
                     FillRule rule = FillRule::nonZero) const;
    // The same for a row in another space: a point p there is (p - origin) / scale in the path's.
    void containsRow(double y, std::span<const double> xs, std::span<std::uint8_t> inside, Point origin,
                     Size scale, FillRule rule = FillRule::nonZero) const;
    const std::vector<Subpath>& subpaths() const { return subpaths_; }
    Point currentPoint() const;
    bool isEmpty() const { return subpaths_.empty(); }

  private:
    std::vector<Subpath> subpaths_;
};

} // namespace ui::view
