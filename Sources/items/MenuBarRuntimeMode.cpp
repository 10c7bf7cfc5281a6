/*
 * Asks for the running system's major version at each call and applies the header's threshold.
 */
#include "Sources/items/MenuBarRuntimeMode.hpp"

#include "Platform/api/Workspace.hpp"

MenuBarRuntimeMode currentMenuBarRuntimeMode() {
    return menuBarRuntimeMode(static_cast<int>(ns::operatingSystemVersion().majorVersion));
}
