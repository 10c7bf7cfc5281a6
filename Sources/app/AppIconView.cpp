/*
 * Looks up an application's icon by bundle identifier; size and accessibility are applied after
 * the fallback is chosen, so both variants take equal space.
 */
#include "Sources/app/AppIconView.hpp"

#include "Sources/app/ItemIconImage.hpp"

#include <utility>

using namespace ui::view;

View AppIconView(const std::string& bundleIdentifier, double size) {
    View icon;
    if (ui::ImagePtr image = applicationIconImage(bundleIdentifier))
        icon = ImageView(std::move(image)).resizable().aspectRatio(ContentMode::fit);
    else
        icon = SymbolImage("app").foregroundStyle(ui::Color::secondary());
    return icon.frame(size, size).accessibilityHidden(true);
}
