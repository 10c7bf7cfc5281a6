/*
 * Polls a caller's busy check every 100 ms, without sleeping if already idle.
 */
#include "Sources/hiding/NotchTray.hpp"

#include "Platform/runtime/Sleep.hpp"

#include <chrono>

rt::Task<void> untilTrayIdle(std::function<bool()> isTrayBusy) {
    while (isTrayBusy()) {
        const bool slept = co_await rt::sleepFor(std::chrono::milliseconds(100));
        // Looks the same as idle to the caller, which must check cancellation itself.
        if (!slept) co_return;
    }
}
