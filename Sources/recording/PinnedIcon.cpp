#include "Sources/recording/PinnedIcon.hpp"

// No stored form yet: a pin keeps no icon of its own and its application's icon stands in.
std::optional<std::vector<std::uint8_t>> PinnedIcon::pngData(const ui::ImagePtr&) {
    return std::nullopt;
}
