#pragma once

#include "Platform/runtime/Task.hpp"
#include "Sources/items/MenuBarAgentScanner.hpp"
#include "Sources/items/MenuBarItem.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <string>

// One scan of the menu bar agent, with the icons of the applications it saw.
struct HostedScan {
    MenuBarAgentScanResult scan;
    std::map<std::string, ItemIcon> icons;
};

// What the hiding core asks of the native-visibility mode: taking an agent scan, the restriction
// while expanded, the launches it watches, and stopping for a quit. The native mode's controller is
// the one implementation; the hiding core's files reach it only through this.
class NativeMode {
  public:
    // Publishes an agent scan as the detected items, with the items the agent left without a slot,
    // and brings the expanded rescue up to date.
    virtual rt::Task<void> publishHostedScan(HostedScan hosted) = 0;
    // Whoever read the agent (a scan, the keeper pinning the control): the clock's frame is taken
    // from the latest read, so that a click on any part of a clock that widened is known as one.
    virtual void noteClockFrames(const MenuBarAgentScanResult& read) = 0;
    // The control's window moved with the bar while the restriction holds (an item beside it, the
    // clock, grew or shrank): the bar is read again so that what stands in it is current.
    virtual void barMovedUnderControl() = 0;

    // Starts watching the pointer for clicks on the clock (native mode only).
    virtual void observePointerForClockLift() = 0;
    // Makes a running native collapse stale and stops the clock lift and the expanded rescue.
    virtual void supersedeCollapse() = 0;
    virtual bool hasRestriction() const = 0;
    // The first-run hint that hangs from the control closed: the control may move again.
    virtual void firstRunHintDidClose() = 0;
    // Corvane's control moved or changed its width and stands outside the lane, the user's hand up:
    // collapsed it is pinned beside the notch again (done once the pin's move was posted, or none
    // could be), expanded the rescue takes it out of the notch.
    virtual rt::Task<void> keepControlInLane() = 0;
    // Expanded, the rescue's last move of the control was posted and left it where it stood: macOS
    // refused it. Asked again by the keeper, which paces its tries, the rescue tries that spot anew.
    virtual bool controlRescueRefused() const = 0;
    // A collapse is on its way, or the control's pin beside the notch after one: the control may
    // still stand where the expanded bar had it.
    virtual bool isSeatingControl() const = 0;
    // Something the user has open keeps the control where it stands for now (Notification Center
    // opened through the clock, the first-run hint, a tray press): no move of it may be made, and
    // none refused.
    virtual bool isHoldingControl() const = 0;
    // The screens changed: the applications kept out to make room for the control come back.
    virtual void releaseRoomForControl() = 0;
    // Whether this system exposes the interface the native mode restricts the bar through.
    virtual bool hasVisibilityInterface() = 0;

    // Applies the current expanded plan, or releases the restriction without one; the apply task
    // (empty when none was started).
    virtual rt::TaskHandle<void> syncExpandedRestriction() = 0;

    // Launches and terminations, with the uptime they were seen at.
    virtual void retainLaunchGrace(const std::set<std::int32_t>& running, double now) = 0;
    virtual void recordLaunches(const std::set<std::int32_t>& launched, double now) = 0;
    // After a launch: the restriction is applied again shortly, one rescan is scheduled (also after
    // a quit while expanded), and the launched applications' icons are watched until they settle.
    virtual void refreshRestrictionAfterLaunch() = 0;
    virtual void scheduleRescueScan() = 0;
    virtual void watchLaunchedIcons() = 0;

    // Quitting begins: the native mode's work stops and its restriction is withdrawn first.
    virtual void prepareForTermination() = 0;
    // Quitting ends: every task of the native mode ends; tasks started later end at once.
    virtual void shutdown() = 0;

  protected:
    ~NativeMode() = default;
};
