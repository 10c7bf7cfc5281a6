#pragma once

#include "Platform/ui/Image.hpp"
#include "Sources/items/MenuBarItem.hpp"

#include <string>

// The toolkit image a workspace icon names (a symbol, an application's icon, a named image); null
// when the system has no such image. Used wherever an item's or an application's icon is drawn: the
// tray's cells, the pins' menu and picker, a pin's failure alert.
ui::ImagePtr itemIconImage(const ItemIcon& icon);

// An application's icon: a running copy's, else the installed bundle's; null when neither is found.
ui::ImagePtr applicationIconImage(const std::string& bundleIdentifier);
