#pragma once

#include "Platform/runtime/Task.hpp"

// Notification Center's panel, which the user opens with a click on the clock. Any press Corvane
// posts (the drag of an item or of its own control) lands outside the panel and closes it under the
// user: whoever moves something in the bar waits here first.
namespace NotificationCenterPanel {

// The panel shows now (a passing banner does not count).
bool isOpen();

// Returns once the panel is closed, or after a long while open (a panel left open must not hold
// the bar's upkeep for good): false when the waiting task was cancelled.
rt::Task<bool> closed();

} // namespace NotificationCenterPanel
