#pragma once

#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Cancellation.hpp"
#include "Platform/runtime/Clock.hpp"

// The waits of the blocking actuation code (activator, mover, window-server bridge). They run in
// detached work, so they block their thread rather than suspend; slices of at most 10 ms keep a
// cancellation from waiting longer than that.
namespace ActuationWaits {

// Blocks until system uptime reaches now + `seconds`; false as soon as the task is cancelled.
inline bool sleepUnlessCancelled(double seconds) {
    return rt::blockingWait(rt::seconds(seconds));
}

// Seconds of system uptime (monotonic): the clock every deadline here is measured on.
inline double uptime() {
    return ns::systemUptime();
}

inline bool isCancelled() {
    return rt::isCancelled();
}

} // namespace ActuationWaits
