#pragma once

#include <cstdint>

// The presses of tray cells: only the press whose number is the latest acts; pressing from the
// start of a press until its result arrives.
struct TrayPressTracker {
    std::int64_t latestPress = 0;
    bool isPressing = false;
};
