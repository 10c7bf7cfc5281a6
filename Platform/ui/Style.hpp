#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

// Fonts, colours and the small style enumerations that AppKit controls and declarative views share.
// They are kept as plain values: nothing is drawn, but every size, weight and colour a view was
// given can be read back by a test or printed by the text renderer.

namespace ui {

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
enum class FontDesign { standard, rounded, monospaced, serif };

// The platform's text styles, with the point sizes they have on the Mac.
enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    subheadline,
    body,
    callout,
    footnote,
    caption,
    caption2
};

struct Font {
    double size = 13;
    FontWeight weight = FontWeight::regular;
    FontDesign design = FontDesign::standard;
    std::optional<TextStyle> textStyle; // set when the font was made from a text style
    bool italic = false;

    static Font system(double size, FontWeight weight = FontWeight::regular,
                       FontDesign design = FontDesign::standard) {
        return Font{size, weight, design, std::nullopt, false};
    }
    static Font style(TextStyle style);
    static Font body() { return style(TextStyle::body); }
    static Font callout() { return style(TextStyle::callout); }
    static Font headline() { return style(TextStyle::headline); }
    static Font caption() { return style(TextStyle::caption); }
    static Font footnote() { return style(TextStyle::footnote); }
    // NSFont.systemFontSize and smallSystemFontSize.
    static constexpr double systemFontSize = 13;
    static constexpr double smallSystemFontSize = 11;

    Font weighted(FontWeight w) const {
        Font f = *this;
        f.weight = w;
        return f;
    }
    Font bold() const { return weighted(FontWeight::bold); }
    Font withDesign(FontDesign d) const {
        Font f = *this;
        f.design = d;
        return f;
    }

    friend bool operator==(const Font&, const Font&) = default;
};

inline Font Font::style(TextStyle s) {
    Font f;
    f.textStyle = s;
    switch (s) {
    case TextStyle::largeTitle:
        f.size = 26;
        break;
    case TextStyle::title:
        f.size = 22;
        break;
    case TextStyle::title2:
        f.size = 17;
        break;
    case TextStyle::title3:
        f.size = 15;
        break;
    case TextStyle::headline:
        f.size = 13;
        f.weight = FontWeight::bold;
        break;
    case TextStyle::subheadline:
        f.size = 11;
        break;
    case TextStyle::body:
        f.size = 13;
        break;
    case TextStyle::callout:
        f.size = 12;
        break;
    case TextStyle::footnote:
        f.size = 10;
        break;
    case TextStyle::caption:
        f.size = 10;
        break;
    case TextStyle::caption2:
        f.size = 10;
        break;
    }
    return f;
}

std::string describe(FontWeight w);
std::string describe(const Font& f);

// A colour: one of the platform's named (semantic) colours, a hierarchical foreground style, or
// sRGB components; each with an opacity on top.
struct Color {
    enum class Kind { named, hierarchical, rgb };
    Kind kind = Kind::named;
    std::string name =
        "clear"; // named: "accent", "orange", "windowBackground", ...; hierarchical: "primary"...
    double r = 0, g = 0, b = 0; // rgb components, 0...1
    double alpha = 1;           // the components' own alpha
    double opacity = 1;         // applied on top (`.opacity(_)`)

    static Color named(std::string n) {
        Color c;
        c.name = std::move(n);
        return c;
    }
    static Color hierarchical(std::string n) {
        Color c;
        c.kind = Kind::hierarchical;
        c.name = std::move(n);
        return c;
    }
    // Components out of 255, as design tables give them.
    static Color rgb255(double red, double green, double blue, double a = 1) {
        Color c;
        c.kind = Kind::rgb;
        c.name.clear();
        c.r = red / 255;
        c.g = green / 255;
        c.b = blue / 255;
        c.alpha = a;
        return c;
    }
    static Color rgb(double red, double green, double blue, double a = 1) {
        return rgb255(red * 255, green * 255, blue * 255, a);
    }

    static Color clear() { return named("clear"); }
    static Color white() { return named("white"); }
    static Color black() { return named("black"); }
    static Color red() { return named("red"); }
    static Color orange() { return named("orange"); }
    static Color yellow() { return named("yellow"); }
    static Color green() { return named("green"); }
    static Color blue() { return named("blue"); }
    static Color gray() { return named("gray"); }
    static Color accent() { return named("accent"); }
    static Color windowBackground() { return named("windowBackground"); }
    static Color controlBackground() { return named("controlBackground"); }
    static Color primary() { return hierarchical("primary"); }
    static Color secondary() { return hierarchical("secondary"); }
    static Color tertiary() { return hierarchical("tertiary"); }
    static Color quaternary() { return hierarchical("quaternary"); }

    Color withOpacity(double o) const {
        Color c = *this;
        c.opacity *= o;
        return c;
    }
    Color withAlpha(double a) const {
        Color c = *this;
        c.alpha = a;
        return c;
    }

    bool isClear() const { return (kind == Kind::named && name == "clear") || alpha * opacity == 0; }
    friend bool operator==(const Color&, const Color&) = default;
};

std::string describe(const Color& c);

// Background materials (the platform's blurred fills).
enum class Material { ultraThin, thin, regular, thick, ultraThick, bar, menu, popover, hudWindow, sidebar };
std::string describe(Material m);

enum class ControlSize { mini, small, regular, large, extraLarge };
std::string describe(ControlSize s);

// Where a text that does not fit its lines loses characters, replaced by one "…".
enum class TruncationMode { head, middle, tail };

// Appearance of the effective view tree; the text renderer and drawing code read it.
enum class Appearance { aqua, darkAqua };

} // namespace ui
