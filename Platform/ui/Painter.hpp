#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/ui/Image.hpp"
#include "Platform/ui/Raster.hpp"
#include "Platform/ui/Style.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class Button;
class Menu;
class View;
class Window;

// A colour as it paints in an appearance: named and hierarchical colours take the platform's
// light or dark values; sRGB colours stay as they are. Opacity and alpha are multiplied in.
Rgba resolveColor(const Color& color, Appearance appearance);
// What a material paints where nothing can blur: a translucent tint of its tone in an appearance.
Rgba materialTint(Material material, Appearance appearance);

// What a view's draw() draws with, in the view's own coordinates (y up unless the view is
// flipped), as AppKit's current graphics context.
class GraphicsContext {
  public:
    struct Stop {
        Color color;
        double location = 0;
    };

    virtual ~GraphicsContext() = default;
    virtual Appearance appearance() const = 0;
    virtual void fillRoundedRect(Rect rect, double radius, const Color& color) = 0;
    virtual void fillOval(Rect rect, const Color& color) = 0;
    // An image at a size, optionally tinted wherever it is opaque.
    virtual void drawImage(const ImagePtr& image, Rect rect, std::optional<Color> tint = std::nullopt) = 0;
    // One line of text whose bottom-left is at `origin`.
    virtual void drawText(const std::string& text, Point origin, const Font& font, const Color& color) = 0;
    // A radial gradient filling the ellipse inscribed in `rect`.
    virtual void fillRadialGradient(Rect rect, const std::vector<Stop>& stops, double opacity) = 0;
};

// A context that keeps what was drawn, for tests that pin colours and geometry.
class RecordingContext final : public GraphicsContext {
  public:
    struct Op {
        enum class Kind { roundedRect, oval, image, text, radialGradient };
        Kind kind = Kind::roundedRect;
        Rect rect;
        double radius = 0;
        Color color;
        std::string text; // the text, or the image's name
        Font font;
        std::vector<Stop> stops;
        double opacity = 1;
    };

    explicit RecordingContext(Appearance appearance = Appearance::aqua) : appearance_(appearance) {}
    Appearance appearance() const override { return appearance_; }
    void fillRoundedRect(Rect rect, double radius, const Color& color) override;
    void fillOval(Rect rect, const Color& color) override;
    void drawImage(const ImagePtr& image, Rect rect, std::optional<Color> tint) override;
    void drawText(const std::string& text, Point origin, const Font& font, const Color& color) override;
    void fillRadialGradient(Rect rect, const std::vector<Stop>& stops, double opacity) override;

    std::vector<Op> ops;

  private:
    Appearance appearance_;
};

// Paints the toolkit's surfaces into a raster: windows, panels and popovers from their views
// (declarative trees from their laid-out frames), menus, and status bar buttons with the views
// laid beside them. The raster covers `area` of the screen (top-left coordinates, points) at
// `scale` pixels per point; `flipLine` is the primary screen's top in AppKit coordinates.
class Painter {
  public:
    Painter(Raster& raster, Rect area, double scale, double flipLine);

    // A window with its frame, title bar and content.
    void paintWindow(const Window& window);
    // A menu whose top-left corner is at `topLeft` (AppKit screen coordinates); answers its frame
    // (top-left coordinates). It takes the size its items need, or the size of the frame given
    // (another application's menu, whose window the window server placed), its rows sharing it.
    Rect paintMenu(const Menu& menu, Point topLeft, Appearance appearance,
                   std::optional<Size> frame = std::nullopt);
    // A view and its subviews, at the view's place on screen, as faint as what holds it.
    void paintView(View& view, double inheritedAlpha = 1);
    // The size a menu takes on screen.
    static Size menuSize(const Menu& menu);

    // AppKit screen rectangle -> raster pixels.
    Rect toRaster(Rect appKit) const;
    double scale() const { return scale_; }
    Raster& raster() { return raster_; }

    // Text as the pictures draw it: the font's size and weight, the colour resolved.
    void text(const std::string& text, Rect pixels, const Font& font, Rgba color, double alignment = 0);
    // The point size at which the text fits a width (pixels); the font's own size when it does.
    double fittingSize(const std::string& text, const Font& font, double widthPixels) const;
    // A system symbol as its picture (SymbolGlyphs), the accent colouring the marks inside a filled
    // one; a name without a picture shows as a dashed box with its initials.
    void symbol(const std::string& name, Rect pixels, Rgba color, std::optional<Rgba> accent = std::nullopt);
    // An image in a colour (symbols and template images take it); pictures of their own (icons,
    // bitmaps, drawn layers) take the opacity alone. `shownFor` is what the view holding it says
    // it shows (its accessibility label), if anything.
    void image(const ImagePtr& image, Rect pixels, Rgba color, double opacity = 1,
               const std::string& shownFor = {});

    // What an application's icon shows, by its bundle identifier and what the view holding it says
    // it shows: a symbol name, or a name whose initials stand for it (as `symbol` draws them).
    // Unset, or with no answer, an application's icon is a plain tile, one like every other.
    std::function<std::optional<std::string>(const std::string& bundleIdentifier,
                                             const std::string& shownFor)>
        applicationIconFace;

  private:
    void windowShadow(Rect pixels, double radius);
    void paintButton(const Button& button, Rect pixels, Appearance appearance, double alpha);

    Raster& raster_;
    Rect area_;
    double scale_;
    double flipLine_;
};

} // namespace ui
