#pragma once

#include "Platform/ui/Raster.hpp"

#include <string>
#include <variant>

namespace ui {
class Application;
}

namespace sim {

class Mac;

// Pictures of the simulated screen at 2 pixels per point: the desktop, the menu bar with every
// status item at its frame (other applications' from their titles and icons, Corvane's buttons
// with the views laid beside them), the notch, then every shown window, panel and popover, the
// menus other applications have open (above the windows they cover) and Corvane's open menu.
inline constexpr double pictureScale = 2;
ui::Raster screenPicture(Mac& mac, ui::Application* app);
// The menus other applications have open, as the text picture prints menus, back to front.
std::string otherMenusText(const Mac& mac);

// One surface alone, on a strip of desktop: "window" (with its title), "popover", "tray" (the tray
// panel, with what other applications' open menus cover of it) or "menu" (Corvane's open menu).
// The text says what is missing when there is no such surface.
std::variant<ui::Raster, std::string> surfacePicture(Mac& mac, ui::Application& app, const std::string& kind,
                                                     const std::string& title = "");

} // namespace sim
