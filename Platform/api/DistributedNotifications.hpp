#pragma once

#include "Platform/api/Observation.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>

// The distributed notification centre: notifications between processes, by name.

namespace ns {

struct DistributedNotification {
    std::string name;
    std::optional<std::string> object;
    std::map<std::string, std::string> userInfo;
};

// Posts a notification to every process that observes its name. `deliverImmediately` delivers it
// even to suspended observers; delivery to observers is asynchronous (next main-loop turn) either
// way, while the system's own reaction (e.g. Spotlight opening its panel) happens before the call
// returns.
void postDistributedNotification(const std::string& name, std::optional<std::string> object = std::nullopt,
                                 std::map<std::string, std::string> userInfo = {},
                                 bool deliverImmediately = true);

// Observes notifications of one name (an empty name observes all), called on the main loop.
Observation addDistributedNotificationObserver(const std::string& name,
                                               std::function<void(const DistributedNotification&)> observer);

} // namespace ns
