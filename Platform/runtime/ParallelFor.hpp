#pragma once

#include "Platform/runtime/MainLoop.hpp"

#include <cstddef>
#include <functional>

namespace rt {

// Calls body(i) for every i in [0, n) and returns when all calls have ended (concurrentPerform).
// Calls may run at the same time: whatever they share must be guarded (results through a lock).
// The calls see the caller's task context and per-thread state, so isCancelled() and
// blockingWait() work inside them. Inside blocking work that runs in lockstep with a loop (see
// MainLoop) the calls run in lockstep too, whatever the execution: in index order on the caller
// until one waits, when another piece takes the next indices, so waits overlap on the time line.
// The first exception thrown by a call is rethrown after all calls have ended.
void parallelFor(std::size_t n, const std::function<void(std::size_t)>& body, Execution execution);

// As above, with the execution of the current loop (or of the task's loop on a worker thread):
// serial in order on the loop's own thread, in lockstep inside blocking work, spread over threads
// in the threaded execution.
void parallelFor(std::size_t n, const std::function<void(std::size_t)>& body);

} // namespace rt
