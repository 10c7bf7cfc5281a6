#include "Sources/app/ItemIconImage.hpp"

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
