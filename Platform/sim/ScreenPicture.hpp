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
// with the views laid beside them), the notch, then every shown window, panel and popover and the
// open menu, each from its views.
inline constexpr double pictureScale = 2;
ui::Raster screenPicture(Mac& mac, ui::Application* app);

// One surface alone, on a strip of desktop: "window" (with its title), "popover", "tray" (the tray
// panel) or "menu" (the open menu). The text says what is missing when there is no such surface.
std::variant<ui::Raster, std::string> surfacePicture(Mac& mac, ui::Application& app, const std::string& kind,
                                                     const std::string& title = "");

} // namespace sim
