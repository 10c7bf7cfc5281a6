#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/runtime/SharedTask.hpp"
#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/TaskScope.hpp"
#include "Sources/hiding/HidingCore.hpp"
#include "Sources/hiding/NotchRescue.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/MenuBarItem.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class NativeMode;
struct HostedScan;

// Keeps the detected items current: one scan loop at a time, a request during a pass folded into
// one further pass, and after each pass the work that follows a scan. The divider mode walks the
// applications' own menu extras (and, collapsed, asks the others whether they have any); the native
// mode reads the system's menu bar agent and hands what it read to the native mode. Also the
// arrangement an apply makes in the native mode: hidden items left of the control, visible ones
// right of it.
//
// Owned by the manager, which it reaches through HidingCore and the native mode through NativeMode;
// the own status items' geometry, the trust state and what follows a pass come through its hooks.
// Every task it starts lives in its own scope, its last member.
class MenuBarScanLoop {
  public:
    struct Hooks {
        // Reads the Accessibility trust state again.
        std::function<void()> refreshAccessibilityTrust;
        // The manager's published scanning state.
        std::function<void(bool)> setScanning;
        // After each pass: the new arrivals, the collapsed bar's re-hide and the tray.
        std::function<void()> afterPass;
        // Shows or hides the tray for the bar as it is now.
        std::function<void()> syncTray;
        // The control's glyph and the spacer's button on screen (AppKit coordinates).
        std::function<std::optional<Rect>()> controlGlyphFrame;
        std::function<std::optional<Rect>()> spacerFrame;
        std::function<bool()> hasNotchedDisplay;
        // An AppKit screen rectangle in Accessibility coordinates; none without a screen.
        std::function<std::optional<Rect>(const Rect&)> accessibilityRect;
        std::function<bool(const MenuBarItem&)> isConfiguredHidden;
        // Moves the items just found of an application a bare rule hides as a whole.
        std::function<void()> placeFoundItemsOfApplicationRules;
    };

    MenuBarScanLoop(HidingCore& core, NativeMode& native, Hooks hooks);
    ~MenuBarScanLoop();
    MenuBarScanLoop(const MenuBarScanLoop&) = delete;
    MenuBarScanLoop& operator=(const MenuBarScanLoop&) = delete;

    // Starts a rescan and returns; the caller does not wait.
    void scanMenuBarItems();
    // Rescans and returns once a pass that began after the request has ended.
    rt::Task<void> refreshItemsNow();
    bool hasCompletedScan() const { return hasCompletedScan_; }
    void noteScanCompleted() { hasCompletedScan_ = true; }
    // The last scan of the divider mode read a collapsed bar: its hidden items stood where the
    // collapse pushed them, not where the notch keeps anything.
    bool lastScanSawBarCollapsed() const { return sawBarCollapsed_; }

    // The items the menu bar agent lays out now; none when it cannot be read.
    rt::Task<std::optional<std::vector<MenuBarItemSnapshot>>> hostedBarItems();
    rt::Task<std::vector<ExtrasMenuBarPresence>>
    queryExtrasPresence(std::vector<RunningApplicationSnapshot> candidates, std::set<std::int32_t> running,
                        std::set<std::int32_t> askedAnyway);
    // The presence memory for the launches: kept for running processes only; processes asked again
    // at the next scan.
    void retainExtrasPresence(const std::set<std::int32_t>& running);
    void requeryExtrasPresence(const std::set<std::int32_t>& processIdentifiers);

    // The native mode's apply: drags misplaced hosted items to their side of the control.
    rt::Task<void> arrangeHostedItemsAroundControl();

    // Quitting ends: every task ends, and tasks started later end at once.
    void shutdown() { tasks_.shutdown(); }

  private:
    struct ScanTargets {
        std::vector<RunningApplicationSnapshot> applications;
        std::map<std::string, ItemIcon> icons;
    };
    rt::Task<void> scanLoopTask();
    std::optional<double> scanBoundaryX();
    ScanTargets scanTargets() const;
    void publishScan(std::vector<MenuBarItemSnapshot> scanned, const std::map<std::string, ItemIcon>& icons);
    rt::Task<void> scanItemsOnce();
    rt::Task<void> refreshHostedItems();
    rt::Task<std::optional<HostedScan>> hostedScan(bool recordsSlots);
    rt::Task<std::vector<MenuBarItemSnapshot>>
    offscreenItems(std::vector<RunningApplicationSnapshot> applications,
                   std::vector<MenuBarItemSnapshot> scanned);

    HidingCore& core_;
    NativeMode& native_;
    Hooks hooks_;

    rt::SharedTask<void> loop_;
    bool needsRescan_ = false;
    bool hasCompletedScan_ = false;
    // The published items were read (in part) while the divider-mode bar was collapsed.
    bool sawBarCollapsed_ = false;
    ExtrasPresenceCache extrasPresenceCache_;

    rt::TaskScope tasks_;
};
