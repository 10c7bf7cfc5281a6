#include "Sources/pins/PinnedActionsController.hpp"

#include "Platform/api/Preferences.hpp"

std::optional<std::string> PinnedHotKeyController::pinName(const HotKeyShortcut&) const {
    return std::nullopt;
}

PinnedActionsController::PinnedActionsController()
    : store(std::make_unique<PinnedActionStore>(ns::standardUserDefaults())) {}

void PinnedActionsController::showManager(bool) {
    if (willShowManager) willShowManager();
}
