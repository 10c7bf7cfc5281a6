#include "Platform/ui/view/Path.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui::view {
namespace {

// Segments per quarter turn of a flattened arc: fine enough that sampling at a tenth of a point
// near a corner of a few points' radius answers as the true arc would.
constexpr int segmentsPerQuarter = 16;

double length(Point v) {
    return std::hypot(v.x, v.y);
}

} // namespace

void Path::move(Point to) {
    subpaths_.push_back({{to}, false});
}

void Path::line(Point to) {
    if (subpaths_.empty() || subpaths_.back().isClosed) {
        const Point start = currentPoint();
        subpaths_.push_back({{start}, false});
    }
    subpaths_.back().points.push_back(to);
}

Point Path::currentPoint() const {
    if (subpaths_.empty()) return {};
    const auto& last = subpaths_.back();
    return last.isClosed ? last.points.front() : last.points.back();
}

void Path::arc(Point corner, Point towards, double radius) {
    const Point from = currentPoint();
    const Point u{from.x - corner.x, from.y - corner.y};
    const Point v{towards.x - corner.x, towards.y - corner.y};
    const double lu = length(u), lv = length(v);
    const double cross = u.x * v.y - u.y * v.x;
    if (!(radius > 0) || lu == 0 || lv == 0 || std::fabs(cross) < 1e-12 * lu * lv) {
        line(corner);
        return;
    }
    const Point ud{u.x / lu, u.y / lu}, vd{v.x / lv, v.y / lv};
    const double angle = std::acos(std::clamp(ud.x * vd.x + ud.y * vd.y, -1.0, 1.0)); // between the legs
    const double half = angle / 2;
    const double tangent = radius / std::tan(half);
    const Point t1{corner.x + ud.x * tangent, corner.y + ud.y * tangent};
    const Point t2{corner.x + vd.x * tangent, corner.y + vd.y * tangent};
    Point bisector{ud.x + vd.x, ud.y + vd.y};
    const double lb = length(bisector);
    bisector = {bisector.x / lb, bisector.y / lb};
    const double toCentre = radius / std::sin(half);
    const Point centre{corner.x + bisector.x * toCentre, corner.y + bisector.y * toCentre};

    line(t1);
    const double a1 = std::atan2(t1.y - centre.y, t1.x - centre.x);
    const double a2 = std::atan2(t2.y - centre.y, t2.x - centre.x);
    double sweep = a2 - a1;
    while (sweep > std::numbers::pi)
        sweep -= 2 * std::numbers::pi;
    while (sweep < -std::numbers::pi)
        sweep += 2 * std::numbers::pi;
    const int steps = std::max(
        1, static_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) * segmentsPerQuarter)));
    for (int k = 1; k < steps; ++k) {
        const double a = a1 + sweep * k / steps;
        subpaths_.back().points.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
    }
    subpaths_.back().points.push_back(t2);
}

void Path::close() {
    if (!subpaths_.empty()) subpaths_.back().isClosed = true;
}

void Path::add(const Path& other) {
    subpaths_.insert(subpaths_.end(), other.subpaths_.begin(), other.subpaths_.end());
}

bool Path::contains(Point p, FillRule rule) const {
    int winding = 0;
    int crossings = 0;
    for (const auto& sub : subpaths_) {
        const auto& pts = sub.points;
        for (std::size_t k = 0; k < pts.size(); ++k) {
            const Point a = pts[k];
            const Point b = pts[(k + 1) % pts.size()];
            // A ray to the right of the point; each edge counts once, half-open in y.
            if ((a.y <= p.y) == (b.y <= p.y)) continue;
            const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x <= p.x) continue;
            ++crossings;
            winding += b.y > a.y ? 1 : -1;
        }
    }
    return rule == FillRule::nonZero ? winding != 0 : (crossings % 2) == 1;
}

void Path::containsRow(double y, std::span<const double> xs, std::span<std::uint8_t> inside,
                       FillRule rule) const {
    // The row's crossings, left to right; a point counts those strictly to its right, as the ray
    // of `contains` does, so it is inside by the winding (or parity) of the crossings after it.
    struct Crossing {
        double x;
        int direction;
    };
    std::vector<Crossing> row;
    for (const auto& sub : subpaths_) {
        const auto& pts = sub.points;
        for (std::size_t k = 0; k < pts.size(); ++k) {
            const Point a = pts[k];
            const Point b = pts[(k + 1) % pts.size()];
            if ((a.y <= y) == (b.y <= y)) continue;
            row.push_back({a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y), b.y > a.y ? 1 : -1});
        }
    }
    std::sort(row.begin(), row.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
    // Winding and count of the crossings from index i on.
    std::vector<int> windingAfter(row.size() + 1, 0);
    for (std::size_t i = row.size(); i-- > 0;)
        windingAfter[i] = windingAfter[i + 1] + row[i].direction;
    std::size_t next = 0; // the first crossing strictly right of the current point
    for (std::size_t k = 0; k < xs.size() && k < inside.size(); ++k) {
        while (next < row.size() && row[next].x <= xs[k])
            ++next;
        const std::size_t count = row.size() - next;
        inside[k] = (rule == FillRule::nonZero ? windingAfter[next] != 0 : count % 2 == 1) ? 1 : 0;
    }
}

void Path::containsRow(double y, std::span<const double> xs, std::span<std::uint8_t> inside, Point origin,
                       Size scale, FillRule rule) const {
    std::vector<double> local(xs.size());
    for (std::size_t k = 0; k < xs.size(); ++k)
        local[k] = (xs[k] - origin.x) / scale.width;
    containsRow((y - origin.y) / scale.height, local, inside, rule);
}

} // namespace ui::view
