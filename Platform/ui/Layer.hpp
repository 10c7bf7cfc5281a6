#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/ui/Style.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ui {

// Core Animation's timing curves: a cubic Bézier from (0, 0) to (1, 1).
struct TimingFunction {
    double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
    static TimingFunction linear() { return {0, 0, 1, 1}; }
    static TimingFunction easeIn() { return {0.42, 0, 1, 1}; }
    static TimingFunction easeOut() { return {0, 0, 0.58, 1}; }
    static TimingFunction easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
    // The eased progress at a linear progress t (0...1).
    double operator()(double t) const;
    friend bool operator==(const TimingFunction&, const TimingFunction&) = default;
};

// A keyframe animation of one key path ("opacity", "transform.scale"): values at key times,
// interpolated linearly between them.
struct KeyframeAnimation {
    std::string keyPath;
    std::vector<double> values;
    std::vector<double> keyTimes;
    double valueAt(double progress) const;
};

// A group of animations that run together for a duration, with one timing curve.
struct AnimationGroup {
    double duration = 0.25;
    TimingFunction timing = TimingFunction::linear();
    std::vector<KeyframeAnimation> animations;
    double beginTime = 0; // seconds of system uptime, set when added to a layer
};

// A gradient layer (CAGradientLayer): its look, its model opacity and the animations running on
// it by key. What it shows at an instant is the presentation value: the running animation's value
// where one animates the key path, the model value otherwise (an animation that ended no longer
// counts).
class GradientLayer {
  public:
    enum class Type { axial, radial, conic };

    Type type = Type::axial;
    std::vector<Color> colors;
    std::vector<double> locations;
    Point startPoint{0.5, 0};
    Point endPoint{0.5, 1};
    double opacity = 1;
    Rect frame;

    // Adds (or replaces) the animation under a key; it begins at `now`.
    void addAnimation(AnimationGroup group, const std::string& key, double now);
    void removeAllAnimations() { animations_.clear(); }
    const AnimationGroup* animation(const std::string& key) const;
    const std::map<std::string, AnimationGroup>& animations() const { return animations_; }

    double presentationOpacity(double now) const { return presentationValue("opacity", opacity, now); }
    double presentationScale(double now) const { return presentationValue("transform.scale", 1, now); }

  private:
    double presentationValue(const std::string& keyPath, double model, double now) const;
    std::map<std::string, AnimationGroup> animations_;
};

} // namespace ui
