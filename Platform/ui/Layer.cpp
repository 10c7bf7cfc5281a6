/*
 * Computes what an animated layer shows at a given moment. presentationValue() turns the time
 * since a group began into a fraction of its duration, bends it with the group's timing curve and
 * passes the result to the matching keyframes. Times passed as now must come from one clock, as
 * they are only compared with each other.
 */
#include "Platform/ui/Layer.hpp"

#include <algorithm>
#include <cmath>

namespace ui {

double TimingFunction::operator()(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    auto bezier = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    // Find the curve parameter whose x is t (x grows monotonically), then answer its y.
    double lo = 0, hi = 1, s = t;
    // Sixty halvings narrow the interval to about the precision of a double, with no need for a
    // derivative.
    for (int i = 0; i < 60; ++i) {
        s = (lo + hi) / 2;
        if (bezier(x1, x2, s) < t)
            lo = s;
        else
            hi = s;
    }
    return bezier(y1, y2, s);
}

double KeyframeAnimation::valueAt(double progress) const {
    if (values.empty()) return 0;
    // Without one key time per value there is nothing to interpolate against, so the first value
    // holds throughout.
    if (values.size() == 1 || keyTimes.size() != values.size()) return values.front();
    if (progress <= keyTimes.front()) return values.front();
    for (std::size_t i = 1; i < values.size(); ++i)
        if (progress <= keyTimes[i]) {
            // Values 0 and 10 at times 0.2 and 0.6 give 5 at progress 0.4.
            const double span = keyTimes[i] - keyTimes[i - 1];
            const double f = span > 0 ? (progress - keyTimes[i - 1]) / span : 1;
            return values[i - 1] + (values[i] - values[i - 1]) * f;
        }
    return values.back();
}

void GradientLayer::addAnimation(AnimationGroup group, const std::string& key, double now) {
    group.beginTime = now;
    animations_[key] = std::move(group);
}

const AnimationGroup* GradientLayer::animation(const std::string& key) const {
    const auto found = animations_.find(key);
    return found == animations_.end() ? nullptr : &found->second;
}

double GradientLayer::presentationValue(const std::string& keyPath, double model, double now) const {
    double value = model;
    for (const auto& [key, group] : animations_) {
        const double elapsed = now - group.beginTime;
        // A group stops counting at exactly its duration, and the model value returns. If several
        // running groups animate the same path, the one whose key sorts last wins.
        if (elapsed < 0 || elapsed >= group.duration || group.duration <= 0) continue;
        const double progress = group.timing(elapsed / group.duration);
        for (const auto& a : group.animations)
            if (a.keyPath == keyPath) value = a.valueAt(progress);
    }
    return value;
}

} // namespace ui
