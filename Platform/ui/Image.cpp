/*
 * Builds image descriptions and keeps two process-wide registries, one of images by name and one
 * of symbol names. The factories fill in a new Image according to its kind; no pixels are drawn
 * here. The methods that add symbol settings work on a copy, so an image already handed out keeps
 * its own. One mutex guards both registries, and each public registry function takes it for itself
 * and drops it on return.
 */
#include "Platform/ui/Image.hpp"

#include <map>
#include <mutex>
#include <set>

namespace ui {

namespace {

// The mutex is not recursive, so code that holds it must not call another function that locks it.
// As a function-local static it is built on first use, which lets static initialisers in other
// files register images.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

// Callers must hold registryMutex() for as long as they use the returned reference.
std::map<std::string, ImagePtr>& namedImages() {
    static std::map<std::string, ImagePtr> images;
    return images;
}

// The list seeds the set once, on the first call; names added later stay until the process ends.
// Callers must hold registryMutex().
std::set<std::string>& knownSymbols() {
    static std::set<std::string> symbols = {
        "app",
        "app.dashed",
        "app.badge",
        "arrow.clockwise",
        "arrow.counterclockwise",
        "battery.100percent",
        "battery.25percent",
        "bell",
        "bolt.fill",
        "checkmark",
        "checkmark.circle",
        "checkmark.circle.fill",
        "chevron.down",
        "chevron.left",
        "chevron.left.2",
        "chevron.right",
        "chevron.right.2",
        "chevron.up",
        "chevron.up.chevron.down",
        "circle",
        "circle.fill",
        "clock",
        "command",
        "ellipsis",
        "ellipsis.circle",
        "exclamationmark.circle",
        "exclamationmark.triangle",
        "exclamationmark.triangle.fill",
        "eye",
        "eye.slash",
        "gear",
        "gearshape",
        "gearshape.fill",
        "hand.raised.fill",
        "info.circle",
        "keyboard",
        "leaf",
        "leaf.fill",
        "line.3.horizontal",
        "lock",
        "lock.fill",
        "magnifyingglass",
        "menubar.arrow.up.rectangle",
        "menubar.dock.rectangle",
        "menubar.rectangle",
        "minus",
        "minus.circle",
        "pencil",
        "moon.fill",
        "pin",
        "pin.fill",
        "pin.slash",
        "plus",
        "plus.circle",
        "power",
        "questionmark.circle",
        "record.circle",
        "record.circle.fill",
        "speaker.wave.2",
        "square.grid.2x2",
        "star",
        "star.fill",
        "sun.max",
        "switch.2",
        "trash",
        "wave.3.right",
        "wifi",
        "xmark",
        "xmark.circle",
        "xmark.circle.fill",
    };
    return symbols;
}

} // namespace

// isKnownSymbol() takes and releases the registry lock, so this function must not hold it around
// the call. The 16 by 16 size is a starting value that withSymbolConfiguration() replaces in its
// copy.
ImagePtr Image::systemSymbol(const std::string& name, const std::string& accessibilityDescription) {
    if (!isKnownSymbol(name)) return nullptr;
    auto image = std::make_shared<Image>(Kind::symbol, name, Size{16, 16});
    image->accessibilityDescription_ = accessibilityDescription;
    image->isTemplate_ = true; // symbols take the foreground colour, like template images
    return image;
}

// Hands out the registered object itself, not a copy, so a setter called on the result changes the
// image for everyone who looked it up. The pointer is copied under the lock, and a later
// unregisterNamed() leaves the caller's image alive.
ImagePtr Image::named(const std::string& name) {
    std::lock_guard lock(registryMutex());
    auto it = namedImages().find(name);
    return it == namedImages().end() ? nullptr : it->second;
}

// Consults no registry and never answers null: an unknown identifier still gives an image.
ImagePtr Image::applicationIcon(const std::string& bundleIdentifier) {
    return std::make_shared<Image>(Kind::applicationIcon, bundleIdentifier, Size{128, 128});
}

// Layers keep shared pointers to their sources, so a later change to a source shows the next time
// the drawing is rasterised.
ImagePtr Image::drawn(Size size, std::vector<Layer> layers) {
    auto image = std::make_shared<Image>(Kind::drawn, "", size);
    image->layers_ = std::move(layers);
    return image;
}

ImagePtr Image::bitmap(Raster pixels) {
    // The size must be read before the pixels are moved away below.
    const Size size{double(pixels.width()), double(pixels.height())};
    auto image = std::make_shared<Image>(Kind::bitmap, "", size);
    // Copies of the image share this one constant raster, so copying a bitmap does not duplicate
    // its pixels.
    image->pixels_ = std::make_shared<const Raster>(std::move(pixels));
    return image;
}

// Replaces an existing entry of the same name; code that already holds the earlier image keeps it.
void Image::registerNamed(const std::string& name, ImagePtr image) {
    std::lock_guard lock(registryMutex());
    namedImages()[name] = std::move(image);
}

void Image::unregisterNamed(const std::string& name) {
    std::lock_guard lock(registryMutex());
    namedImages().erase(name);
}

bool Image::isKnownSymbol(const std::string& name) {
    std::lock_guard lock(registryMutex());
    return knownSymbols().count(name) != 0;
}

void Image::addKnownSymbol(const std::string& name) {
    std::lock_guard lock(registryMutex());
    knownSymbols().insert(name);
}

// The copy's size becomes a square of the point size, so 13 gives 13 by 13 and any earlier
// setSize() is overridden.
ImagePtr Image::withSymbolConfiguration(double pointSize, FontWeight weight) const {
    auto image = copy();
    image->symbolPointSize_ = pointSize;
    image->symbolWeight_ = weight;
    image->size_ = {pointSize, pointSize};
    return image;
}

// Accepts any number of colours on any kind of image; the rasteriser uses them only for a symbol
// with at least two.
ImagePtr Image::withPaletteColors(std::vector<Color> colors) const {
    auto image = copy();
    image->paletteColors_ = std::move(colors);
    return image;
}

// Recurses into the layers of a drawn image, giving for example "drawn [symbol leaf] [image
// logo]". Layers without a source are left out.
std::string Image::describe() const {
    switch (kind_) {
    case Kind::symbol:
        return "symbol " + name_;
    case Kind::named:
        return "image " + name_;
    case Kind::applicationIcon:
        return name_.empty() ? std::string("app icon") : "app icon " + name_;
    case Kind::drawn: {
        std::string s = "drawn";
        for (const auto& layer : layers_) {
            if (!layer.source) continue;
            s += " [" + layer.source->describe();
            if (layer.fill) s += " filled " + ui::describe(*layer.fill);
            s += "]";
        }
        return s;
    }
    // The public constructor can make a bitmap without pixels, which reads "bitmap 0x0".
    case Kind::bitmap:
        return "bitmap " + std::to_string(pixels_ ? pixels_->width() : 0) + "x" +
               std::to_string(pixels_ ? pixels_->height() : 0);
    }
    return "image";
}

} // namespace ui
