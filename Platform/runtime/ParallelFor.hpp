#pragma once

#include "Platform/runtime/MainLoop.hpp"

#include <cstddef>
#include <functional>

namespace rt {

// Calls body(i) for every i in [0, n) and returns when all calls have ended (concurrentPerform).
// Calls may run at the same time: whatever they share must be guarded (results through a lock).
// The calls see the caller's task context, so isCancelled() and blockingWait() work inside them.
// The first exception thrown by a call is rethrown after all calls have ended.
void parallelFor(std::size_t n, const std::function<void(std::size_t)>& body, Execution execution);

// As above, with the execution of the current loop (or of the task's loop on a worker thread):
// serial in order on the simulated Mac, spread over threads in the threaded execution.
void parallelFor(std::size_t n, const std::function<void(std::size_t)>& body);

} // namespace rt
