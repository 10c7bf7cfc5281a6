#include "Sources/pins/PinnedActionsController.hpp"

std::optional<std::string> PinnedHotKeyController::pinName(const HotKeyShortcut&) const {
    return std::nullopt;
}

PinnedActionsController::PinnedActionsController() = default;

void PinnedActionsController::showManager(bool) {
    if (willShowManager) willShowManager();
}
