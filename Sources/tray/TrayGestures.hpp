#pragma once

#include "Platform/ui/Event.hpp"

#include <optional>

// One scroll event as the tray's swipe recogniser reads it.
struct TrayScrollSample {
    enum class Phase { began, changed, ended, none };

    TrayScrollSample() = default;
    TrayScrollSample(Phase phase, bool isMomentum, bool hasPreciseScrollingDeltas, double deltaX,
                     double deltaY, bool isDirectionInvertedFromDevice)
        : phase(phase), isMomentum(isMomentum), hasPreciseScrollingDeltas(hasPreciseScrollingDeltas),
          deltaX(deltaX), deltaY(deltaY), isDirectionInvertedFromDevice(isDirectionInvertedFromDevice) {}
    // A scroll-wheel event: may-begin counts as began, stationary as changed, cancelled as ended;
    // any momentum phase makes it momentum.
    explicit TrayScrollSample(const ui::InputEvent& event);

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
