/*
 * Turns screen widths, item counts and glyph frames into limits and decisions. The sampler alone
 * keeps state, its last sample and run length, so samples must be fed in order.
 */
#include "Sources/hiding/HidingPolicy.hpp"

#include <algorithm>
#include <cmath>

namespace HidingPolicy {

double collapsedSpacerLength(const std::vector<Rect>& screenFrames) {
    if (screenFrames.empty()) return 3456;
    double widest = 0;
    for (const Rect& f : screenFrames)
        widest = std::max(widest, f.width());
    // Screens 1512 and 2560 wide give 5120; one 200 wide would give 400 and is raised to 500.
    return std::clamp(widest * 2, 500.0, 10000.0);
}

std::size_t applyPassLimit(std::size_t detectedItemCount) {
    return std::min<std::size_t>(detectedItemCount + 2, 64);
}

GlyphStabilitySampler::GlyphStabilitySampler(std::optional<Rect> first)
    : previous_(first), runCount_(first ? 1 : 0) {}

bool GlyphStabilitySampler::add(std::optional<Rect> sample) {
    if (!sample) {
        // A missing sample breaks the run, and the next valid one starts again at 1.
        runCount_ = 0;
    } else if (!previous_) {
        runCount_ = 1;
    } else {
        const Rect& p = *previous_;
        const Rect& n = *sample;
        const bool same = std::fabs(p.minX() - n.minX()) <= 0.5 && std::fabs(p.minY() - n.minY()) <= 0.5 &&
                          std::fabs(p.width() - n.width()) <= 0.5 &&
                          std::fabs(p.height() - n.height()) <= 0.5;
        runCount_ = same ? runCount_ + 1 : 1;
    }
    previous_ = sample;
    return runCount_ >= 3;
}

} // namespace HidingPolicy
