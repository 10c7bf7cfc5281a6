#pragma once

// The scan's state: the running scan loop, a request for one more pass, whether any scan has
// completed, and which applications had menu extras to report. Seen only by the scan's own manager
// file; the rest of the manager asks through hasCompletedScan() and the members in the scan block.
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/hiding/NotchRescue.hpp"

struct MenuBarManager::ScanState {
    rt::SharedTask<void> loop;
    bool needsRescan = false;
    bool hasCompletedScan = false;
    // The published items were read (in part) while the divider-mode bar was collapsed.
    bool sawBarCollapsed = false;
    ExtrasPresenceCache extrasPresenceCache;
};
