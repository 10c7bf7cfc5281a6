#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/ui/Raster.hpp"

#include <string>

namespace ui {

// System symbols drawn as small vector pictures, so that a picture of a toolbar reads as pencil,
// trash, chevrons, a record button and a pin rather than as letters. `box` is a square in raster
// pixels; `ink` paints the symbol, `accent` the marks a filled symbol carries inside its shape (the
// "!" of a filled warning triangle, the check of a filled circle): the first and second colours of
// a palette. Answers false, painting nothing, for a name no picture is drawn for.
bool drawSymbolGlyph(Raster& raster, const std::string& name, Rect box, Rgba ink, Rgba accent);

// Whether a picture is drawn for the symbol name.
bool hasSymbolGlyph(const std::string& name);

} // namespace ui
