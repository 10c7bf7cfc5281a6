#pragma once

#include <optional>

// One scroll event as the tray's swipe recogniser reads it.
struct TrayScrollSample {
    enum class Phase { began, changed, ended, none };
    Phase phase = Phase::none;
    bool isMomentum = false;
    bool hasPreciseScrollingDeltas = false;
    double deltaX = 0;
    double deltaY = 0;
    bool isDirectionInvertedFromDevice = false;
    friend bool operator==(const TrayScrollSample&, const TrayScrollSample&) = default;
};

enum class TraySwipe { up, down };

// Recognises a two-finger swipe: fingers on the trackpad only (precise deltas, no momentum), mostly
// vertical, 24 points of travel, at most one swipe per gesture.
struct TrayScrollGesture {
    double travel = 0; // positive for fingers moving up, whatever the scrolling preference
    bool hasFired = false;

    std::optional<TraySwipe> feed(const TrayScrollSample& sample);
    friend bool operator==(const TrayScrollGesture&, const TrayScrollGesture&) = default;
};

// A left button press that began inside the tuck chevron.
struct TrayChevronClick {
    bool isArmed = false;
};
