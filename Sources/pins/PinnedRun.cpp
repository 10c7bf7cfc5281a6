// Running a pin: the blocking work done off the main actor.

#include "Platform/api/Workspace.hpp"
#include "Sources/pins/MenuSessions.hpp"
#include "Sources/pins/PinnedActionsController.hpp"

PinnedPressResult PinnedActionsController::perform(const PinnedAction& pin) {
    using F = PinnedRunFailure;
    const auto running = ns::runningApplications(pin.bundleIdentifier);
    if (pin.origin() == PinnedMenuOrigin::appMenuBar) {
        if (running.empty()) return F{F::AppNotRunning{pin.applicationName}};
        return AppMenuBarSession(running.front()).press(pin.path);
    }
    const auto items = LiveStatusItems::items(pin.bundleIdentifier);
    if (items.empty()) {
        if (!running.empty()) return F{F::StatusItemMissing{pin.applicationName}};
        return F{F::AppNotRunning{pin.applicationName}};
    }
    std::vector<PinnedStatusItemReference::Candidate> candidates;
    for (const auto& item : items)
        candidates.push_back({item.identifier, item.label});
    const auto position = pin.statusItem.select(candidates);
    if (!position) return F{F::StatusItemMissing{pin.applicationName}};
    StatusMenuSession session(items[*position]);
    if (!session.open(menuOpenTimeout)) {
        session.close();
        return F{F::MenuDidNotOpen{pin.applicationName}};
    }
    auto result = session.press(pin.path);
    if (std::holds_alternative<F>(result))
        session.close();
    else if (!session.waitUntilMenuCloses(closeWait))
        session.close();
    return result;
}
