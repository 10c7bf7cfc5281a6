/*
 * Builds a pin for tests from plain menu titles, giving no step an identifier, so its path can be
 * matched by title alone.
 */
#pragma once

#include "Sources/pins/PinnedAction.hpp"

#include <string>
#include <vector>

// A pin of the "pins" profile's Lanternfly status-item menu.
inline PinnedAction lanternflyPin(const std::string& name, const std::vector<std::string>& titles,
                                  bool confirmed = true) {
    PinnedAction pin;
    // A new id per call keeps two pins with equal paths apart.
    pin.id = rt::Uuid::generate();
    pin.name = name;
    pin.bundleIdentifier = "com.lanternfly.player";
    pin.applicationName = "Lanternfly";
    pin.statusItem = {std::string("com.lanternfly.player.status"), std::string("Lanternfly"), 0};
    for (const auto& title : titles)
        pin.path.push_back({title, std::nullopt});
    pin.hasConfirmedFirstRun = confirmed;
    return pin;
}
