/*
 * Turns the style values into short strings, one describe() overload per type. Fonts and colours
 * are built up from parts, with default parts left out to keep the text brief; the plain
 * enumerations map to fixed words. Values that differ only in something unprinted give the same
 * string.
 */
#include "Platform/ui/Style.hpp"

#include <cstdio>

namespace ui {

namespace {
// %g keeps six significant digits and drops trailing zeros, so 13.0 prints as "13" and 0.5 as
// "0.5". Its longest output fits well within the buffer.
std::string number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}
} // namespace

std::string describe(FontWeight w) {
    switch (w) {
    case FontWeight::ultraLight:
        return "ultraLight";
    case FontWeight::thin:
        return "thin";
    case FontWeight::light:
        return "light";
    case FontWeight::regular:
        return "regular";
    case FontWeight::medium:
        return "medium";
    case FontWeight::semibold:
        return "semibold";
    case FontWeight::bold:
        return "bold";
    case FontWeight::heavy:
        return "heavy";
    case FontWeight::black:
        return "black";
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new weight is not handled.
    return "regular";
}

// Size always comes first, then whatever differs from the defaults. The text style is not printed:
// Font::headline() gives "system 13 bold", the same as a bold system font of 13.
std::string describe(const Font& f) {
    std::string s = "system " + number(f.size);
    if (f.weight != FontWeight::regular) s += " " + describe(f.weight);
    if (f.design == FontDesign::rounded) s += " rounded";
    if (f.design == FontDesign::monospaced) s += " monospaced";
    if (f.design == FontDesign::serif) s += " serif";
    if (f.italic) s += " italic";
    return s;
}

std::string describe(const Color& c) {
    std::string s;
    switch (c.kind) {
    case Color::Kind::named:
    case Color::Kind::hierarchical:
        s = c.name;
        break;
    case Color::Kind::rgb:
        // Components are stored as 0...1 and printed out of 255. rgb255(255, 128, 0, 0.5) with
        // opacity 0.5 gives "rgb(255,128,0,0.5)@0.5": alpha stays inside the brackets, opacity
        // follows the @.
        s = "rgb(" + number(c.r * 255) + "," + number(c.g * 255) + "," + number(c.b * 255);
        if (c.alpha != 1) s += "," + number(c.alpha);
        s += ")";
        break;
    }
    if (c.opacity != 1) s += "@" + number(c.opacity);
    return s;
}

// The suffix keeps these apart from font weights, which also have "thin" and "regular".
std::string describe(Material m) {
    switch (m) {
    case Material::ultraThin:
        return "ultraThinMaterial";
    case Material::thin:
        return "thinMaterial";
    case Material::regular:
        return "regularMaterial";
    case Material::thick:
        return "thickMaterial";
    case Material::ultraThick:
        return "ultraThickMaterial";
    case Material::bar:
        return "barMaterial";
    case Material::menu:
        return "menuMaterial";
    case Material::popover:
        return "popoverMaterial";
    case Material::hudWindow:
        return "hudWindowMaterial";
    case Material::sidebar:
        return "sidebarMaterial";
    }
    return "material";
}

std::string describe(ControlSize s) {
    switch (s) {
    case ControlSize::mini:
        return "mini";
    case ControlSize::small:
        return "small";
    case ControlSize::regular:
        return "regular";
    case ControlSize::large:
        return "large";
    case ControlSize::extraLarge:
        return "extraLarge";
    }
    return "regular";
}

} // namespace ui
