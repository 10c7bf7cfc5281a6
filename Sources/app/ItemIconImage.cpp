/*
 * Turns icon descriptions into drawable images, and finds an application's icon by its bundle
 * identifier.
 */
#include "Sources/app/ItemIconImage.hpp"

#include "Platform/api/Workspace.hpp"

ui::ImagePtr itemIconImage(const ItemIcon& icon) {
    switch (icon.kind) {
    case ItemIcon::Kind::symbol:
        return ui::Image::systemSymbol(icon.name, icon.accessibilityDescription);
    case ItemIcon::Kind::applicationIcon:
        return ui::Image::applicationIcon(icon.name);
    case ItemIcon::Kind::named:
        return ui::Image::named(icon.name);
    }
    return nullptr;
}

ui::ImagePtr applicationIconImage(const std::string& bundleIdentifier) {
    // The first running copy with an icon settles the result; the installed bundle is looked up
    // only when no running copy carries one.
    for (const auto& app : ns::runningApplications(bundleIdentifier))
        if (app.icon) return itemIconImage(*app.icon);
    const auto path = ns::urlForApplication(bundleIdentifier);
    const auto installed = path ? ns::iconForFile(*path) : std::nullopt;
    return installed ? itemIconImage(*installed) : nullptr;
}
