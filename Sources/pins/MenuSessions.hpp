#pragma once

#include "Platform/api/Accessibility.hpp"
#include "Platform/api/Geometry.hpp"
#include "Platform/api/Workspace.hpp"
#include "Sources/items/EventGate.hpp"
#include "Sources/pins/MenuTreeReader.hpp"

#include <cstdint>
#include <optional>
#include <vector>

// Synthetic input for items that ignore Accessibility actions.
namespace PinnedEvents {
// A left click at a point in Accessibility (top-left) coordinates, its press and release back to
// back; the cursor goes back where it was at once. A button the user holds is waited for (a few
// seconds at most: `handHeld`, nothing posted after that); a hand that comes down during the click
// cuts it (`cutByUser`), and the pointer stays theirs.
// Nothing when its events cannot be made (nothing is posted then).
std::optional<EventGate::Outcome> click(Point atAccessibilityPoint);
} // namespace PinnedEvents

// Opens one live status item's menu, presses a path in it and closes what it opened. Blocks its
// thread (Accessibility calls, short sleeps): run it off the main actor.
class StatusMenuSession {
  public:
    explicit StatusMenuSession(LiveStatusItem item);

    LiveStatusItem item;
    std::optional<ax::Element> menu;
    MenuTreeReader reader{MenuTreeReader::statusMenuDepth, MenuTreeReader::statusMenuNodes};

    // Presses the item (AXPress, else AXShowMenu) and waits for its menu; when none shows, clicks
    // the item's centre if it is on screen and waits again. True when a menu is known.
    bool open(double timeout);
    std::optional<PinnedMenuNode> snapshot();
    PinnedPressResult press(const std::vector<PinnedMenuStep>& path);
    bool waitUntilMenuCloses(double timeout);
    // Cancels the menu, then Escape when it stays open; with no menu known, cancels the item.
    void close();

    // The menu the element shows: its "AXShownMenuUIElement", else (while the process shows a menu
    // window) its first "AXMenu" child; either only with at least one child.
    static std::optional<ax::Element> shownMenu(const ax::Element& element, std::int32_t processIdentifier);
    static bool showsMenuWindow(std::int32_t processIdentifier);
    // Whether an item of that Accessibility frame stands on a notched screen's menu bar but out of
    // the lane right of the notch (behind it, or left of it under the application's menus), where
    // no click reaches it.
    static bool standsBehindNotch(const Rect& frame);

  private:
    bool openMenu(double timeout);
    bool waitForMenu(double timeout);
    void postEscape() const;
};

// Presses a path in an application's own menu bar, bringing the application forward first.
class AppMenuBarSession {
  public:
    explicit AppMenuBarSession(ns::RunningApplication application);

    ns::RunningApplication application;
    MenuTreeReader reader{MenuTreeReader::menuBarDepth, MenuTreeReader::menuBarNodes};

    PinnedPressResult press(const std::vector<PinnedMenuStep>& path);
};
