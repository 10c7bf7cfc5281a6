#pragma once

#include "Platform/api/Geometry.hpp"

#include <cstddef>
#include <optional>
#include <vector>

// Small numeric rules of the hiding engine, kept free of any platform state so that they can be
// checked on their own.
namespace HidingPolicy {

// How wide the spacer grows when the bar collapses: twice the widest screen, within 500...10000
// points, so that everything left of it leaves even the largest display. 3456 with no screen.
double collapsedSpacerLength(const std::vector<Rect>& screenFrames);

// How many passes one configuration apply may make over the detected items.
std::size_t applyPassLimit(std::size_t detectedItemCount);

// Decides when the control glyph has stopped moving: three valid samples in a row, each within
// 0.5 pt of the one before it. Samples are compared only with their predecessor.
class GlyphStabilitySampler {
  public:
    explicit GlyphStabilitySampler(std::optional<Rect> first);
    // Feeds the next sample; true once the run of agreeing samples reaches three.
    bool add(std::optional<Rect> sample);
    int runCount() const { return runCount_; }

  private:
    std::optional<Rect> previous_;
    int runCount_ = 0;
};

} // namespace HidingPolicy
