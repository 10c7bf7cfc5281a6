// Notification Center's panel, read off the window list: its process owns a tall window while it
// shows.
#include "Sources/items/NotificationCenterPanel.hpp"

#include "Platform/api/WindowList.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Sleep.hpp"

#include <algorithm>
#include <cstdint>

namespace {

// A window of Notification Center taller than this is its panel, not a passing banner.
constexpr double panelHeight = 300;
// While the panel shows it is looked at this often, for this long at most.
constexpr double pollInterval = 0.5;
constexpr double pollLimit = 120;

} // namespace

namespace NotificationCenterPanel {

bool isOpen() {
    const auto centers = ns::runningApplications("com.apple.notificationcenterui");
    if (centers.empty()) return false;
    const std::int32_t pid = centers.front().processIdentifier;
    const auto windows = cg::copyWindowInfo(cg::WindowListOptions::onScreenOnly |
                                                cg::WindowListOptions::excludeDesktopElements,
                                            cg::nullWindowID);
    return std::any_of(windows.begin(), windows.end(), [pid](const cg::WindowInfo& window) {
        return window.ownerPID == pid && window.bounds.height() > panelHeight;
    });
}

rt::Task<bool> closed() {
    for (double waited = 0; waited < pollLimit && isOpen(); waited += pollInterval) {
        const bool slept = co_await rt::sleepFor(rt::seconds(pollInterval));
        if (!slept) co_return false;
    }
    co_return !rt::isCancelled();
}

} // namespace NotificationCenterPanel
