#pragma once

#include "Platform/ui/Image.hpp"
#include "Platform/ui/Raster.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ui {

// A deterministic rendering of an image into a raster of the given pixel size; the image fills
// the whole raster (stretched, its aspect ratio not kept). Symbols, named images and application
// icons are painted from a colour derived from their name, so two applications never share one by
// accident; drawn images compose their layers (y up) with their fills; bitmaps are scaled.
Raster rasterize(const Image& image, int width, int height);

// PNG bytes as an image, read under libpng's error handling: nothing when the bytes do not decode
// or the picture is wider or taller than `maxSide` pixels (checked before anything is allocated).
std::optional<Raster> decodePNG(const std::vector<std::uint8_t>& data, int maxSide);

} // namespace ui
