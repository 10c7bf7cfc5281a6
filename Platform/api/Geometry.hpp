/*
 * Plain value geometry in doubles, where a rectangle's size may be negative and so extend back
 * from its origin. The edge accessors sort this out, and containment, intersection and union are
 * built on them, so they accept either sign. A null rectangle, marked by an infinite origin, means
 * "no area anywhere" and is distinct from an empty one that still has a place.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

// Points, sizes and rectangles in points, as the window server and AppKit speak of them.
// Which way y grows depends on the space: Accessibility and the window server measure from the
// top-left of the primary screen (y down), AppKit screen frames from its bottom-left (y up).

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}

    static constexpr Rect zero() { return {}; }
    static Rect null() {
        const double inf = std::numeric_limits<double>::infinity();
        return {inf, inf, 0, 0};
    }

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return std::fabs(size.width); }
    double height() const { return std::fabs(size.height); }
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double midX() const { return (minX() + maxX()) / 2; }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midY() const { return (minY() + maxY()) / 2; }
    bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
    bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

    Rect standardized() const { return {minX(), minY(), width(), height()}; }
    Rect offsetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }
    // Standardizes first so that the origin is the minimum corner and a positive inset moves every
    // edge inwards: {0, 0, 10, 10} by (2, 2) gives {2, 2, 6, 6}.
    Rect insetBy(double dx, double dy) const {
        Rect r = standardized();
        return {r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy};
    }
    // Half-open: the maximum edges are outside, so a point on the border of two adjoining
    // rectangles belongs to only one.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool contains(const Rect& r) const {
        return !r.isNull() && r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() &&
               r.maxY() <= maxY();
    }
    Rect intersection(const Rect& r) const {
        if (isNull() || r.isNull()) return null();
        double x0 = std::max(minX(), r.minX()), x1 = std::min(maxX(), r.maxX());
        double y0 = std::max(minY(), r.minY()), y1 = std::min(maxY(), r.maxY());
        // Strict comparison: rectangles that merely touch yield a zero-width or zero-height
        // result, not null. {0, 0, 10, 10} and {10, 0, 5, 5} give {10, 0, 0, 5}, which
        // intersects() rejects.
        if (x0 > x1 || y0 > y1) return null();
        return {x0, y0, x1 - x0, y1 - y0};
    }
    bool intersects(const Rect& r) const {
        Rect i = intersection(r);
        return !i.isNull() && i.size.width > 0 && i.size.height > 0;
    }
    Rect unionWith(const Rect& r) const {
        // Null is the identity here, so a union can be accumulated starting from null(). An empty
        // rectangle still stretches the result to its position.
        if (isNull()) return r;
        if (r.isNull()) return *this;
        double x0 = std::min(minX(), r.minX()), x1 = std::max(maxX(), r.maxX());
        double y0 = std::min(minY(), r.minY()), y1 = std::max(maxY(), r.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }

    // Compares stored members, so {10, 0, -10, 5} differs from {0, 0, 10, 5} though both cover the
    // same area.
    friend bool operator==(const Rect&, const Rect&) = default;
};
