#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/ui/Raster.hpp"
#include "Platform/ui/Style.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class Image;
// Images are reference objects, as on the Mac: code that must not change a shared image copies it.
using ImagePtr = std::shared_ptr<Image>;

// An image as Corvane hands it to buttons and views. Nothing is rasterised; an image remembers what
// it is (a system symbol, a named bundle image, an application's icon, a drawing composed of
// other images, or pixels decoded from data) and the attributes the code set on it.
class Image {
  public:
    enum class Kind { symbol, named, applicationIcon, drawn, bitmap };

    // One source image drawn into a rectangle of a composed image (y up, like AppKit drawing).
    struct Layer {
        ImagePtr source;
        Rect rect;
        std::optional<Color> fill; // filled over the source's opaque pixels (source-atop)
    };

    // A system symbol; null when the system has no symbol of that name.
    static ImagePtr systemSymbol(const std::string& name, const std::string& accessibilityDescription = "");
    // An image of the application bundle's resources; null when there is none of that name.
    static ImagePtr named(const std::string& name);
    // The icon of an application (its bundle identifier; empty for the current application).
    static ImagePtr applicationIcon(const std::string& bundleIdentifier = "");
    // An image drawn on demand from other images.
    static ImagePtr drawn(Size size, std::vector<Layer> layers);
    // Pixels kept as data (a decoded PNG), one point per pixel until the code sizes it.
    static ImagePtr bitmap(Raster pixels);

    // Bundle resources of the running application; shared by every simulated Mac in the process,
    // because they all run the same application.
    static void registerNamed(const std::string& name, ImagePtr image);
    static void unregisterNamed(const std::string& name);
    // The symbols the simulated system knows, and a way for a test to add one.
    static bool isKnownSymbol(const std::string& name);
    static void addKnownSymbol(const std::string& name);

    ImagePtr copy() const { return std::make_shared<Image>(*this); }

    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    Size size() const { return size_; }
    void setSize(Size s) { size_ = s; }
    bool isTemplate() const { return isTemplate_; }
    void setTemplate(bool t) { isTemplate_ = t; }
    const std::string& accessibilityDescription() const { return accessibilityDescription_; }
    void setAccessibilityDescription(std::string d) { accessibilityDescription_ = std::move(d); }
    const std::vector<Layer>& layers() const { return layers_; }
    // A bitmap's pixels; null for the other kinds.
    const std::shared_ptr<const Raster>& pixels() const { return pixels_; }
    // Symbol configuration (point size and weight), when one was applied.
    std::optional<double> symbolPointSize() const { return symbolPointSize_; }
    std::optional<FontWeight> symbolWeight() const { return symbolWeight_; }
    ImagePtr withSymbolConfiguration(double pointSize, FontWeight weight) const;
    // A symbol's palette configuration: its layers take these colours in order (the primary
    // layer the first); empty for a symbol drawn in one colour.
    const std::vector<Color>& paletteColors() const { return paletteColors_; }
    ImagePtr withPaletteColors(std::vector<Color> colors) const;

    // A short description for logs and the text renderer, e.g. "symbol chevron.left.2".
    std::string describe() const;

    Image(Kind kind, std::string name, Size size) : kind_(kind), name_(std::move(name)), size_(size) {}

  private:
    Kind kind_;
    std::string name_;
    Size size_;
    bool isTemplate_ = false;
    std::string accessibilityDescription_;
    std::vector<Layer> layers_;
    std::shared_ptr<const Raster> pixels_;
    std::optional<double> symbolPointSize_;
    std::optional<FontWeight> symbolWeight_;
    std::vector<Color> paletteColors_;
};

} // namespace ui
