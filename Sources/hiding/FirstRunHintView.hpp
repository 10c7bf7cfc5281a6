#pragma once

#include "Platform/ui/view/View.hpp"

#include <functional>

// The small popover under the control item after the first-run default hid the items: where they
// went and how to choose which ones show.
struct FirstRunHintView {
    static constexpr const char* message =
        "Your menu bar items are tucked away here. Click to choose which ones show.";

    std::function<void()> onDismiss;

    ui::view::View body() const;
};
