#pragma once

#include "Platform/ui/Image.hpp"

#include <cstdint>
#include <optional>
#include <vector>

// A pin's icon as stored with the pin.
struct PinnedIcon {
    static std::optional<std::vector<std::uint8_t>> pngData(const ui::ImagePtr& image);
};
