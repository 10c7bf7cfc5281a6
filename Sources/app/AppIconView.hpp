#pragma once

#include "Platform/ui/view/View.hpp"

#include <string>

// An application's icon fitted to a `size` square, or the "app" symbol in the secondary style
// when no icon can be found; looked up each time it is built, hidden from accessibility. The
// attention cards, the energy rows and the popovers show applications by it.
ui::view::View AppIconView(const std::string& bundleIdentifier, double size);
