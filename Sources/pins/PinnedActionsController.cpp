#include "Sources/pins/PinnedActionsController.hpp"

#include "Platform/api/Preferences.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/ui/Application.hpp"

std::optional<std::string> PinnedHotKeyController::pinName(const HotKeyShortcut&) const {
    return std::nullopt;
}

PinnedActionsController::PinnedActionsController(std::unique_ptr<PinnedActionStore> given,
                                                 AccessibilityPermission* permission)
    : store(given ? std::move(given) : std::make_unique<PinnedActionStore>(ns::standardUserDefaults())),
      accessibilityPermission(permission ? *permission : AccessibilityPermission::shared()) {
    // Granting Accessibility clears the marks its absence left on pins, at once when it already is.
    const std::string denied = PinnedRunFailure{PinnedRunFailure::AccessibilityDenied{}}.message();
    auto last = std::make_shared<std::optional<bool>>();
    accessibilityObservation_ =
        accessibilityPermission.isTrusted.subscribe([this, denied, last](const bool& trusted) {
            if (*last == trusted) return;
            *last = trusted;
            if (trusted) store->clearFailures(denied);
        });
}

PinnedActionsController::~PinnedActionsController() {
    if (confirmation_) confirmation_->respond(1);
}

void PinnedActionsController::showManager(bool) {
    if (willShowManager) willShowManager();
}

void PinnedActionsController::closeManager() {
    notice_.dismiss();
}
