#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The tray view's hover state: the cell under the pointer, kept across new root values of one
// presentation and cleared when a new presentation begins.
struct MenuBarTrayHoverState {
    std::optional<std::string> hoveredEntryID;
    // The cell whose button is held down (its style's pressed flag).
    std::optional<std::string> pressedEntryID;
    bool chevronHovered = false;
    std::int64_t presentation = 0;
};
